cmake_minimum_required(VERSION 3.20)
# Runs scripts/test in a scratch work tree whose setup, build and fuzz steps are stand-ins: the
# normal tree has a failing test, the sanitizer tree fails to build, one fuzz target fails and
# the build leaves a log in the work tree. Every part must still run, the closing count be
# printed, every failure named, and the exit status be non-zero; with everything passing, zero.
# Arguments: -DSOURCE_DIR=... -DWORK_DIR=...
find_program(GIT git REQUIRED)
find_program(BASH bash REQUIRED)

function(stage top buildScript fuzzScript)
  file(REMOVE_RECURSE ${top})
  file(MAKE_DIRECTORY ${top}/scripts ${top}/fuzz)
  file(COPY ${SOURCE_DIR}/scripts/test DESTINATION ${top}/scripts)
  file(WRITE ${top}/scripts/setup "#!/bin/sh\nexit 0\n")
  file(WRITE ${top}/scripts/build "${buildScript}")
  file(WRITE ${top}/fuzz/run "${fuzzScript}")
  file(WRITE ${top}/fuzz/x_fuzz.cpp "")
  file(WRITE ${top}/.gitignore "/build*/\n/run.out\n")
  file(CHMOD ${top}/scripts/setup ${top}/scripts/build ${top}/fuzz/run
    PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  foreach(step "init;-q" "add;-A" "-c;user.email=test@example.com;-c;user.name=test;-c;commit.gpgsign=false;commit;-q;-m;staged")
    execute_process(COMMAND ${GIT} ${step} WORKING_DIRECTORY ${top} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(rc)
      message(FATAL_ERROR "git ${step} failed in ${top}")
    endif()
  endforeach()
endfunction()

function(run top expectedStatus expectedLines)
  execute_process(COMMAND ${BASH} ${top}/scripts/test WORKING_DIRECTORY ${top} RESULT_VARIABLE rc
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(APPEND out "${err}")
  if(NOT (rc EQUAL 0) EQUAL (expectedStatus EQUAL 0))
    message(FATAL_ERROR "scripts/test exited with ${rc}, not like ${expectedStatus}:\n${out}")
  endif()
  string(REGEX MATCH "[^\n]*\n?$" last "${out}")
  list(GET expectedLines -1 closing)
  if(NOT last STREQUAL "${closing}\n")
    message(FATAL_ERROR "scripts/test ended with '${last}', not '${closing}':\n${out}")
  endif()
  foreach(line ${expectedLines})
    string(FIND "${out}" "${line}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "scripts/test did not print '${line}':\n${out}")
    endif()
  endforeach()
endfunction()

set(failingBuild [=[#!/bin/sh
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$top/$1"
case "$1" in
  build) printf 'add_test(good /bin/true)\nadd_test(bad /bin/false)\n' > "$top/$1/CTestTestfile.cmake"
         echo log > "$top/build.configure.log" ;;
  build-asan) exit 1 ;;
esac
]=])
set(failingFuzz "#!/bin/sh\necho 'fuzz: a_fuzz for 1s'\necho 'fuzz: b_fuzz for 1s'\necho 'fuzz: b_fuzz FAILED'\nexit 1\n")
stage(${WORK_DIR}/failing "${failingBuild}" "${failingFuzz}")
run(${WORK_DIR}/failing 1 "fuzz: a_fuzz for 1s;  ?? build.configure.log;scripts/test: ctest failed in build;scripts/test: the build of build-asan failed;scripts/test: fuzzing failed;scripts/test: the work tree changed;tests: 2 passed, 2 failed")

set(passingBuild [=[#!/bin/sh
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$top/$1"
printf 'add_test(good /bin/true)\n' > "$top/$1/CTestTestfile.cmake"
]=])
stage(${WORK_DIR}/passing "${passingBuild}" "#!/bin/sh\necho 'fuzz: a_fuzz for 1s'\n")
run(${WORK_DIR}/passing 0 "tests: 3 passed, 0 failed")
