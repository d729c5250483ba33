// Tracing: switched on by "LU_Verbose" at load, numbered lines per kind,
// exact bytes, flushed line by line.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "TestSupport.h"
#include "process/ChildProcess.h"

namespace {

// Starts the probe as a child process with the scenario as its one argument, since the switch is
// read at load and each case needs a fresh process. A null verbose means the variable must be
// absent, so its name goes in the last argument and a value set for the test run cannot leak in.
// An empty string is a different case: the variable is then set, with no text.
luutest::ProgramResult RunTrace(const std::string& scenario, const char* verbose) {
  if (verbose) return luutest::RunProgram(luutest::Probe("LUTrace_probe"), {scenario}, {{"LU_Verbose", verbose}});
  return luutest::RunProgram(luutest::Probe("LUTrace_probe"), {scenario}, {}, {"LU_Verbose"});
}

TEST(TraceTest, UnsetWritesNothingAndReportsOff) {
  for (const char* scenario : {"sequence", "dockey", "separator", "abort"}) {
    luutest::ProgramResult r = RunTrace(scenario, nullptr);
    EXPECT_EQ(r.out, "") << scenario;
    // The first ten characters are exactly "verbose=0" and its line end. The rest is left
    // unchecked because an aborting process may have more written to standard error.
    EXPECT_EQ(r.err.substr(0, 10), "verbose=0\n") << scenario;
  }
}

// Debug and Info count separately: the four alternating calls give 0, 0, 1, 1. The values "0" and
// "no" switch tracing on as well, because the presence of the variable decides and not its text.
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

// The error line takes no number, so the trace line after it is 1. Its place between the two shows
// that both kinds of output reach standard output in call order.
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
  using standalone_host::ChildProcess;
  ChildProcess::Options options;
  options.program = luutest::Probe("LUTrace_probe");
  options.arguments = {"wait"};
  // Tracing switched on (empty value), nothing else of the system's.
  options.inheritEnvironment = false;
  options.environment = luutest::ChildEnvironment({{"LU_Verbose", ""}}, luutest::SystemVariables());
  options.streams = {ChildProcess::Stream::FromParent(), ChildProcess::Stream::ToParent(),
                     ChildProcess::Stream::Null()};
  ChildProcess child;
  std::string reason;
  ASSERT_TRUE(child.Start(options, reason)) << reason;

  // The child waits for a byte from us: whatever we read now it has flushed by itself.
  std::string seen;
  char buffer[256];
  const auto deadline = ChildProcess::Clock::now() + std::chrono::seconds(30);
  while (seen.find('\n') == std::string::npos) {
    const long long n = child.Read(buffer, sizeof buffer, deadline);
    ASSERT_GT(n, 0) << "no line while the child waits; got '" << seen << "'";
    seen.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(seen, "[LU_INFO-0]  waiting\n");

  ASSERT_TRUE(child.Write("x", 1));
  child.CloseInput();
  for (long long n; (n = child.Read(buffer, sizeof buffer, deadline)) > 0;) seen.append(buffer, static_cast<size_t>(n));
  ChildProcess::Ending ending;
  ASSERT_TRUE(child.Wait(deadline, ending));
  EXPECT_TRUE(ending.exited && ending.exitStatus == 0);
  EXPECT_EQ(seen, "[LU_INFO-0]  waiting\n[LU_INFO-1]  done\n");
}

}  // namespace
