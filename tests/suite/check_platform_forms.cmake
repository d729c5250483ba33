cmake_minimum_required(VERSION 3.20)
# Checks that the platform forms of the standalone host, the part reader and the tools stay in
# their platform folders (posix/, windows/): no other of their sources holds a conditional on the
# platform (_WIN32, MinGW). The public headers' types and export macros are the host's
# declarations' (HostBindings/include), not checked here.
# Arguments: -DSOURCE_DIR=...
file(GLOB_RECURSE sources ${SOURCE_DIR}/HostBindings/standalone/*.cpp ${SOURCE_DIR}/HostBindings/standalone/*.h
  ${SOURCE_DIR}/HostBindings/reader/*.cpp ${SOURCE_DIR}/HostBindings/reader/*.h ${SOURCE_DIR}/tools/*.cpp
  ${SOURCE_DIR}/tools/*.h)
list(LENGTH sources count)
if(count LESS 50)
  message(FATAL_ERROR "only ${count} sources found: the search is broken")
endif()
set(failures "")
set(forms 0)
foreach(source ${sources})
  if(source MATCHES "/(posix|windows)/")
    math(EXPR forms "${forms} + 1")
    continue()
  endif()
  file(STRINGS ${source} lines REGEX "_WIN32|__MINGW")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
    string(APPEND failures "${name}: a platform conditional outside the platform folders: ${line}\n")
  endforeach()
endforeach()
if(forms LESS 10)
  string(APPEND failures "only ${forms} sources in platform folders: the search is broken\n")
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "${count} sources, ${forms} of them platform forms; no platform conditional elsewhere")
