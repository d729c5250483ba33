// What the tests share: a private temporary area per test, captured standard
// output, live-object checks and running a program with a chosen environment.
#ifndef LUU_TEST_SUPPORT_H
#define LUU_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace luutest {

/** A fresh directory, removed (with all it holds) at the end of the test. */
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return _path; }
  std::string operator/(const std::string& name) const { return _path + "/" + name; }

 private:
  std::string _path;
};

/** Base fixture: its own temporary area and start-up arguments, and a check that every
 * host object the test obtained was released by its end. */
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  TempDir _temp;
  long _liveAtStart = 0;
};

/** Standard output written while it lives (stdio and file descriptor 1). */
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  /** What was written so far; ends the capture. */
  std::string Take();

 private:
  bool _active;
#ifdef _WIN32
  std::unique_ptr<TempDir> _capture;
  int _saved = -1;
#endif
};

struct ProgramResult {
  int exitStatus = -1;
  std::string out;
  std::string err;
};

/** The current environment changed by `set` and `unset`, as NAME=VALUE entries for a child. */
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& set,
                                          const std::vector<std::string>& unset);

/** Where one of a child's standard streams goes: `path` opened with `flags` (a file it makes is
 * owner-only; on Windows it takes its directory's access list, and "/dev/null" is the null
 * device). */
struct ChildStream {
  std::string path;
  int flags;
};

/** Starts `program` with `arguments` and `environment` (NAME=VALUE entries), its standard input,
 * output and error opened from `streams`, as the host starts its children
 * (standalone_host::ChildProcess) but that a signal this process ignores stays ignored in the
 * child: the child's process id, or -1. The child keeps no other
 * descriptor of the caller (`closed`, a descriptor of the caller or -1, among them); on Windows it
 * inherits the three streams' handles only, and the command line is quoted as the C runtime reads
 * it back. */
int StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, const ChildStream (&streams)[3], int closed = -1);

/** Waits for the child `pid`: its exit status, 128 + the signal that ended it, or -1 (on
 * Windows, the process's exit code). */
int WaitForProgram(int pid);

/** Whether the process `pid` has ended (a zombie has) or ends within `seconds`. */
bool ProcessEnds(long long pid, double seconds);

#ifndef _WIN32
/** Starts `program` as StartProgram does with its standard error on a new pseudo terminal (standard
 * input /dev/null, standard output into `outPath`), and gives what it showed there until it
 * ended; `exitStatus` as WaitForProgram gives it. */
std::string RunOnTerminal(const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment, const std::string& outPath, int& exitStatus);
#endif

/** Runs `program` with `arguments`, the current environment changed by `set` and `unset`,
 * and `input` on standard input. */
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& set = {}, const std::vector<std::string>& unset = {},
                         const std::string& input = "");

/** Every environment variable the system reads (the library's, the standalone host's, libcurl's
 * proxies), the list CTest removes from every test's environment: unset them for a program a
 * test starts so that the case's own environment is the only one. */
const std::vector<std::string>& SystemVariables();

/** True on Windows. */
constexpr bool OnWindows() {
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

/** True when the tests run under wine (the Windows build on another system): there symbolic
 * links are not reparse points, and access lists and job limits are not enforced. */
bool UnderWine();

/** Puts standard output and error in binary mode on Windows, where a program's text mode would
 * end each line in "\r\n": the system's lines end in "\n" on every platform (nothing elsewhere). */
void UseBinaryStandardStreams();

/** The most memory this process has held resident so far, in bytes (the peak of its resident set,
 * on Windows of its working set); 0 when the system does not say. */
size_t PeakMemoryBytes();

/** The bytes of standard Base64 text ("<invalid>" when it is not Base64). */
std::string DecodeBase64(const std::string& text);

/** The current test's folder in the test run's output (LUU_TEST_OUTPUT, `tests/output/` of the
 * build tree): `SUITE.TEST` (a parameterised name's '/' as '.'), made empty at its first use in
 * the process, so that it holds what this run of the test left to be looked at (screenshots). */
std::string TestOutputDirectory();

/** Path of a probe program built beside the tests (with ".exe" on Windows). */
std::string Probe(const std::string& name);

/** Files by UTF-8 paths on every platform (on Windows through the UTF-16 calls): */
std::FILE* OpenFile(const std::string& path, const char* mode);
/** The whole file in binary mode ("" when it cannot be read). */
std::string ReadFile(const std::string& path);
/** `content` as the whole file, in binary mode. */
void WriteFile(const std::string& path, const std::string& content);
/** `path` (UTF-8) for std::filesystem. */
std::filesystem::path FsPath(const std::string& path);

}  // namespace luutest

/** Skips the rest of the test on Windows, printing `reason` (what the platform lacks). */
#define LUU_SKIP_ON_WINDOWS(reason) \
  if (luutest::OnWindows()) GTEST_SKIP() << "skipped on Windows: " << reason
/** Skips the rest of the test under wine, printing `reason` (what wine does not do as Windows does). */
#define LUU_SKIP_UNDER_WINE(reason) \
  if (luutest::UnderWine()) GTEST_SKIP() << "skipped under wine: " << reason

#endif
