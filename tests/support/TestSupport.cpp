/*
 * Gives tests private directories, captured standard output, child processes with a chosen
 * environment, and file access by UTF-8 path, with separate Windows and POSIX bodies where the
 * systems differ. A program run goes from ChildEnvironment, which merges the changes into the
 * current environment, to StartProgram, which files the child in a table under its process id, and
 * then to WaitForProgram, which takes it out again. RunProgram wraps that path with stream files
 * in a TempDir and reads them back once the child has ended. The table is shared by all threads
 * and guarded by a mutex; an id can be waited for once.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <openssl/evp.h>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cwchar>

#include "common/windows/StandaloneWindows.h"
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "HostFaults.h"
#include "OpenCascadeLeakSuppressions.h"
#include "StandaloneHost.h"
#include "process/ChildProcess.h"

#ifndef _WIN32
// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;
#endif

namespace luutest {

#ifdef _WIN32
namespace {

// Text that cannot be converted ends the whole test process, so callers get a usable string and
// check nothing.
std::wstring Wide(const std::string& text) {
  std::wstring wide;
  if (!standalone_host::ToWide(text, wide)) std::abort();
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  std::string text;
  if (!standalone_host::ToUtf8(wide, text)) std::abort();
  return text;
}

}  // namespace

TempDir::TempDir() {
  // The Windows temporary directory, with '/' between names as the tests join them.
  wchar_t buffer[MAX_PATH + 1];
  // The result is the length without the terminator, or the size needed when the buffer is too
  // small; hence both 0 and anything above MAX_PATH count as failure.
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) std::abort();
  std::string base = Utf8(std::wstring(buffer, length));
  for (char& c : base)
    if (c == '\\') c = '/';
  if (base.empty() || base.back() != '/') base += '/';
  // A name no other process or TempDir takes: made with CreateDirectoryW, which fails when it exists.
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // The process id separates processes running at once, and the atomic counter separates
    // directories within one process, even across threads. The tick count makes a clash unlikely
    // with a directory left by an earlier process that had the same id.
    const std::string path = base + "luutest-" + std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(serial++) + "-" + std::to_string(::GetTickCount64() % 100000);
    if (::CreateDirectoryW(Wide(path).c_str(), nullptr)) {
      _path = path;
      return;
    }
    // Only a name already taken is worth another attempt, since the next one differs; any other
    // error would just repeat.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  std::abort();
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure there instead of throwing, which would terminate
  // the program when it left a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::u8path(_path), ignored);
}
#else
TempDir::TempDir() {
  std::string base = std::filesystem::temp_directory_path().string() + "/luutest-XXXXXX";
  // mkdtemp overwrites the six X characters in place, so it needs a writable, zero-terminated copy
  // of the template.
  std::vector<char> buffer(base.begin(), base.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) std::abort();
  _path = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(_path, ignored);
}
#endif

void HostTest::SetUp() {
  VOKStandalone::SetTemporaryArea(_temp / "area");
  VOKStandalone::ClearStartupArguments();
  // The count is taken after the area and arguments are set, so whatever is alive by then belongs
  // to the baseline.
  _liveAtStart = VOKStandalone::LiveObjectCount();
}

void HostTest::TearDown() {
  ClearFaults();
  // Compares with the baseline rather than with zero, so objects that outlive single tests do not
  // fail this one. The fixture's temporary directory still exists here, because members are
  // destroyed after TearDown.
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), _liveAtStart) << "host objects left alive by the test";
}

#ifdef _WIN32
// Standard output (descriptor 1) goes to a file while the capture lives, in binary mode whatever
// mode it had: the capture holds the bytes the program wrote, with nothing the runtime adds.
StdoutCapture::StdoutCapture() : _active(true) {
  // Text already buffered must reach the real output first; otherwise it would be flushed into the
  // capture later.
  std::fflush(stdout);
  _capture = std::make_unique<TempDir>();
  const int fd =
      _wopen(Wide(*_capture / "stdout").c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  _saved = _dup(1);
  // On Windows _dup2 returns 0 on success, not the new descriptor as on POSIX. Descriptor 1 then
  // refers to the file by itself, so `fd` can be closed.
  if (fd < 0 || _saved < 0 || _dup2(fd, 1) != 0) std::abort();
  _close(fd);
  _setmode(1, _O_BINARY);
}

// The order matters: the flush must come while descriptor 1 is still the file, and the restore
// closes that file before it is read. Resetting `_capture` deletes the directory, so it comes
// last. A second call returns "".
std::string StdoutCapture::Take() {
  if (!_active) return "";
  _active = false;
  std::fflush(stdout);
  _dup2(_saved, 1);
  _close(_saved);
  _saved = -1;
  std::string captured = ReadFile(*_capture / "stdout");
  _capture.reset();
  return captured;
}
#else
StdoutCapture::StdoutCapture() : _active(true) {
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
}

std::string StdoutCapture::Take() {
  // The flag lets the capture be ended once only, whether by the test or by the destructor.
  if (!_active) return "";
  _active = false;
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}
#endif

StdoutCapture::~StdoutCapture() {
  // A test that leaves early still gets its standard output back; the captured text is dropped.
  if (_active) Take();
}

#ifdef _WIN32
namespace {

// Environment names on Windows are the same whatever their letter case.
struct NameLess {
  // Makes "Path" and "PATH" one key, so setting or unsetting either spelling acts on the same
  // variable; an assignment keeps the spelling stored first. The casts are needed because toupper
  // is undefined for negative char values.
  bool operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::toupper(static_cast<unsigned char>(x)) < std::toupper(static_cast<unsigned char>(y));
    });
  }
};
using Environment = std::map<std::string, std::string, NameLess>;

Environment CurrentEnvironment() {
  Environment environment;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (!block) return environment;
  // The block is a run of zero-terminated strings ended by an empty one, so each step skips the
  // text and its terminator.
  for (const wchar_t* e = block; *e; e += std::wcslen(e) + 1) {
    std::string entry;
    if (!standalone_host::ToUtf8(e, entry)) continue;
    // Names may begin with '=' (the current directory of each drive).
    size_t equal = entry.find('=', 1);
    // For "=C:=C:\dir" the search from index 1 finds the '=' at 3, giving the name "=C:" and the
    // value "C:\dir".
    if (equal != std::string::npos) environment[entry.substr(0, equal)] = entry.substr(equal + 1);
  }
  ::FreeEnvironmentStringsW(block);
  return environment;
}

}  // namespace
#else
namespace {

using Environment = std::map<std::string, std::string>;

Environment CurrentEnvironment() {
  Environment environment;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // Splits at the first '=', so a value may hold more of them: "A=b=c" gives "A" and "b=c".
    size_t equal = entry.find('=');
    if (equal != std::string::npos) environment[entry.substr(0, equal)] = entry.substr(equal + 1);
  }
  return environment;
}

}  // namespace
#endif

std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& set,
                                          const std::vector<std::string>& unset) {
  Environment environment = CurrentEnvironment();
  // Removal comes before setting, so a name in both `unset` and `set` ends up set.
  for (const std::string& name : unset) environment.erase(name);
  for (const auto& entry : set) environment[entry.first] = entry.second;
  std::vector<std::string> entries;
  for (const auto& entry : environment) entries.push_back(entry.first + "=" + entry.second);
  return entries;
}

namespace {

// The started children that have not been waited for, by process id.
std::mutex childrenLock;
// Owns each child from a successful StartProgram until WaitForProgram moves it out; use only with
// `childrenLock` held.
std::map<int, std::unique_ptr<standalone_host::ChildProcess>> children;

}  // namespace

// Every descriptor of the caller but the three streams is closed in the child (and on Windows it
// inherits the three streams' handles alone): `closed` is among them.
int StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, const ChildStream (&streams)[3], int /*closed*/) {
  standalone_host::ChildProcess::Options options;
  options.program = program;
  options.arguments = arguments;
  // The given entries are the child's whole environment; ChildEnvironment has already merged in
  // the current one where a caller wants it.
  options.inheritEnvironment = false;
  options.environment = environment;
  // A signal the test ignores stays ignored in the child (SIGXFSZ with a file-size limit, say).
  options.defaultSignals = false;
  for (const ChildStream& stream : streams)
    options.streams.push_back(standalone_host::ChildProcess::Stream::File(stream.path, stream.flags));
  std::unique_ptr<standalone_host::ChildProcess> child(new standalone_host::ChildProcess);
  std::string reason;
  if (!child->Start(options, reason)) return -1;
  const int pid = static_cast<int>(child->Id());
  std::lock_guard<std::mutex> guard(childrenLock);
  children[pid] = std::move(child);
  return pid;
}

int WaitForProgram(int pid) {
  std::unique_ptr<standalone_host::ChildProcess> child;
  {
    // The child is taken out under the lock but waited for without it, so other threads can start
    // and await programs meanwhile. An unknown id, or one already waited for, gives -1.
    std::lock_guard<std::mutex> guard(childrenLock);
    auto found = children.find(pid);
    if (found == children.end()) return -1;
    child = std::move(found->second);
    children.erase(found);
  }
  standalone_host::ChildProcess::Ending ending;
  // Each wait has a deadline an hour ahead and is renewed until the child ends, so there is no
  // overall time limit.
  while (!child->Wait(standalone_host::ChildProcess::Clock::now() + std::chrono::hours(1), ending)) {
  }
  // On Windows the exit code as the child gave it (an unhandled exception's, such as 0xC0000005, too).
  if (OnWindows()) return static_cast<int>(ending.exitStatus);
  if (ending.exited) return static_cast<int>(ending.exitStatus);
  // Follows the shell's convention: a child ended by signal 9 gives 137.
  return ending.signal > 0 ? 128 + ending.signal : -1;
}

#ifdef _WIN32
bool ProcessEnds(long long pid, double seconds) {
  standalone_host::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  // A process that cannot be opened counts as ended.
  if (!process) return true;
  return ::WaitForSingleObject(process.get(), static_cast<DWORD>(seconds * 1000)) == WAIT_OBJECT_0;
}
#else
// Polls every 10 ms, so it also works for processes that are not this one's children. The state is
// checked before the deadline, so even 0 seconds gives one real check.
bool ProcessEnds(long long pid, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // Signal 0 delivers nothing and only tests for existence. Other errors, such as a lack of
    // permission, mean the process is still there.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
    // A zombie has ended; its parent (or the system) reaps it.
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may itself contain ')', so the last one is
    // sought; the state letter follows after one space. Without a readable file the text is empty
    // and polling goes on.
    const size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string RunOnTerminal(const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment, const std::string& outPath, int& exitStatus) {
  exitStatus = -1;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    if (master >= 0) close(master);
    ADD_FAILURE() << "no terminal: " << std::strerror(errno);
    return "";
  }
  // ptsname returns a buffer that a later call may overwrite, so the name is copied at once.
  const std::string terminal = ptsname(master);
  const int pid = StartProgram(
      program, arguments, environment,
      {{"/dev/null", O_RDONLY}, {outPath, O_WRONLY | O_CREAT | O_TRUNC}, {terminal, O_RDWR | O_NOCTTY}}, master);
  std::string shown;
  if (pid > 0) {
    // Until the program's end closes the terminal's last descriptor (EIO).
    char buffer[4096];
    // Reading comes before waiting: a child that fills the terminal's buffer would otherwise block
    // and never end. A read interrupted by a signal is retried.
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
      if (n > 0) shown.append(buffer, static_cast<size_t>(n));
    exitStatus = WaitForProgram(pid);
  } else {
    ADD_FAILURE() << "cannot start " << program;
  }
  close(master);
  return shown;
}
#endif

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& set, const std::vector<std::string>& unset,
                         const std::string& input) {
  // Output goes to files, so that a large output cannot block the child.
  TempDir io;
  std::string inPath = io / "in", outPath = io / "out", errPath = io / "err";
  WriteFile(inPath, input);
  const int written = O_WRONLY | O_CREAT | O_TRUNC;
  const int pid = StartProgram(program, arguments, ChildEnvironment(set, unset),
                               {{inPath, O_RDONLY}, {outPath, written}, {errPath, written}});
  ProgramResult result;
  if (pid < 0) {
    // `exitStatus` keeps its initial -1 here, so the message in `err` tells a failed start from a
    // child that ran.
    result.err = "cannot start " + program;
    return result;
  }
  result.exitStatus = WaitForProgram(pid);
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

const std::vector<std::string>& SystemVariables() {
  // The build's one list of them (tests/CMakeLists.txt), as words.
  static const std::vector<std::string> variables = [] {
    std::vector<std::string> names;
    std::istringstream words(LUU_SYSTEM_VARIABLES);
    for (std::string name; words >> name;) names.push_back(name);
    return names;
  }();
  return variables;
}

std::string DecodeBase64(const std::string& text) {
  // Every 4 characters decode to 3 bytes; the 3 extra keep the buffer non-empty for empty text.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return "<invalid>";
  // EVP_DecodeBlock counts padding as decoded zero bytes: "TQ==" returns 3, and taking off the two
  // '=' leaves the single byte "M".
  size_t padding = 0;
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++padding;
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

#ifdef _WIN32
std::string Probe(const std::string& name) { return std::string(LUU_TEST_BIN) + "/" + name + ".exe"; }

std::FILE* OpenFile(const std::string& path, const char* mode) {
  std::wstring widePath, wideMode;
  if (!standalone_host::ToWide(path, widePath) || !standalone_host::ToWide(mode, wideMode)) return nullptr;
  return ::_wfopen(widePath.c_str(), wideMode.c_str());
}

// An unreadable file and an empty one both give "".
std::string ReadFile(const std::string& path) {
  std::string content;
  std::FILE* in = OpenFile(path, "rb");
  if (!in) return content;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) content.append(buffer, n);
  std::fclose(in);
  return content;
}

void WriteFile(const std::string& path, const std::string& content) {
  std::FILE* out = OpenFile(path, "wb");
  if (!out) return;
  std::fwrite(content.data(), 1, content.size(), out);
  std::fclose(out);
}
#else
std::string Probe(const std::string& name) { return std::string(LUU_TEST_BIN) + "/" + name; }

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

// Reads until the end instead of asking for the size, which matters for files under /proc that
// report a size of 0.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}
#endif

std::filesystem::path FsPath(const std::string& path) { return std::filesystem::u8path(path); }

std::string TestOutputDirectory() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "no-test";
  // A '/' would make nested folders; "Sizes/Box.Reads/0" becomes "Sizes.Box.Reads.0".
  std::replace(name.begin(), name.end(), '/', '.');
  const std::string directory = std::string(LUU_TEST_OUTPUT) + "/" + name;
  // Emptied once per process: each test runs in its own, so this run's files are the only ones.
  static std::string emptied;
  // Later calls in the same test find the name unchanged and keep the files already written.
  if (emptied != directory) {
    std::error_code ignored;
    std::filesystem::remove_all(FsPath(directory), ignored);
    emptied = directory;
  }
  std::error_code failed;
  std::filesystem::create_directories(FsPath(directory), failed);
  return directory;
}

}  // namespace luutest
