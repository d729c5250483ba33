// Tracing: switched on by "LU_Verbose" at load, numbered lines per kind,
// exact bytes, flushed line by line.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

#include <string>

#include "TestSupport.h"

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

#ifdef _WIN32

// The handle closed when it goes away.
struct Handle {
  // Null means there is nothing to close. Close() resets it, so an early close and the destructor
  // together close the handle once. Do not copy a Handle: both copies would close the same one.
  HANDLE h = nullptr;
  ~Handle() { Close(); }
  void Close() {
    if (h) ::CloseHandle(h);
    h = nullptr;
  }
};

// What the pipe `from` holds within `ms` milliseconds (a buffer at most); empty when nothing
// came or the other end closed.
std::string ReadSome(HANDLE from, DWORD ms) {
  const ULONGLONG end = ::GetTickCount64() + ms;
  for (;;) {
    DWORD available = 0;
    // Reading an empty anonymous pipe blocks with no time limit, so the pipe is peeked at every 10
    // ms instead. The peek fails once the other end is closed and the pipe is drained.
    if (!::PeekNamedPipe(from, nullptr, 0, nullptr, &available, nullptr)) return "";
    if (available > 0) {
      char buffer[256];
      DWORD n = 0;
      // Asks for no more than is already there, so the read returns at once. With 300 bytes
      // waiting it takes 256 and leaves 44 for the next call.
      if (!::ReadFile(from, buffer, sizeof buffer < available ? sizeof buffer : available, &n, nullptr)) return "";
      return std::string(buffer, n);
    }
    if (::GetTickCount64() >= end) return "";
    ::Sleep(10);
  }
}

TEST(TraceTest, ALineReachesAPipeWhileTheProcessRuns) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  Handle childIn, toChild, fromChild, childOut, nul;
  ASSERT_TRUE(::CreatePipe(&childIn.h, &toChild.h, &inherit, 0));
  ASSERT_TRUE(::CreatePipe(&fromChild.h, &childOut.h, &inherit, 0));
  // Our ends stay ours.
  ASSERT_TRUE(::SetHandleInformation(toChild.h, HANDLE_FLAG_INHERIT, 0));
  // Handles made with the inheritable attributes would otherwise all pass to the child, which
  // would then hold our ends of its own pipes too.
  ASSERT_TRUE(::SetHandleInformation(fromChild.h, HANDLE_FLAG_INHERIT, 0));
  nul.h = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(nul.h, INVALID_HANDLE_VALUE);

  // The environment: tracing switched on (empty value), and the system's own variables.
  std::wstring environment = L"LU_Verbose=";
  // Each entry ends with a zero character, added by itself because appending a literal stops at
  // its first zero. One more zero after the last entry ends the whole block.
  environment.push_back(L'\0');
  for (const wchar_t* name : {L"SystemRoot", L"PATH", L"WINEPREFIX"}) {
    wchar_t value[32768];
    DWORD length = ::GetEnvironmentVariableW(name, value, 32768);
    // Zero means the variable is missing or empty. A length of the buffer's size or more means the
    // value did not fit, so the variable is left out.
    if (length == 0 || length >= 32768) continue;
    environment += std::wstring(name) + L"=" + std::wstring(value, length);
    environment.push_back(L'\0');
  }
  environment.push_back(L'\0');

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childIn.h;
  startup.hStdOutput = childOut.h;
  startup.hStdError = nul.h;
  const std::string program = luutest::Probe("LUTrace_probe");
  // The quotes keep a program path with spaces in one piece. Widening byte by byte is right for
  // ASCII paths only. The string must stay writable, because CreateProcessW may change the command
  // line in place.
  std::wstring command = L"\"" + std::wstring(program.begin(), program.end()) + L"\" wait";
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                               environment.data(), nullptr, &startup, &process))
      << ::GetLastError();
  Handle child{process.hProcess}, thread{process.hThread};
  // The child has its own copies now. If ours of childOut stayed open, the last read loop would
  // never see the pipe end.
  childIn.Close();
  childOut.Close();
  nul.Close();

  // The child waits for a byte from us: whatever we read now it has flushed by itself.
  std::string seen;
  while (seen.find('\n') == std::string::npos) {
    std::string more = ReadSome(fromChild.h, 30000);
    ASSERT_FALSE(more.empty()) << "no line while the child waits; got '" << seen << "'";
    seen += more;
  }
  EXPECT_EQ(seen, "[LU_INFO-0]  waiting\n");

  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(toChild.h, "x", 1, &written, nullptr));
  ASSERT_EQ(written, 1u);
  toChild.Close();
  char buffer[256];
  DWORD n = 0;
  while (::ReadFile(fromChild.h, buffer, sizeof buffer, &n, nullptr) && n > 0) seen.append(buffer, n);
  ASSERT_EQ(::WaitForSingleObject(child.h, 30000), WAIT_OBJECT_0);
  DWORD status = 1;
  EXPECT_TRUE(::GetExitCodeProcess(child.h, &status) && status == 0);
  EXPECT_EQ(seen, "[LU_INFO-0]  waiting\n[LU_INFO-1]  done\n");
}

#else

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
  // The probe reports its verbose state on standard error; that goes nowhere here, as this test
  // looks at the trace lines alone.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = luutest::Probe("LUTrace_probe");
  std::string scenario = "wait";
  char* argv[] = {&program[0], &scenario[0], nullptr};
  std::string verbose = "LU_Verbose=";
  std::string path = std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "");
  // The child gets these two variables and nothing else, so tracing is on through the empty value
  // whatever this process has set.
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
    // poll also returns a positive count when the child has gone. The read then gives 0 and the
    // check on n fails, so an early exit does not loop here.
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
  // WIFEXITED comes first because the exit status has a meaning only after a normal exit; a child
  // killed by a signal fails here.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(seen, "[LU_INFO-0]  waiting\n[LU_INFO-1]  done\n");
}

#endif

}  // namespace
