// Tracing: switched on by "LU_Verbose" at load, numbered lines per kind,
// exact bytes, flushed line by line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "TestSupport.h"

extern char** environ;

namespace {

luutest::ProgramResult RunTrace(const std::string& scenario, const char* verbose) {
  if (verbose) return luutest::RunProgram(luutest::Probe("LUTrace_probe"), {scenario}, {{"LU_Verbose", verbose}});
  return luutest::RunProgram(luutest::Probe("LUTrace_probe"), {scenario}, {}, {"LU_Verbose"});
}

TEST(TraceTest, UnsetWritesNothingAndReportsOff) {
  for (const char* scenario : {"sequence", "dockey", "separator", "abort"}) {
    luutest::ProgramResult r = RunTrace(scenario, nullptr);
    EXPECT_EQ(r.out, "") << scenario;
    EXPECT_EQ(r.err.substr(0, 10), "verbose=0\n") << scenario;
  }
}

TEST(TraceTest, LinesOfEachKindAreNumberedFromZero) {
  // Set to the empty value: tracing is on all the same.
  for (const char* value : {"", "1", "0", "no"}) {
    luutest::ProgramResult r = RunTrace("sequence", value);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "verbose=1\n") << "'" << value << "'";
    EXPECT_EQ(r.out,
              "[LU_TRACES-0]  first\n"
              "[LU_INFO-0]  second\n"
              "[LU_TRACES-1]  third 3\n"
              "[LU_INFO-1]  fourth 4\n")
        << "'" << value << "'";
  }
}

TEST(TraceTest, DebugLineBytes) {
  EXPECT_EQ(RunTrace("dockey", "").out, "[LU_TRACES-0]  Doc key: 'K'\n");
  // A message that brings its own line end is followed by an empty line.
  EXPECT_EQ(RunTrace("separator", "").out, "[LU_TRACES-0]  ==========\n\n[LU_TRACES-1]  after\n");
}

TEST(TraceTest, ChangingTheVariableAfterLoadChangesNothing) {
  luutest::ProgramResult setLater = RunTrace("set", nullptr);
  EXPECT_EQ(setLater.out, "");
  EXPECT_EQ(setLater.err, "verbose=0\nverbose-after=0\n");
  luutest::ProgramResult clearedLater = RunTrace("clear", "");
  EXPECT_EQ(clearedLater.out, "[LU_TRACES-0]  after the change\n");
  EXPECT_EQ(clearedLater.err, "verbose=1\nverbose-after=1\n");
}

TEST(TraceTest, ErrorLinesAppearWhateverTheSwitchAndKeepTheirPlace) {
  EXPECT_EQ(RunTrace("error-line", nullptr).out, "ERROR: wrong search command: 'other'\n");
  EXPECT_EQ(RunTrace("error-line", "").out,
            "[LU_TRACES-0]  before\n"
            "ERROR: wrong search command: 'other'\n"
            "[LU_TRACES-1]  after\n");
}

TEST(TraceTest, ALineIsWrittenOutBeforeTheProcessAborts) {
  // Standard output is a file here, so nothing but the flush puts the line into it.
  luutest::ProgramResult r = RunTrace("abort", "");
  EXPECT_NE(r.exitStatus, 0);
  EXPECT_EQ(r.out, "[LU_TRACES-0]  before abort\n");
}

TEST(TraceTest, ALineReachesAPipeWhileTheProcessRuns) {
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  posix_spawn_file_actions_addclose(&actions, toChild[1]);
  posix_spawn_file_actions_addclose(&actions, fromChild[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = luutest::Probe("LUTrace_probe");
  std::string scenario = "wait";
  char* argv[] = {&program[0], &scenario[0], nullptr};
  std::string verbose = "LU_Verbose=";
  std::string path = std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "");
  char* envp[] = {&verbose[0], &path[0], nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(toChild[0]);
  close(fromChild[1]);

  // The child waits for a byte from us: whatever we read now it has flushed by itself.
  std::string seen;
  pollfd reader{fromChild[0], POLLIN, 0};
  while (seen.find('\n') == std::string::npos) {
    ASSERT_GT(poll(&reader, 1, 30000), 0) << "no line while the child waits; got '" << seen << "'";
    char buffer[256];
    ssize_t n = read(fromChild[0], buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    seen.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(seen, "[LU_INFO-0]  waiting\n");

  ASSERT_EQ(write(toChild[1], "x", 1), 1);
  close(toChild[1]);
  char buffer[256];
  ssize_t n;
  while ((n = read(fromChild[0], buffer, sizeof buffer)) > 0) seen.append(buffer, static_cast<size_t>(n));
  close(fromChild[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(seen, "[LU_INFO-0]  waiting\n[LU_INFO-1]  done\n");
}

}  // namespace
