# Configures, builds and runs the consumer program against the package installed in
# ${WORK_DIR}/prefix; extra arguments go to its configuration. Fails the calling script on any fault.
function(luu_check_consumer)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/packaging/consumer -B ${WORK_DIR}/consumer ${ARGN}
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
endfunction()
