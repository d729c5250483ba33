cmake_minimum_required(VERSION 3.20)
# Runs scripts/test in a scratch work tree whose setup, build, fuzz and Windows steps are
# stand-ins: the normal tree has a failing test, the sanitizer tree and the Windows tree fail to
# build, one fuzz target fails and the build leaves a log in the work tree. Every part must still
# run, the closing count be printed, every failure named, and the exit status be non-zero; with
# everything passing, zero, and a test the Windows tree skips listed with its reason and counted
# apart. LUU_SKIP_WINDOWS=1 leaves the Windows part out.
# Arguments: -DSOURCE_DIR=... -DWORK_DIR=...
find_program(GIT git REQUIRED)
find_program(BASH bash REQUIRED)

# The Windows libraries' stand-in (started beside the Linux parts) says it ran.
function(stage top buildScript fuzzScript windowsScript)
  file(REMOVE_RECURSE ${top})
  file(MAKE_DIRECTORY ${top}/scripts ${top}/fuzz)
  file(COPY ${SOURCE_DIR}/scripts/test DESTINATION ${top}/scripts)
  file(WRITE ${top}/scripts/setup "#!/bin/sh\nexit 0\n")
  file(WRITE ${top}/scripts/build "${buildScript}")
  file(WRITE ${top}/scripts/windows-deps
    "#!/bin/sh\nsleep 1\ntouch \"$(dirname \"$0\")/../build-windows/deps-ran\"\necho 'windows-deps: dependencies ready' >&2\n")
  file(WRITE ${top}/scripts/windows-build "${windowsScript}")
  file(WRITE ${top}/fuzz/run "${fuzzScript}")
  file(WRITE ${top}/fuzz/x_fuzz.cpp "")
  file(WRITE ${top}/.gitignore "/build*/\n/run.out\n")
  file(CHMOD ${top}/scripts/setup ${top}/scripts/build ${top}/scripts/windows-deps ${top}/scripts/windows-build
    ${top}/fuzz/run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  foreach(step "init;-q" "add;-A" "-c;user.email=test@example.com;-c;user.name=test;-c;commit.gpgsign=false;commit;-q;-m;staged")
    execute_process(COMMAND ${GIT} ${step} WORKING_DIRECTORY ${top} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(rc)
      message(FATAL_ERROR "git ${step} failed in ${top}")
    endif()
  endforeach()
endfunction()

# Extra arguments: NAME=VALUE settings of the run's environment (LUU_SKIP_WINDOWS is unset otherwise).
function(run top expectedStatus expectedLines)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LUU_SKIP_WINDOWS ${ARGN} ${BASH} ${top}/scripts/test
    WORKING_DIRECTORY ${top} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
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
stage(${WORK_DIR}/failing "${failingBuild}" "${failingFuzz}" "#!/bin/sh\nexit 1\n")
run(${WORK_DIR}/failing 1 "fuzz: a_fuzz for 1s;  ?? build.configure.log;scripts/test: ctest failed in build;scripts/test: the build of build-asan failed;scripts/test: fuzzing failed;scripts/test: the build of build-windows failed;scripts/test: the work tree changed;tests: 2 passed, 2 failed")

set(passingBuild [=[#!/bin/sh
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$top/$1"
printf 'add_test(good /bin/true)\n' > "$top/$1/CTestTestfile.cmake"
]=])
# The Windows tree: one test passes, one is skipped as GoogleTest skips (its reason on the line
# after "Skipped").
set(windowsBuild [=[#!/bin/sh
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$top/build-windows"
printf '%s\n' '[ RUN      ] Links.AreNotFollowed' 'links_test.cpp:12: Skipped' \
  'skipped under wine: its links are not reparse points' '[  SKIPPED ] Links.AreNotFollowed (0 ms)' \
  > "$top/build-windows/skipped.txt"
printf 'add_test(good /bin/true)\nadd_test(Links.AreNotFollowed /bin/cat skipped.txt)\n' > "$top/build-windows/CTestTestfile.cmake"
printf 'set_tests_properties(Links.AreNotFollowed PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED")\n' >> "$top/build-windows/CTestTestfile.cmake"
]=])
stage(${WORK_DIR}/passing "${passingBuild}" "#!/bin/sh\necho 'fuzz: a_fuzz for 1s'\n" "${windowsBuild}")
run(${WORK_DIR}/passing 0 "windows-deps: dependencies ready;scripts/test: 1 tests skipped in build-windows:;  Links.AreNotFollowed: skipped under wine: its links are not reparse points;tests: 4 passed, 0 failed, 1 skipped")
file(REMOVE ${WORK_DIR}/passing/build-windows/deps-ran)
run(${WORK_DIR}/passing 0 "scripts/test: the Windows part is left out (LUU_SKIP_WINDOWS=1);tests: 3 passed, 0 failed" LUU_SKIP_WINDOWS=1)
if(EXISTS ${WORK_DIR}/passing/build-windows/deps-ran)
  message(FATAL_ERROR "scripts/test built the Windows libraries with LUU_SKIP_WINDOWS=1")
endif()
