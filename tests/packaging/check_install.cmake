# Installs the build tree into a fresh prefix, builds the consumer against it and runs it.
# Arguments: -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=...
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/packaging/consumer -B ${WORK_DIR}/consumer
  -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc)
  message(FATAL_ERROR "configuring the consumer failed:\n${out}\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc)
  message(FATAL_ERROR "building the consumer failed:\n${out}\n${err}")
endif()
execute_process(COMMAND ${WORK_DIR}/consumer/consumer RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc OR NOT out STREQUAL "lumen=1 width=400 escaped=a%20b%26c verbose=0\n")
  message(FATAL_ERROR "the consumer ran wrong (${rc}): '${out}' '${err}'")
endif()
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
