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
#include <memory>
#include <mutex>

#include "common/windows/StandaloneWindows.h"
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "StandaloneHost.h"
#include "common/OpenCascadeLeakSuppressions.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace luutest {

#ifdef _WIN32
namespace {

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
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) std::abort();
  std::string base = Utf8(std::wstring(buffer, length));
  for (char& c : base)
    if (c == '\\') c = '/';
  if (base.empty() || base.back() != '/') base += '/';
  // A name no other process or TempDir takes: made with CreateDirectoryW, which fails when it exists.
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string path = base + "luutest-" + std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(serial++) + "-" + std::to_string(::GetTickCount64() % 100000);
    if (::CreateDirectoryW(Wide(path).c_str(), nullptr)) {
      _path = path;
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  std::abort();
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::u8path(_path), ignored);
}
#else
TempDir::TempDir() {
  std::string base = std::filesystem::temp_directory_path().string() + "/luutest-XXXXXX";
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
  _liveAtStart = VOKStandalone::LiveObjectCount();
}

void HostTest::TearDown() {
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), _liveAtStart) << "host objects left alive by the test";
}

#ifdef _WIN32
// Standard output (descriptor 1) goes to a file while the capture lives, in binary mode whatever
// mode it had: the capture holds the bytes the program wrote, with nothing the runtime adds.
StdoutCapture::StdoutCapture() : _active(true) {
  std::fflush(stdout);
  _capture = std::make_unique<TempDir>();
  const int fd =
      _wopen(Wide(*_capture / "stdout").c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  _saved = _dup(1);
  if (fd < 0 || _saved < 0 || _dup2(fd, 1) != 0) std::abort();
  _close(fd);
  _setmode(1, _O_BINARY);
}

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
  if (!_active) return "";
  _active = false;
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}
#endif

StdoutCapture::~StdoutCapture() {
  if (_active) Take();
}

#ifdef _WIN32
namespace {

// Environment names on Windows are the same whatever their letter case.
struct NameLess {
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
  for (const wchar_t* e = block; *e; e += std::wcslen(e) + 1) {
    std::string entry;
    if (!standalone_host::ToUtf8(e, entry)) continue;
    // Names may begin with '=' (the current directory of each drive).
    size_t equal = entry.find('=', 1);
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
  for (const std::string& name : unset) environment.erase(name);
  for (const auto& entry : set) environment[entry.first] = entry.second;
  std::vector<std::string> entries;
  for (const auto& entry : environment) entries.push_back(entry.first + "=" + entry.second);
  return entries;
}

#ifdef _WIN32
namespace {

// The started children that have not been waited for, by process id.
std::mutex childrenLock;
std::map<int, HANDLE> children;

// `argument` as the C runtime's parser reads it back: quoted when empty or holding blanks or
// quotes, with the backslashes before a quote (and before the closing one) doubled.
std::wstring QuoteArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    for (; i < argument.size() && argument[i] == L'\\'; ++i) ++backslashes;
    if (i == argument.size()) {
      quoted.append(backslashes * 2, L'\\');
      break;
    }
    if (argument[i] == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    quoted += argument[i];
  }
  quoted += L'"';
  return quoted;
}

// One of a child's standard streams, as a handle it inherits ("/dev/null" is the null device).
standalone_host::UniqueHandle OpenStream(const ChildStream& stream) {
  const int access = stream.flags & (_O_RDONLY | _O_WRONLY | _O_RDWR);
  DWORD rights = 0;
  if (access == _O_RDONLY || access == _O_RDWR) rights |= GENERIC_READ;
  if (access == _O_WRONLY || access == _O_RDWR) rights |= (stream.flags & _O_APPEND) ? FILE_APPEND_DATA : GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  if ((stream.flags & _O_CREAT) && (stream.flags & _O_EXCL))
    disposition = CREATE_NEW;
  else if ((stream.flags & _O_CREAT) && (stream.flags & _O_TRUNC))
    disposition = CREATE_ALWAYS;
  else if (stream.flags & _O_CREAT)
    disposition = OPEN_ALWAYS;
  else if (stream.flags & _O_TRUNC)
    disposition = TRUNCATE_EXISTING;
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const std::wstring path = stream.path == "/dev/null" ? L"NUL" : Wide(stream.path);
  return standalone_host::UniqueHandle(::CreateFileW(path.c_str(), rights | SYNCHRONIZE,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                                                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

// Only the three standard handles reach the child (an inherited handle list): `closed` has
// nothing to do there.
int StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, const ChildStream (&streams)[3], int /*closed*/) {
  std::wstring application, commandLine, block;
  if (!standalone_host::ToWide(program, application)) return -1;
  commandLine = QuoteArgument(application);
  for (const std::string& argument : arguments) {
    std::wstring wide;
    if (!standalone_host::ToWide(argument, wide)) return -1;
    commandLine += L' ' + QuoteArgument(wide);
  }
  for (const std::string& entry : environment) {
    std::wstring wide;
    if (!standalone_host::ToWide(entry, wide) || wide.empty()) return -1;
    block += wide;
    block += L'\0';
  }
  block += L'\0';
  if (environment.empty()) block += L'\0';

  standalone_host::UniqueHandle handles[3];
  HANDLE list[3];
  for (int fd = 0; fd < 3; ++fd) {
    handles[fd] = OpenStream(streams[fd]);
    if (!handles[fd]) return -1;
    list[fd] = handles[fd].get();
  }
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributes(size);
  auto* attributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  if (!::InitializeProcThreadAttributeList(attributeList, 1, 0, &size)) return -1;
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = list[0];
  startup.StartupInfo.hStdOutput = list[1];
  startup.StartupInfo.hStdError = list[2];
  startup.lpAttributeList = attributeList;
  PROCESS_INFORMATION process{};
  BOOL started = ::UpdateProcThreadAttribute(attributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list, sizeof list,
                                             nullptr, nullptr);
  if (started)
    started = ::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                               CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, block.data(), nullptr,
                               &startup.StartupInfo, &process);
  ::DeleteProcThreadAttributeList(attributeList);
  if (!started) return -1;
  ::CloseHandle(process.hThread);
  std::lock_guard<std::mutex> guard(childrenLock);
  children[static_cast<int>(process.dwProcessId)] = process.hProcess;
  return static_cast<int>(process.dwProcessId);
}

// The exit code as the child gave it (an unhandled exception's code, such as 0xC0000005, too).
int WaitForProgram(int pid) {
  HANDLE process = nullptr;
  {
    std::lock_guard<std::mutex> guard(childrenLock);
    auto found = children.find(pid);
    if (found == children.end()) return -1;
    process = found->second;
    children.erase(found);
  }
  standalone_host::UniqueHandle owned(process);
  DWORD code = 0;
  if (::WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 || !::GetExitCodeProcess(process, &code)) return -1;
  return static_cast<int>(code);
}
#else
int StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, const ChildStream (&streams)[3], int closed) {
  std::vector<std::string> words{program}, entries = environment;
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv, envp;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  for (std::string& e : entries) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, streams[fd].path.c_str(), streams[fd].flags, 0600);
  if (closed >= 0) posix_spawn_file_actions_addclose(&actions, closed);
  pid_t pid;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int WaitForProgram(int pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
  const std::string terminal = ptsname(master);
  const int pid = StartProgram(
      program, arguments, environment,
      {{"/dev/null", O_RDONLY}, {outPath, O_WRONLY | O_CREAT | O_TRUNC}, {terminal, O_RDWR | O_NOCTTY}}, master);
  std::string shown;
  if (pid > 0) {
    // Until the program's end closes the terminal's last descriptor (EIO).
    char buffer[4096];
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
  std::string out(text.size() / 4 * 3 + 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return "<invalid>";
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
  std::replace(name.begin(), name.end(), '/', '.');
  const std::string directory = std::string(LUU_TEST_OUTPUT) + "/" + name;
  // Emptied once per process: each test runs in its own, so this run's files are the only ones.
  static std::string emptied;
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
