# Installs the build tree into a fresh prefix, builds the consumer against it and runs it.
# Arguments: -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DVERSION=... -DSOVERSION=... -DREADELF=...
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
# The installed headers carry no test machinery, and the libraries carry their version.
file(GLOB_RECURSE headers ${WORK_DIR}/prefix/include/*.h)
list(LENGTH headers headerCount)
if(headerCount LESS 10)
  message(FATAL_ERROR "only ${headerCount} headers installed")
endif()
foreach(header ${headers})
  file(READ ${header} text)
  foreach(word LUIndexingInspector LU_PRIVATE_ACCESS ProductFault SignatureFault StageFault HttpClientFactory
      LoadModeServicesStage StandIn friend)
    string(FIND "${text}" "${word}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "the installed ${header} names ${word}")
    endif()
  endforeach()
endforeach()
# Of the standalone host only its controls are installed: not its stand-ins (common/StandIns.h)
# nor any other of its internal headers.
file(GLOB_RECURSE standaloneHeaders RELATIVE ${WORK_DIR}/prefix/include/LUUtilities/HostBindings/standalone
  ${WORK_DIR}/prefix/include/LUUtilities/HostBindings/standalone/*)
if(NOT standaloneHeaders STREQUAL "StandaloneHost.h")
  message(FATAL_ERROR "the standalone host's installed headers are '${standaloneHeaders}', not its controls alone")
endif()
foreach(library LUUtilities HostBindingsStandalone)
  file(GLOB versioned ${WORK_DIR}/prefix/lib*/lib${library}.so.${VERSION})
  file(GLOB soname ${WORK_DIR}/prefix/lib*/lib${library}.so.${SOVERSION})
  if(NOT versioned OR NOT soname)
    message(FATAL_ERROR "lib${library}.so is not installed as version ${VERSION} with its name ${SOVERSION}")
  endif()
endforeach()

# The installed programs and libraries find theirs through $ORIGIN inside the prefix, never
# through the working directory or the build tree's places alone.
execute_process(COMMAND ${CMAKE_COMMAND} -DREADELF=${READELF} -DTREE=${WORK_DIR}/prefix -DROOT=${WORK_DIR}/prefix
  -P ${CMAKE_CURRENT_LIST_DIR}/check_run_paths.cmake RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc)
  message(FATAL_ERROR "the installed tree's run paths:\n${out}${err}")
endif()
file(GLOB library ${WORK_DIR}/prefix/lib*/libLUUtilities.so.${VERSION})
foreach(binary ${WORK_DIR}/prefix/bin/lusearch ${library})
  execute_process(COMMAND ${READELF} -d ${binary} OUTPUT_VARIABLE out)
  if(NOT out MATCHES "\\(RUNPATH\\)[^\n]*\\[\\$ORIGIN[^]:]*\\]")
    message(FATAL_ERROR "the installed ${binary} does not find its libraries through $ORIGIN alone:\n${out}")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/consumer.cmake)
luu_check_consumer()
execute_process(COMMAND ${WORK_DIR}/prefix/bin/lusearch --version RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(rc OR NOT out MATCHES "^lusearch ")
  message(FATAL_ERROR "the installed lusearch did not run (${rc}): '${out}'")
endif()
# The installed host finds the installed part reader from its own library's place.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LUU_PART_READER_CPU_SECONDS
  --unset=LUU_PART_READER_MEMORY_MB --unset=LUU_PART_READER_TIMEOUT_SECONDS LUU_TEMPORARY_AREA=${WORK_DIR}/area
  ${WORK_DIR}/prefix/bin/lusearch query ${SOURCE_DIR}/tools/lusearch/samples/plate-with-holes.stp --out ${WORK_DIR}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc OR NOT out MATCHES "box: origin \\(0, 0, 0\\) size \\(100, 60, 10\\)")
  message(FATAL_ERROR "the installed lusearch did not derive the sample part (${rc}): '${out}' '${err}'")
endif()
