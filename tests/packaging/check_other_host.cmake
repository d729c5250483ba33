# Builds the library alone against another host implementation named by LUU_HOST_TARGET (here the
# standalone host's library file of this build, given as a plain file), installs it, and builds
# and runs the consumer against that package.
# Arguments: -DSOURCE_DIR=... -DWORK_DIR=... -DHOST_LIBRARY=... -DGENERATOR=... -DREADELF=...
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUU_HOST_TARGET=${HOST_LIBRARY}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc)
  message(FATAL_ERROR "configuring against another host failed:\n${out}\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build --parallel 2
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc)
  message(FATAL_ERROR "building against another host failed:\n${out}\n${err}")
endif()
file(GLOB_RECURSE standalone ${WORK_DIR}/build/libHostBindingsStandalone* ${WORK_DIR}/build/lusearch
  ${WORK_DIR}/build/*_test)
file(GLOB_RECURSE library ${WORK_DIR}/build/libLUUtilities.so)
if(standalone OR NOT library)
  message(FATAL_ERROR "a build against another host made '${standalone}' and '${library}'")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install ${WORK_DIR}/build --prefix ${WORK_DIR}/prefix
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
file(GLOB standalone ${WORK_DIR}/prefix/lib*/libHostBindingsStandalone* ${WORK_DIR}/prefix/bin/lusearch
  ${WORK_DIR}/prefix/include/LUUtilities/HostBindings/standalone)
if(standalone)
  message(FATAL_ERROR "the package of a build against another host holds the standalone host: ${standalone}")
endif()
# Neither tree takes a library from the working directory (the build tree's library finds the
# other host where it lies, the installed one beside it).
foreach(tree "-DLIST=${WORK_DIR}/build/binaries.txt" "-DTREE=${WORK_DIR}/prefix;-DROOT=${WORK_DIR}/prefix")
  execute_process(COMMAND ${CMAKE_COMMAND} -DREADELF=${READELF} ${tree} -P ${CMAKE_CURRENT_LIST_DIR}/check_run_paths.cmake
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc)
    message(FATAL_ERROR "run paths of a build against another host:\n${out}${err}")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/consumer.cmake)
luu_check_consumer(-G ${GENERATOR})
