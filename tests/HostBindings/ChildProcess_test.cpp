// The child-process type through a real child program: arguments, environment
// and streams reach it as given, its output ends when it ends whatever else
// holds the pipe, its group ends with it, every wait is bounded, and a child
// that no longer reads or cannot be started is a result, never the parent's end.
#include "process/ChildProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

#include <chrono>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using standalone_host::ChildProcess;

const std::string kProbe = luutest::Probe("ChildProcess_probe");

ChildProcess::Options ProbeOptions(const std::vector<std::string>& arguments) {
  ChildProcess::Options options;
  options.program = kProbe;
  options.arguments = arguments;
  options.inheritEnvironment = false;
  options.environment = luutest::ChildEnvironment({}, luutest::SystemVariables());
  options.streams = {ChildProcess::Stream::Null(), ChildProcess::Stream::ToParent(), ChildProcess::Stream::Null()};
  return options;
}

// The child's whole output, until its end or `seconds`; "<timed out>" appended when they passed.
std::string Output(ChildProcess& child, double seconds) {
  const auto deadline = ChildProcess::Clock::now() + std::chrono::duration_cast<ChildProcess::Clock::duration>(
                                                         std::chrono::duration<double>(seconds));
  std::string out;
  char buffer[4096];
  for (;;) {
    const long long n = child.Read(buffer, sizeof buffer, deadline);
    if (n == 0) return out;
    if (n < 0) return out + "<timed out>";
    out.append(buffer, static_cast<size_t>(n));
  }
}

ChildProcess::Clock::time_point In(double seconds) {
  return ChildProcess::Clock::now() +
         std::chrono::duration_cast<ChildProcess::Clock::duration>(std::chrono::duration<double>(seconds));
}

class ChildProcessTest : public luutest::HostTest {};

TEST_F(ChildProcessTest, ArgumentsEnvironmentAndStreamsReachTheChildAsGiven) {
  const std::vector<std::string> arguments = {"echo",
                                              "word",
                                              "",
                                              "two words",
                                              "say \"hi\"",
                                              "C:\\dir\\",
                                              "a\\\\\"b",
                                              "\\",
                                              "%PATH% $HOME; rm -rf x",
                                              "\xc3\xa9t\xc3\xa9"};
  ChildProcess::Options options = ProbeOptions(arguments);
  options.environment = luutest::ChildEnvironment({{"LUU_PROBE_VALUE", "v\xc3\xa9rit\xc3\xa9 = 1"}}, {});
  const std::string input = _temp / "input";
  luutest::WriteFile(input, "line\nnext");
  options.streams[0] = ChildProcess::Stream::File(input, O_RDONLY);
  ChildProcess child;
  std::string reason;
  ASSERT_TRUE(child.Start(options, reason)) << reason;
  EXPECT_GT(child.Id(), 0);
  std::string expected;
  for (size_t i = 1; i < arguments.size(); ++i) expected += "<" + arguments[i] + ">\n";
  expected += "env=v\xc3\xa9rit\xc3\xa9 = 1\nin=line\nnext\n";
  EXPECT_EQ(Output(child, 60), expected);
  ChildProcess::Ending ending;
  ASSERT_TRUE(child.Wait(In(60), ending));
  EXPECT_TRUE(ending.exited);
  EXPECT_EQ(ending.exitStatus, 7);
  EXPECT_EQ(ending.crash, "");
}

TEST_F(ChildProcessTest, OutputEndsWhenTheChildEndsWhateverElseHoldsThePipe) {
  // The grandchild keeps a copy of the pipe's write end for a minute: the output is the child's,
  // and ends with it.
  const std::string pidFile = _temp / "grandchild";
  ChildProcess child;
  std::string reason;
  ASSERT_TRUE(child.Start(ProbeOptions({"grandchild", pidFile, "60"}), reason)) << reason;
  EXPECT_EQ(Output(child, 30), "started\n");
  ChildProcess::Ending ending;
  ASSERT_TRUE(child.Wait(In(30), ending));
  EXPECT_TRUE(ending.exited && ending.exitStatus == 0);
  const long long grandchild = std::atoll(luutest::ReadFile(pidFile).c_str());
  ASSERT_GT(grandchild, 0);
  EXPECT_FALSE(luutest::ProcessEnds(grandchild, 0)) << "the grandchild is not in the child's group: it lives on";
  // Ended by hand: started by the child, it is not this test's child.
#ifdef _WIN32
  HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(grandchild));
  ASSERT_NE(process, nullptr);
  EXPECT_TRUE(::TerminateProcess(process, 1));
  ::CloseHandle(process);
#else
  EXPECT_EQ(::kill(static_cast<pid_t>(grandchild), SIGKILL), 0);
#endif
  EXPECT_TRUE(luutest::ProcessEnds(grandchild, 30));
}

TEST_F(ChildProcessTest, EverythingTheChildStartedEndsWithItsGroup) {
  struct Case {
    const char* label;
    bool killed;  // killed while the grandchild runs, or waited for once it ended by itself
  };
  for (const Case& c : {Case{"the child ended by itself", false}, Case{"the child killed", true}}) {
    SCOPED_TRACE(c.label);
    const std::string pidFile = _temp / (std::string(c.killed ? "killed" : "ended") + ".pid");
    ChildProcess::Options options = ProbeOptions({"grandchild", pidFile, "60"});
    options.ownGroup = true;
    ChildProcess child;
    std::string reason;
    ASSERT_TRUE(child.Start(options, reason)) << reason;
    char buffer[64];
    ASSERT_GT(child.Read(buffer, sizeof buffer, In(30)), 0) << "the child did not start its grandchild";
    const long long grandchild = std::atoll(luutest::ReadFile(pidFile).c_str());
    ASSERT_GT(grandchild, 0);
    ChildProcess::Ending ending;
    if (c.killed)
      ASSERT_TRUE(child.KillAndWait(ChildProcess::kKilledGrace, ending));
    else
      ASSERT_TRUE(child.Wait(In(30), ending));
    EXPECT_TRUE(luutest::ProcessEnds(grandchild, 10)) << "the grandchild outlived its group";
  }
}

TEST_F(ChildProcessTest, EveryWaitIsBounded) {
  ChildProcess child;
  std::string reason;
  ASSERT_TRUE(child.Start(ProbeOptions({"sleep", "60"}), reason)) << reason;
  char buffer[16];
  const auto start = ChildProcess::Clock::now();
  EXPECT_EQ(child.Read(buffer, sizeof buffer, In(0.2)), -1) << "nothing comes from a sleeping child";
  ChildProcess::Ending ending;
  EXPECT_FALSE(child.Wait(In(0.2), ending)) << "a sleeping child has not ended";
  EXPECT_LT(ChildProcess::Clock::now() - start, std::chrono::seconds(30));
  ASSERT_TRUE(child.KillAndWait(ChildProcess::kKilledGrace, ending));
  EXPECT_FALSE(ending.exited && ending.exitStatus == 0);
  if (!luutest::OnWindows()) {
    EXPECT_EQ(ending.crash, "signal 9");
  }
  EXPECT_EQ(child.Read(buffer, sizeof buffer, In(10)), 0) << "the output of an ended child has ended";
}

TEST_F(ChildProcessTest, AChildThatNoLongerReadsOrCannotStartIsAResult) {
  ChildProcess::Options options = ProbeOptions({"sleep", "0"});
  options.streams[0] = ChildProcess::Stream::FromParent();
  ChildProcess child;
  std::string reason;
  ASSERT_TRUE(child.Start(options, reason)) << reason;
  ChildProcess::Ending ending;
  ASSERT_TRUE(child.Wait(In(60), ending));
  // Its input has no reader left: the writes fail, and this process goes on.
  const std::string block(1 << 20, 'x');
  EXPECT_FALSE(child.Write(block.data(), block.size()));

  ChildProcess missing;
  options = ProbeOptions({});
  options.program = _temp / "no-such-program";
  EXPECT_FALSE(missing.Start(options, reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
  EXPECT_EQ(missing.Id(), -1);
}

}  // namespace
