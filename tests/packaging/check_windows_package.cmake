cmake_minimum_required(VERSION 3.20)
# Makes the Windows package of the build tree (CPack, ZIP), unpacks it into an empty folder and
# runs `lusearch demo` and `lusearch query` of a part from there under wine, with no WINEPATH and
# from an empty working directory: the package alone must hold every DLL its programs need, the
# part reader's beside the reader, as on a machine with nothing else installed.
# Arguments: -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCPACK=... -DWINE=... -DWINEPREFIX=...
#   -DVERSION=...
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

# Nothing the package ships may come from elsewhere. Wine provides some such DLLs itself (zlib1.dll
# for one), which Windows does not: lusearch.exe takes those from its own folder only (native,
# never wine's builtin; wine's own DLLs in the part reader's process still use theirs). And every
# DLL that is not wine's own must be loaded from the package.
file(GLOB_RECURSE shipped RELATIVE ${prefix} ${prefix}/*.dll)
file(GLOB_RECURSE system LIST_DIRECTORIES false ${WINEPREFIX}/drive_c/windows/*.dll)
set(environment ${CMAKE_COMMAND} -E env --unset=WINEPATH --unset=WINEDLLOVERRIDES WINEPREFIX=${WINEPREFIX})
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
      message(FATAL_ERROR "the wine prefix ${WINEPREFIX} holds ${other}: the run would not show the package complete")
    endif()
    string(REGEX REPLACE "\\.dll$" "" base ${name})
    execute_process(COMMAND ${environment} WINEDEBUG=-all ${WINE} reg add
        "HKCU\\Software\\Wine\\AppDefaults\\lusearch.exe\\DllOverrides" /v ${base} /t REG_SZ /d native /f
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(rc)
      message(FATAL_ERROR "wine reg add failed (${rc}): ${out}${err}")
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
    message(FATAL_ERROR "lusearch ${ARGN} of the unpacked package failed (${rc}):\n${out}\n${err}")
  endif()
  if(NOT loads)
    message(FATAL_ERROR "wine reported no module loaded by lusearch ${ARGN}:\n${err}")
  endif()
  foreach(load ${loads})
    string(REGEX REPLACE "^Loaded L\"([^\"]+)\".*" "\\1" path "${load}")
    string(REPLACE "\\\\" "/" path "${path}")
    string(TOLOWER "${path}" lower)
    string(TOLOWER "Z:${prefix}/" inside)
    string(FIND "${lower}" "${inside}" at)
    if(NOT at EQUAL 0)
      message(FATAL_ERROR "lusearch ${ARGN} of the unpacked package loaded ${path}, from outside the package")
    endif()
  endforeach()
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

run(demo demo)
foreach(line "   box: origin \\(0, 0, 0\\), size \\(100, 60, 10\\)\n" "   holes: 4\n" "   model file [^\n]+bracket\\.stp ")
  if(NOT demo MATCHES "${line}")
    message(FATAL_ERROR "lusearch demo of the unpacked package printed no line '${line}':\n${demo}")
  endif()
endforeach()

run(query query Z:${SOURCE_DIR}/tools/lusearch/samples/plate-with-holes.stp --out Z:${WORK_DIR}/out)
if(NOT query MATCHES "box: origin \\(0, 0, 0\\) size \\(100, 60, 10\\)" OR NOT EXISTS ${WORK_DIR}/out/upload-message.txt)
  message(FATAL_ERROR "lusearch query of the unpacked package did not derive the sample part:\n${query}")
endif()
message(STATUS "the unpacked package ran the demo and a query")
