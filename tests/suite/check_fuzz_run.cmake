cmake_minimum_required(VERSION 3.20)
# Runs fuzz/run on a stand-in fuzz build whose one target fails when it sees any of the system's
# variables, with every one of them set in the caller's environment: fuzz/run starts each target
# without them, and with the rest of the environment (the sanitizers' options, for instance), so
# that what a developer's shell holds can neither fail nor pass a fuzz run.
# Arguments: -DSOURCE_DIR=... -DWORK_DIR=... -DVARIABLES="NAME NAME ..."
find_program(BASH bash REQUIRED)
separate_arguments(variables UNIX_COMMAND "${VARIABLES}")
list(LENGTH variables count)
if(count LESS 10)
  message(FATAL_ERROR "only ${count} system variables given: the list is broken")
endif()

set(build ${WORK_DIR}/build-fuzz)
set(marker ${WORK_DIR}/target-ran)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${build}/fuzz)
set(target "#!/bin/sh\n# A stand-in fuzz target: it checks the environment fuzz/run gives it.\n")
foreach(variable ${variables})
  string(APPEND target "if [ \"\${${variable}+set}\" = set ]; then echo 'the target sees ${variable}'; exit 1; fi\n")
endforeach()
string(APPEND target "[ \"\${LUU_FUZZ_RUN_CHECK-}\" = kept ] || { echo 'the target lost the rest of the environment'; exit 1; }\n")
string(APPEND target "echo ran > '${marker}'\n")
file(WRITE ${build}/fuzz/environment_fuzz "${target}")
file(CHMOD ${build}/fuzz/environment_fuzz PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

foreach(variable ${variables})
  set(ENV{${variable}} "http://127.0.0.1:9")
endforeach()
set(ENV{LUU_FUZZ_RUN_CHECK} kept)
execute_process(COMMAND ${BASH} ${SOURCE_DIR}/fuzz/run ${build} 1 RESULT_VARIABLE rc OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fuzz/run failed with the system's variables set (${rc}):\n${out}${err}")
endif()
if(NOT EXISTS ${marker})
  message(FATAL_ERROR "fuzz/run did not run the target:\n${out}${err}")
endif()
message(STATUS "fuzz/run starts its targets without the ${count} system variables")
