// The part reader and everything it starts end with the run: a stand-in put in
// the reader's place (beside a copy of the host's library, where the host looks
// for its reader) starts a child and then answers, crashes, hangs, spins or eats
// memory, and the child is gone when the derivation ends; the real reader ends
// with its host. The answer is bounded by what the part can yield, a binary STL
// whose declared triangles cannot fit the memory limit is refused before it is
// read, and a reader that cannot be started says so.
#include <gtest/gtest.h>
#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "process/ChildProcess.h"

namespace {

using standalone_host::ChildProcess;

const std::string kStandIn = luutest::Probe("PartReaderStandIn_probe");
const std::string kHost = luutest::Probe("PartReaderHost_probe");

#ifdef _WIN32
std::string FileName(const std::string& path) { return luutest::FsPath(path).filename().u8string(); }
#endif

// A binary STL of one triangle whose 80-byte header holds `header`.
std::string OneTriangleStl(const std::string& header) {
  std::string bytes = header.substr(0, 80);
  bytes.resize(80, '\0');
  bytes += std::string("\x01\x00\x00\x00", 4);
  const float corners[12] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  bytes.append(reinterpret_cast<const char*>(corners), sizeof corners);
  return bytes + std::string(2, '\0');
}

// A binary STL whose header declares `triangles`, all of them zero: as long as they say, but
// sparse (nothing of it is on the disk).
void SparseStl(const std::string& path, uint32_t triangles) {
  luutest::WriteFile(path, std::string(80, '\0') + std::string(reinterpret_cast<const char*>(&triangles), 4));
  std::filesystem::resize_file(luutest::FsPath(path), 84 + 50 * static_cast<uintmax_t>(triangles));
}

class ContainmentTest : public luutest::HostTest {
 protected:
  std::string HostDirectory() const { return _temp / "host"; }

  // Puts `reader` in the reader's place beside a copy of the host's library (on Windows also the
  // host program and, unless `libraryToo` is false, the library's DLL the stand-in needs).
  void Place(const std::string& reader, bool libraryToo = true) {
    namespace fs = std::filesystem;
    const fs::path directory = luutest::FsPath(HostDirectory());
    fs::create_directories(directory);
#ifdef _WIN32
    for (const std::string& file : {std::string(LUU_HOST_LIBRARY), kHost})
      fs::copy_file(luutest::FsPath(file), directory / luutest::FsPath(FileName(file)));
    if (libraryToo)
      fs::copy_file(luutest::FsPath(LUU_LIBRARY_DLL), directory / luutest::FsPath(FileName(LUU_LIBRARY_DLL)));
    fs::copy_file(luutest::FsPath(reader), directory / "luu-part-reader.exe");
#else
    (void)libraryToo;
    fs::create_symlink(LUU_HOST_LIBRARY, directory / LUU_HOST_LIBRARY_NAME);
    fs::create_symlink(reader, directory / "luu-part-reader");
#endif
  }

  // Derives `part` in the host program beside the placed reader, with the reader's `settings`:
  // its "code", "failure" and "meshes".
  std::map<std::string, std::string> Derive(const std::string& part, std::map<std::string, std::string> settings = {}) {
#ifdef _WIN32
    const std::string program = HostDirectory() + "/" + FileName(kHost);
#else
    const std::string program = kHost;
    settings["LD_LIBRARY_PATH"] = HostDirectory();
#endif
    const std::string result = _temp / "result";
    const luutest::ProgramResult run =
        luutest::RunProgram(program, {part, result}, settings, luutest::SystemVariables());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    std::map<std::string, std::string> fields;
    std::string text = luutest::ReadFile(result);
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      const size_t space = line.find(' ');
      fields[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
      at = end + 1;
    }
    return fields;
  }
};

// ---- the reader's children end with the run ----

struct Outcome {
  const char* name;
  const char* scenario;
  std::map<std::string, std::string> settings;
  std::string failure;  // empty: a sound part
  bool enforcedUnderWine = true;
};

const std::string kCrash =
    luutest::OnWindows() ? "the part reader crashed (exception 0xC0000005)" : "the part reader crashed (signal 11)";

const Outcome kOutcomes[] = {
    {"Success", "child answer", {}, ""},
    {"Crash", "child crash", {}, kCrash},
    {"Timeout", "child hang", {{"LUU_PART_READER_TIMEOUT_SECONDS", "1"}}, "the part reader took longer than 1 s"},
    {"CpuLimit",
     "child spin",
     {{"LUU_PART_READER_CPU_SECONDS", "1"}, {"LUU_PART_READER_TIMEOUT_SECONDS", "60"}},
     "the part reader used more than 1 s of CPU time",
     false},
    {"Malformed",
     "child garbage",
     {{"LUU_PART_READER_TIMEOUT_SECONDS", "30"}},
     "the part reader's answer is malformed"},
    {"MemoryLimit",
     "child eat",
     {{"LUU_PART_READER_MEMORY_MB", "256"}},
     "the part reader needed more than 256 MB of memory",
     false},
};

void PrintTo(const Outcome& outcome, std::ostream* out) { *out << outcome.name; }

class ChildrenEndWithTheRun : public ContainmentTest, public ::testing::WithParamInterface<Outcome> {};

TEST_P(ChildrenEndWithTheRun, WhateverTheOutcome) {
  const Outcome& outcome = GetParam();
  if (!outcome.enforcedUnderWine) LUU_SKIP_UNDER_WINE("wine does not enforce a job's CPU-time and memory limits");
  Place(kStandIn);
  const std::string part = _temp / "part.txt";
  luutest::WriteFile(part, std::string(outcome.scenario) + "\n");
  const std::map<std::string, std::string> result = Derive(part, outcome.settings);
  EXPECT_EQ(result.at("code"), outcome.failure.empty() ? "0" : "2");
  EXPECT_EQ(result.at("failure"), outcome.failure);

  const std::string child = luutest::ReadFile(part + ".child");
  ASSERT_FALSE(child.empty()) << "the stand-in did not run";
  if (child.compare(0, 8, "refused ") == 0) {
    // The job lets the reader start no process (a limit wine may not enforce).
    EXPECT_TRUE(luutest::OnWindows()) << child;
    return;
  }
  if (luutest::OnWindows() && !luutest::UnderWine()) ADD_FAILURE() << "the job let the reader start a process";
  EXPECT_TRUE(luutest::ProcessEnds(std::atoll(child.c_str()), 10)) << "the reader's child outlived the run";
}

INSTANTIATE_TEST_SUITE_P(Outcomes, ChildrenEndWithTheRun, ::testing::ValuesIn(kOutcomes),
                         [](const ::testing::TestParamInfo<Outcome>& info) { return std::string(info.param.name); });

// The real reader ends when its host does, whatever it was doing: here reading a binary STL of a
// hundred million (zero) triangles, which takes it many seconds.
TEST_F(ContainmentTest, TheReaderEndsWithItsHost) {
  const std::string part = _temp / "large.stl";
  SparseStl(part, 100000000);
  ChildProcess host;
  ChildProcess::Options options;
  options.program = kHost;
  options.arguments = {part, _temp / "result"};
  options.inheritEnvironment = false;
  options.environment = luutest::ChildEnvironment({}, luutest::SystemVariables());
  std::string reason;
  ASSERT_TRUE(host.Start(options, reason)) << reason;

  // The reader: the host's child.
  long long reader = -1;
  for (int look = 0; look < 1000 && reader < 0; ++look) {
#ifdef _WIN32
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry))
      if (static_cast<long long>(entry.th32ParentProcessID) == host.Id()) reader = entry.th32ProcessID;
    ::CloseHandle(snapshot);
#else
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
      const std::string stat = luutest::ReadFile(process.path().string() + "/stat");
      const size_t close = stat.rfind(')');
      if (close == std::string::npos || stat.find("(luu-part-reader)") == std::string::npos) continue;
      // After the name: the state, then the parent.
      if (std::atoll(stat.c_str() + close + 4) == host.Id()) reader = std::atoll(process.path().filename().c_str());
    }
#endif
    if (reader < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(reader, 0) << "no reader started";
  // Long enough for the reader to be past its start, far from done with the file.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ChildProcess::Ending ending;
  ASSERT_TRUE(host.KillAndWait(ChildProcess::kKilledGrace, ending));
  EXPECT_TRUE(luutest::ProcessEnds(reader, 5)) << "the reader outlived its host";
}

// ---- the answer, and the reader's start ----

TEST_F(ContainmentTest, AnAnswerLargerThanThePartCanYieldIsRefused) {
  Place(kStandIn);
  // A binary STL of one triangle yields one small mesh: 16 MB of answer at most.
  struct Case {
    const char* label;
    size_t bytes;
    std::string failure;
  };
  const Case cases[] = {
      {"within the bound", size_t(1) << 20, ""},
      {"past the bound", size_t(40) << 20, "the part reader's answer is larger than its part can yield (17 MB)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string part = _temp / (std::to_string(c.bytes) + ".stl");
    luutest::WriteFile(part, OneTriangleStl("flood " + std::to_string(c.bytes)));
    const std::map<std::string, std::string> result = Derive(part);
    EXPECT_EQ(result.at("code"), c.failure.empty() ? "0" : "2");
    EXPECT_EQ(result.at("failure"), c.failure);
    EXPECT_EQ(result.at("meshes"), c.failure.empty() ? "1" : "0");
  }
}

TEST_F(ContainmentTest, ABinaryStlThatCannotFitTheMemoryLimitIsRefusedBeforeItIsRead) {
  Place(kStandIn);
  // 50 million triangles take more than a gigabyte whatever their vertices share.
  const std::string part = _temp / "declared.stl";
  SparseStl(part, 50000000);
  const std::map<std::string, std::string> result = Derive(part, {{"LUU_PART_READER_MEMORY_MB", "1024"}});
  EXPECT_EQ(result.at("code"), "2");
  EXPECT_EQ(result.at("failure"), "the part reader needed more than 1024 MB of memory");
  EXPECT_EQ(luutest::ReadFile(part + ".ran"), "") << "the reader was started";
}

TEST_F(ContainmentTest, AReaderThatCannotStartSaysSo) {
#ifdef _WIN32
  // A program whose library's DLL is not beside it (nor on the search path): lusearch.
  Place(LUSEARCH_PATH, false);
  const std::string failure = "the part reader could not be started (a DLL it needs is missing: 0xC0000135)";
#else
  // Not a program at all.
  const std::string notProgram = _temp / "not-a-program";
  luutest::WriteFile(notProgram, "not a program\n");
  ASSERT_EQ(chmod(notProgram.c_str(), 0755), 0);
  Place(notProgram);
  const std::string failure = "the part reader could not be started (Exec format error)";
#endif
  const std::string part = _temp / "part.txt";
  luutest::WriteFile(part, "answer\n");
  const std::map<std::string, std::string> result = Derive(part);
  EXPECT_EQ(result.at("code"), "2");
  EXPECT_EQ(result.at("failure"), failure);
}

}  // namespace
