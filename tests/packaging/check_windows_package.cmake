cmake_minimum_required(VERSION 3.20)
# Makes the Windows package of the build tree (CPack, ZIP), unpacks it into an empty folder and
# runs `lusearch demo` and `lusearch query` of a part from there under wine, in a wine prefix of
# its own (nothing else installed), with no WINEPATH and from an empty working directory: the
# package alone must hold every DLL its programs need, the part reader's beside the reader.
# Arguments: -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCPACK=... -DWINE=... -DVERSION=...
#   -DOBJDUMP=... -DSYSTEM_FOLDERS=... (the folders of the compiler's import libraries of Windows' DLLs)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/machine ${WORK_DIR}/run ${WORK_DIR}/out)
execute_process(COMMAND ${CPACK} -G ZIP --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/cpack
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(package ${WORK_DIR}/cpack/LUUtilities-${VERSION}-win64.zip)
if(rc OR NOT EXISTS ${package})
  message(FATAL_ERROR "cpack made no ${package} (${rc}):\n${out}\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${package} WORKING_DIRECTORY ${WORK_DIR}/machine RESULT_VARIABLE rc)
set(prefix ${WORK_DIR}/machine/LUUtilities-${VERSION}-win64)
if(rc OR NOT EXISTS ${prefix}/bin/lusearch.exe OR NOT EXISTS ${prefix}/libexec/luutilities/luu-part-reader.exe)
  message(FATAL_ERROR "the package ${package} does not unpack into bin/lusearch.exe and libexec/luutilities/luu-part-reader.exe")
endif()

# Every DLL that a program or DLL of the package imports is beside it, or one of Windows' own
# (MinGW-w64 has an import library for each): wine provides some that Windows lacks (zlib1.dll),
# so a run alone would not show one missing.
foreach(folder bin libexec/luutilities)
  file(GLOB binaries ${prefix}/${folder}/*.exe ${prefix}/${folder}/*.dll)
  set(present "")
  foreach(binary ${binaries})
    get_filename_component(name ${binary} NAME)
    string(TOLOWER ${name} name)
    list(APPEND present ${name})
  endforeach()
  foreach(binary ${binaries})
    execute_process(COMMAND ${OBJDUMP} -p ${binary} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${out}")
    if(rc OR NOT imports)
      message(FATAL_ERROR "${OBJDUMP} -p ${binary} listed no import (${rc})")
    endif()
    foreach(import ${imports})
      string(REGEX REPLACE "^DLL Name: " "" dll "${import}")
      string(STRIP "${dll}" dll)
      string(TOLOWER "${dll}" name)
      string(REGEX REPLACE "\\.dll$" "" base "${name}")
      set(windows OFF)
      foreach(directory ${SYSTEM_FOLDERS})
        if(EXISTS ${directory}/lib${base}.a)
          set(windows ON)
        endif()
      endforeach()
      if(NOT name IN_LIST present AND NOT windows AND NOT name MATCHES "^(api|ext)-ms-")
        get_filename_component(needer ${binary} NAME)
        message(FATAL_ERROR "${folder}/${needer} of the package imports ${dll}, which is not beside it")
      endif()
    endforeach()
  endforeach()
endforeach()

# A machine of its own: a fresh wine prefix, its server kept for the test's runs and ended with it.
set(WINEPREFIX ${WORK_DIR}/wine)
get_filename_component(wineDirectory ${WINE} DIRECTORY)
find_program(WINESERVER wineserver HINTS ${wineDirectory} NO_DEFAULT_PATH)
find_program(WINESERVER wineserver REQUIRED)
set(environment ${CMAKE_COMMAND} -E env --unset=WINEPATH --unset=WINEDLLOVERRIDES WINEPREFIX=${WINEPREFIX})
macro(fail text)
  execute_process(COMMAND ${environment} ${WINESERVER} -k RESULT_VARIABLE ignored OUTPUT_QUIET ERROR_QUIET)
  message(FATAL_ERROR "${text}")
endmacro()
execute_process(COMMAND ${environment} ${WINESERVER} -p RESULT_VARIABLE rc)
execute_process(COMMAND ${environment} WINEDEBUG=-all ${WINE} wineboot --init RESULT_VARIABLE rc OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(rc)
  fail("wine could not make the prefix ${WINEPREFIX} (${rc}): ${out}${err}")
endif()

# Nothing the package ships may come from elsewhere. Wine provides some such DLLs itself (zlib1.dll
# for one, which its user32.dll imports), which Windows does not: lusearch.exe takes those from
# its own folder only (native, never wine's builtin; the part reader's process, which has none
# beside it, keeps wine's for wine's own DLLs). And every DLL that is not wine's own must be loaded
# from the package (below).
file(GLOB_RECURSE shipped RELATIVE ${prefix} ${prefix}/*.dll)
file(GLOB_RECURSE system LIST_DIRECTORIES false ${WINEPREFIX}/drive_c/windows/*.dll)
foreach(dll ${shipped})
  get_filename_component(name ${dll} NAME)
  string(TOLOWER ${name} name)
  foreach(other ${system})
    get_filename_component(otherName ${other} NAME)
    string(TOLOWER ${otherName} otherName)
    if(NOT otherName STREQUAL name)
      continue()
    endif()
    # Wine marks its own DLLs with "Wine builtin DLL" after the DOS header.
    file(READ ${other} marker OFFSET 64 LIMIT 16 HEX)
    if(NOT marker STREQUAL "57696e65206275696c74696e20444c4c")
      fail("the wine prefix ${WINEPREFIX} holds ${other}: the run would not show the package complete")
    endif()
    string(REGEX REPLACE "\\.dll$" "" base ${name})
    execute_process(COMMAND ${environment} WINEDEBUG=-all ${WINE} reg add
        "HKCU\\Software\\Wine\\AppDefaults\\lusearch.exe\\DllOverrides" /v ${base} /t REG_SZ /d native /f
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(rc)
      fail("wine reg add failed (${rc}): ${out}${err}")
    endif()
  endforeach()
endforeach()

# run(OUTPUT ARGUMENTS...): lusearch.exe of the package under wine, without WINEPATH; fails when
# a DLL other than wine's own came from outside the package.
function(run output)
  execute_process(COMMAND ${environment} WINEDEBUG=-all,+loaddll LUU_TEMPORARY_AREA=Z:${WORK_DIR}/area
      ${WINE} ${prefix}/bin/lusearch.exe ${ARGN}
    WORKING_DIRECTORY ${WORK_DIR}/run RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX MATCHALL "Loaded L\"[^\"]+\" at [0-9A-Fa-f]+: native" loads "${err}")
  string(REGEX REPLACE "[^\n]*Loaded L\"[^\n]*\n?" "" err "${err}")
  if(rc)
    fail("lusearch ${ARGN} of the unpacked package failed (${rc}):\n${out}\n${err}")
  endif()
  if(NOT loads)
    fail("wine reported no module loaded by lusearch ${ARGN}:\n${err}")
  endif()
  foreach(load ${loads})
    string(REGEX REPLACE "^Loaded L\"([^\"]+)\".*" "\\1" path "${load}")
    string(REPLACE "\\\\" "/" path "${path}")
    string(TOLOWER "${path}" lower)
    string(TOLOWER "Z:${prefix}/" inside)
    string(FIND "${lower}" "${inside}" at)
    if(NOT at EQUAL 0)
      fail("lusearch ${ARGN} of the unpacked package loaded ${path}, from outside the package")
    endif()
  endforeach()
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

run(demo demo)
foreach(line "   box: origin \\(0, 0, 0\\), size \\(100, 60, 10\\)\n" "   holes: 4\n" "   model file [^\n]+bracket\\.stp ")
  if(NOT demo MATCHES "${line}")
    fail("lusearch demo of the unpacked package printed no line '${line}':\n${demo}")
  endif()
endforeach()

run(query query Z:${SOURCE_DIR}/tools/lusearch/samples/plate-with-holes.stp --out Z:${WORK_DIR}/out)
if(NOT query MATCHES "box: origin \\(0, 0, 0\\) size \\(100, 60, 10\\)" OR NOT EXISTS ${WORK_DIR}/out/upload-message.txt)
  fail("lusearch query of the unpacked package did not derive the sample part:\n${query}")
endif()
# The prefix is as large as wine's own DLLs: it goes with the test.
execute_process(COMMAND ${environment} ${WINESERVER} -k RESULT_VARIABLE ignored)
file(REMOVE_RECURSE ${WINEPREFIX})
message(STATUS "the unpacked package ran the demo and a query")
