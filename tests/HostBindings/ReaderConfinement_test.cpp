// The part reader's confinement on POSIX systems, tried from inside a program
// that confines itself with the reader's own code: no new process (a thread
// still runs), no file opened for writing, made or grown, an abort at the
// memory limit is that limit (the reader's status 65), and a reader whose host
// already ended ends at once. On Windows the host's job holds the reader so.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "process/ChildProcess.h"

namespace {

const std::string kProbe = luutest::Probe("ReaderConfinement_probe");

// The probe's standard output comes through a pipe: no file of a confined program grows.
luutest::ProgramResult Confined(const std::vector<std::string>& arguments) {
  using standalone_host::ChildProcess;
  ChildProcess::Options options;
  options.program = kProbe;
  options.arguments = arguments;
  options.inheritEnvironment = false;
  // As the host runs the reader: under the leak checker, with no leak check (it would need a
  // process of its own to stop the program's threads).
  std::map<std::string, std::string> set;
  if (const char* sanitizer = std::getenv("ASAN_OPTIONS"))
    set["ASAN_OPTIONS"] = std::string(sanitizer) + ":detect_leaks=0";
  options.environment = luutest::ChildEnvironment(set, luutest::SystemVariables());
  options.streams = {ChildProcess::Stream::Null(), ChildProcess::Stream::ToParent(), ChildProcess::Stream::Null()};
  luutest::ProgramResult result;
  ChildProcess probe;
  if (!probe.Start(options, result.err)) return result;
  const auto deadline = ChildProcess::Clock::now() + std::chrono::seconds(60);
  char buffer[4096];
  for (long long n; (n = probe.Read(buffer, sizeof buffer, deadline)) > 0;)
    result.out.append(buffer, static_cast<size_t>(n));
  ChildProcess::Ending ending;
  if (!probe.Wait(deadline, ending)) return result;
  result.exitStatus = ending.exited ? static_cast<int>(ending.exitStatus) : 128 + ending.signal;
  return result;
}

class ReaderConfinementTest : public luutest::HostTest {};

TEST_F(ReaderConfinementTest, NoNewProcessButThreads) {
  LUU_SKIP_ON_WINDOWS("the host's job lets the reader start no process");
  const luutest::ProgramResult result = Confined({"processes"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "fork refused\nspawn refused\nexec refused\nthread allowed\n");
}

TEST_F(ReaderConfinementTest, NoFileWritten) {
  LUU_SKIP_ON_WINDOWS("the reader's own confinement is a POSIX form");
  const std::string file = _temp / "file";
  luutest::WriteFile(file, "content");
  const luutest::ProgramResult result = Confined({"files", file});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out,
            "read allowed\nwrite refused\nwrite refused\nwrite refused\ncreate refused\nfopen refused\ngrow refused\n");
  EXPECT_EQ(luutest::ReadFile(file), "content");
  EXPECT_FALSE(std::filesystem::exists(luutest::FsPath(file + ".new")));
}

TEST_F(ReaderConfinementTest, AnAbortAtTheMemoryLimitIsThatLimit) {
  LUU_SKIP_ON_WINDOWS("the host's job tells the memory limit there");
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "under AddressSanitizer the memory limit bounds each allocation: no address-space limit is set";
#endif
  // 65: the reader's status for memory refused at its limit; an abort far from it stays one.
  EXPECT_EQ(Confined({"abort-at-limit"}).exitStatus, 65);
  EXPECT_EQ(Confined({"abort"}).exitStatus, 128 + 6);
}

TEST_F(ReaderConfinementTest, AReaderWhoseHostEndedEndsAtOnce) {
  LUU_SKIP_ON_WINDOWS("the host's job ends the reader with the host");
  // 68: the reader's status for a host that had ended before it could tie its end to the host's.
  EXPECT_EQ(Confined({"orphan"}).exitStatus, 68);
}

}  // namespace
