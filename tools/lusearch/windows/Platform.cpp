// lusearch's needs of the operating system on Windows: UTF-16 at every call of
// the system, standard streams in binary mode, owner-only new files and
// directories, and the program started again as a child process (process/ChildProcess.h).
#include "../Platform.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
#include <sddl.h>
#include <shellapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "common/windows/StandaloneWindows.h"
#include "process/ChildProcess.h"

namespace lusearch {
namespace platform {

namespace {

using standalone_host::ErrorText;
using standalone_host::ToLongPath;
using standalone_host::ToUtf8;
using standalone_host::ToWide;
using standalone_host::UniqueHandle;

// A name that cannot cross to the system (not UTF-8, or holding a NUL).
const char kBadName[] = "the name is not valid UTF-8";

// A security descriptor that gives the current user, alone, full control (nothing inherited).
class OwnerOnly {
 public:
  OwnerOnly() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    UniqueHandle owned(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) return;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
    if (!::GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) return;
    wchar_t* sid = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &sid)) return;
    std::wstring text = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
    ::LocalFree(sid);
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &_descriptor, nullptr))
      _descriptor = nullptr;
  }
  ~OwnerOnly() {
    if (_descriptor) ::LocalFree(_descriptor);
  }
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;

  /** Attributes for a new file or directory; null when the descriptor could not be made. */
  SECURITY_ATTRIBUTES* Attributes() {
    if (!_descriptor) return nullptr;
    _attributes = {sizeof _attributes, _descriptor, FALSE};
    return &_attributes;
  }

 private:
  PSECURITY_DESCRIPTOR _descriptor = nullptr;
  SECURITY_ATTRIBUTES _attributes{};
};

bool WriteAll(HANDLE file, const std::string& content) {
  size_t written = 0;
  while (written < content.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size() - written, 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(file, content.data() + written, chunk, &n, nullptr)) return false;
    if (n == 0) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    written += n;
  }
  return true;
}

// Renames `from` onto `to`, replacing what stands there (a link itself, not what it points at).
// An older read-only file is replaced too, as a rename replaces a file of any mode elsewhere.
bool MoveOnto(const std::wstring& from, const std::wstring& to) {
  const DWORD flags = MOVEFILE_REPLACE_EXISTING;
  if (::MoveFileExW(from.c_str(), to.c_str(), flags)) return true;
  const DWORD cause = ::GetLastError();
  const DWORD attributes = ::GetFileAttributesW(to.c_str());  // of a link itself
  const DWORD other = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  if (cause != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
      !(attributes & FILE_ATTRIBUTE_READONLY) || (attributes & other) ||
      !::SetFileAttributesW(to.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    ::SetLastError(cause);
    return false;
  }
  if (::MoveFileExW(from.c_str(), to.c_str(), flags)) return true;
  const DWORD again = ::GetLastError();
  ::SetFileAttributesW(to.c_str(), attributes);
  ::SetLastError(again);
  return false;
}

// The length of the root of a path in the long form ("\\?\C:\", "\\?\UNC\server\share\"), which is
// never made; 0 for a path in no form it knows.
size_t LongRootLength(const std::wstring& path) {
  if (path.compare(0, 4, L"\\\\?\\") != 0) return 0;
  const int components = path.compare(4, 4, L"UNC\\") == 0 ? 3 : 1;  // UNC, the server and the share; or C:
  size_t at = 4;
  for (int k = 0; k < components; ++k) {
    at = path.find(L'\\', at);
    if (at == std::wstring::npos) return path.size();
    ++at;
  }
  return at;
}

}  // namespace

bool EndsDirectoryPart(char c) { return c == '/' || c == '\\' || c == ':'; }

std::vector<std::string> Arguments(int argc, char** argv) {
  // Bytes as they are: "\n" stays "\n", and a Ctrl-Z in the data ends nothing.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // The arguments as typed, in UTF-8 (argv holds them in the code page, which may lose letters).
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  bool whole = wide != nullptr && count == argc;
  for (int i = 0; whole && i < count; ++i) {
    std::string text;
    whole = ToUtf8(wide[i], text);
    arguments.push_back(text);
  }
  if (wide) ::LocalFree(wide);
  if (!whole) arguments.assign(argv, argv + argc);
  return arguments;
}

bool SetEnvironment(const char* name, const char* value) {
  // Both the runtime's copy (getenv) and the process's own (for the programs it starts).
  std::wstring wideName, wideValue;
  return ToWide(name, wideName) && ToWide(value, wideValue) && _putenv_s(name, value) == 0 &&
         ::SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str());
}

bool StartAgain(char** argv) {
  std::wstring program(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameW(nullptr, &program[0], static_cast<DWORD>(program.size()));
    if (length == 0) return false;
    if (length < program.size()) {
      program.resize(length);
      break;
    }
    if (program.size() >= 32768) return false;
    program.resize(program.size() * 2);
  }
  // The same arguments as this program read them (Arguments), quoted again for the new one, with
  // the same standard streams and the current environment.
  std::vector<std::string> arguments = Arguments(__argc, argv);
  standalone_host::ChildProcess::Options options;
  if (arguments.empty() || !ToUtf8(program, options.program)) return false;
  options.arguments.assign(arguments.begin() + 1, arguments.end());
  options.streams.assign(3, standalone_host::ChildProcess::Stream::Inherit());
  standalone_host::ChildProcess again;
  std::string reason;
  if (!again.Start(options, reason)) return false;
  standalone_host::ChildProcess::Ending ending;
  while (!again.Wait(standalone_host::ChildProcess::Clock::now() + std::chrono::hours(24), ending)) {
  }
  // Its exit code as it is, an exception's among them.
  std::_Exit(ending.exited || !ending.crash.empty() ? static_cast<int>(ending.exitStatus) : 1);
}

std::FILE* MoveStandardOutputAside() {
  const int saved = _dup(_fileno(stdout));
  if (saved < 0) return nullptr;  // no standard output to save: writes fail and are reported
  // Not handed on to the programs this one starts.
  const intptr_t handle = _get_osfhandle(saved);
  if (handle != -1) ::SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
  std::FILE* out = _fdopen(saved, "wb");
  if (!out) {
    _close(saved);
    return nullptr;
  }
  if (_dup2(_fileno(stderr), _fileno(stdout)) < 0) {
    std::fclose(out);
    return nullptr;
  }
  return out;
}

void WriteStandardError(const char* text, size_t size) {
  if (_write(_fileno(stderr), text, static_cast<unsigned>(size)) < 0) {
    // nothing more can be said
  }
}

namespace {

std::atomic<bool>* s_stopFlag = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (s_stopFlag->exchange(true)) return FALSE;  // the second one: the default, the program ends
  // The system ends the program once this returns from a close: the command gets the time it may
  // have (five seconds in all) to end its step; ending sooner ends the wait with the program.
  if (event == CTRL_CLOSE_EVENT) ::Sleep(4500);
  return TRUE;
}

}  // namespace

void StopOnInterrupt(std::atomic<bool>* flag) {
  s_stopFlag = flag;
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool StandardErrorIsTerminal() {
  // A console (the null device is a character device too, but has no console mode).
  HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_CHAR &&
         ::GetConsoleMode(handle, &mode);
}

bool TemporaryDirectory(std::string& directory, std::string& variable, std::string& value, std::string& reason) {
  // The first of the variables the system consults that is set names the directory.
  variable = "TMP";
  value.clear();
  for (const wchar_t* name : {L"TMP", L"TEMP", L"USERPROFILE"}) {
    DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) continue;
    std::wstring wide(size, L'\0');
    size = ::GetEnvironmentVariableW(name, &wide[0], size);
    wide.resize(size);
    ToUtf8(name, variable);
    ToUtf8(wide, value);
    break;
  }
  wchar_t buffer[MAX_PATH + 2];
  const DWORD length = ::GetTempPathW(MAX_PATH + 2, buffer);
  if (length == 0 || length > MAX_PATH + 1) {
    reason = ErrorText(length == 0 ? ::GetLastError() : ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  std::wstring wide(buffer, length);
  while (wide.size() > 3 && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    reason = ErrorText(::GetLastError());
    return false;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    reason = ErrorText(ERROR_DIRECTORY);
    return false;
  }
  if (!ToUtf8(wide, directory)) {
    reason = kBadName;
    return false;
  }
  return true;
}

bool MakePrivateDirectory(const std::string& under, const std::string& prefix, std::string& made, std::string& reason) {
  OwnerOnly owner;
  SECURITY_ATTRIBUTES* attributes = owner.Attributes();
  if (!attributes) {
    reason = ErrorText(::GetLastError());
    return false;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    static std::random_device device;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%08x%08x", device(), device());
    const std::string name = under + "\\" + prefix + suffix;
    std::wstring wide;
    if (!ToLongPath(name, wide)) {
      reason = kBadName;
      return false;
    }
    // Fails when anything stands at the name: a directory of its own is always new.
    if (::CreateDirectoryW(wide.c_str(), attributes)) {
      made = name;
      return true;
    }
    const DWORD cause = ::GetLastError();
    if (cause != ERROR_ALREADY_EXISTS) {
      reason = ErrorText(cause);
      return false;
    }
  }
  reason = ErrorText(ERROR_ALREADY_EXISTS);
  return false;
}

InputKind CheckInputFile(const std::string& path, std::string& reason) {
  std::wstring wide;
  if (!ToLongPath(path, wide)) {
    reason = kBadName;
    return InputKind::kUnreadable;
  }
  // Opened for reading, as the derivation will read it; a directory opens too, so that it is told
  // as one.
  UniqueHandle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!file || (::GetFileType(file.get()) == FILE_TYPE_DISK && !::GetFileInformationByHandle(file.get(), &info))) {
    // In the words of the other systems ("No such file or directory"): a name that no file can
    // have (a control character in it, say) names no file.
    DWORD cause = ::GetLastError();
    if (cause == ERROR_INVALID_NAME || cause == ERROR_BAD_PATHNAME) cause = ERROR_FILE_NOT_FOUND;
    standalone_host::SetErrnoFrom(cause);
    reason = std::strerror(errno);
    return InputKind::kUnreadable;
  }
  if (::GetFileType(file.get()) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return InputKind::kNotRegular;
  return InputKind::kReadableFile;
}

bool MakeDirectories(const std::string& path, std::string& reason) {
  std::wstring wide;
  if (!ToLongPath(path, wide)) {
    reason = kBadName;
    return false;
  }
  const size_t root = LongRootLength(wide);
  while (wide.size() > root && wide.back() == L'\\') wide.pop_back();
  // Up from the path to the first directory that stands, then down again, making each one.
  std::vector<size_t> missing;  // the ends of the directories to make, the deepest first
  for (size_t end = wide.size();;) {
    const std::wstring at = wide.substr(0, end);
    const DWORD attributes = ::GetFileAttributesW(at.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if (attributes & FILE_ATTRIBUTE_DIRECTORY) break;
      reason = ErrorText(ERROR_ALREADY_EXISTS);  // a file stands in the way
      return false;
    }
    const DWORD cause = ::GetLastError();
    if (end <= root) {
      // Nothing of the path stands, its root included: a drive that is not there is named so.
      const bool drive = root == 7 && wide[5] == L':';
      const std::wstring letter = drive ? wide.substr(4, 2) + L"\\" : std::wstring();
      reason = ErrorText(drive && ::GetDriveTypeW(letter.c_str()) == DRIVE_NO_ROOT_DIR ? ERROR_INVALID_DRIVE : cause);
      return false;
    }
    if (cause != ERROR_FILE_NOT_FOUND && cause != ERROR_PATH_NOT_FOUND) {
      reason = ErrorText(cause);
      return false;
    }
    missing.push_back(end);
    const size_t slash = wide.rfind(L'\\', end - 1);
    end = slash == std::wstring::npos || slash < root ? root : slash;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    const std::wstring at = wide.substr(0, *it);
    if (!::CreateDirectoryW(at.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      reason = ErrorText(::GetLastError());
      return false;
    }
  }
  return true;
}

bool ReplaceWithNewFile(const std::string& path, const std::string& content,
                        const std::function<std::string()>& freshName, std::string& reason) {
  std::wstring target;
  if (!ToLongPath(path, target)) {
    reason = kBadName;
    return false;
  }
  OwnerOnly owner;
  SECURITY_ATTRIBUTES* attributes = owner.Attributes();
  if (!attributes) {
    reason = ErrorText(::GetLastError());
    return false;
  }
  std::wstring temporary;
  UniqueHandle file;
  for (int attempt = 0; attempt < 100 && !file; ++attempt) {
    if (!ToLongPath(freshName(), temporary)) {
      reason = kBadName;
      return false;
    }
    // A new file, never one (or a link) that stands at the name already.
    file.reset(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, attributes, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file && ::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  if (!file) {
    reason = ErrorText(::GetLastError());
    return false;
  }
  // Not forced to the disk: the query makes it again.
  bool written = WriteAll(file.get(), content);
  DWORD writeError = ::GetLastError();
  if (!::CloseHandle(file.release()) && written) {
    written = false;
    writeError = ::GetLastError();
  }
  // Replaces what stands at the name (a link itself, not what it points at).
  if (written && !MoveOnto(temporary, target)) {
    written = false;
    writeError = ::GetLastError();
  }
  if (!written) {
    ::DeleteFileW(temporary.c_str());
    reason = ErrorText(writeError);
    return false;
  }
  return true;
}

bool RandomBytes(unsigned char* bytes, size_t size) {
  while (size > 0) {
    const ULONG chunk = size > (1u << 30) ? (1u << 30) : static_cast<ULONG>(size);
    if (::BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return false;
    bytes += chunk;
    size -= chunk;
  }
  return true;
}

namespace {

std::function<void()>* s_onStop = nullptr;
LONG s_stopRequests = 0;

// Runs on a thread the system starts for the event. Closing the console ends the process once
// the handler returns: it waits (within the system's few seconds) while the program ends itself.
BOOL WINAPI StopHandler(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (::InterlockedIncrement(&s_stopRequests) == 1) {
        (*s_onStop)();
      } else if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        ::ExitProcess(1);
      }
      if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) ::Sleep(4000);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

bool CatchStopRequests(std::function<void()> onStop) {
  s_onStop = new std::function<void()>(std::move(onStop));
  return ::SetConsoleCtrlHandler(StopHandler, TRUE) != 0;
}

bool OpenAddress(const std::string& url, std::string& reason) {
  std::wstring wide;
  if (!ToWide(url, wide)) {
    reason = kBadName;
    return false;
  }
  // Only our own http address is ever handed over: the shell opens it in the default browser.
  const INT_PTR result =
      reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) {
    reason = "the shell could not open it (code " + std::to_string(static_cast<long long>(result)) + ")";
    return false;
  }
  return true;
}

}  // namespace platform
}  // namespace lusearch
