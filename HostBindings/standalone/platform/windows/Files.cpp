// The portable calls on files on Windows: UTF-16 paths in their long form,
// handles checked for their type, owner-only access lists, MoveFileExW for the
// atomic replace.
#include <algorithm>
#include <atomic>
#include <cerrno>

#include "common/windows/StandaloneWindows.h"
#include "platform/Platform.h"

namespace standalone_host {
namespace platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE Native(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

}  // namespace

bool RegularFile::Open(const char* path) {
  Close();
  std::wstring wide;
  if (!path || !ToLongPath(path, wide)) return false;
  // A directory does not open without FILE_FLAG_BACKUP_SEMANTICS; a pipe or a device is refused by
  // its type on the handle, so that what is checked is what is read.
  UniqueHandle file(
      ::CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!file || ::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  _size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  _native = reinterpret_cast<std::intptr_t>(file.release());
  return true;
}

long long RegularFile::Read(char* data, size_t length) {
  DWORD read = 0;
  if (!::ReadFile(Native(_native), data, static_cast<DWORD>(std::min<size_t>(length, 1u << 30)), &read, nullptr))
    return -1;
  return static_cast<long long>(read);
}

long long RegularFile::ReadAt(char* data, size_t length, std::uint64_t offset, int& error) const {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  if (!::ReadFile(Native(_native), data, static_cast<DWORD>(std::min<size_t>(length, 1u << 30)), &read, &at)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_HANDLE_EOF) return 0;
    error = static_cast<int>(code);
    return -1;
  }
  return static_cast<long long>(read);
}

void RegularFile::Close() {
  if (_native != -1) ::CloseHandle(Native(_native));
  _native = -1;
  _size = 0;
}

bool IsRegularFile(const char* path) {
  std::wstring wide;
  if (!path || !ToLongPath(path, wide)) return false;
  UniqueHandle file(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  return file && ::GetFileType(file.get()) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file.get(), &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool RemoveFile(const char* path) {
  std::wstring wide;
  return path && ToLongPath(path, wide) && ::DeleteFileW(wide.c_str());
}

bool MakeFileOwnerOnly(const std::string& path) {
  std::wstring wide;
  if (!ToLongPath(path, wide)) return false;
  UniqueHandle handle(::CreateFileW(wide.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  bool ownerOnly = false;
  if (!handle || !::GetFileInformationByHandle(handle.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !OwnedByUser(handle.get(), ownerOnly))
    return false;
  return ownerOnly || SetOwnerOnly(handle.get(), (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
}

bool IsRedirection(const std::filesystem::path& path, bool& ok) {
  // A symbolic link or a junction is a reparse point, which a status does not tell.
  std::wstring wide;
  ok = ToLongPath(path.u8string(), wide);
  if (!ok) return false;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  ok = attributes != INVALID_FILE_ATTRIBUTES;
  return ok && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
  std::wstring target;
  if (!ToLongPath(path, target)) {
    errno = EINVAL;
    return false;
  }
  // A new file of a name of its own beside the target, owner-only, then put in its place at once.
  static std::atomic<unsigned long> counter{0};
  OwnerOnlySecurity security(false);
  std::wstring name;
  UniqueHandle file;
  DWORD failure = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 100 && !file && security.Attributes(); ++attempt) {
    LARGE_INTEGER tick{};
    ::QueryPerformanceCounter(&tick);
    unsigned long long seed = (static_cast<unsigned long long>(tick.QuadPart) << 20) ^
                              (static_cast<unsigned long long>(::GetCurrentProcessId()) << 8) ^ ++counter;
    static const wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    name = target + L".";
    for (int i = 0; i < 6; ++i, seed /= 62) name += kLetters[seed % 62];
    // Never through a link standing at the new name: CREATE_NEW refuses it, and the reparse
    // point itself is what the flag would open.
    file.reset(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, security.Attributes(), CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    failure = file ? ERROR_SUCCESS : ::GetLastError();
    if (failure != ERROR_FILE_EXISTS && failure != ERROR_ALREADY_EXISTS) break;
  }
  if (!file) {
    SetErrnoFrom(failure);
    return false;
  }
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0 && failure == ERROR_SUCCESS) {
    const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!::WriteFile(file.get(), p, chunk, &written, nullptr) || written == 0) {
      failure = ::GetLastError();
      if (failure == ERROR_SUCCESS) failure = ERROR_WRITE_FAULT;
      break;
    }
    p += written;
    left -= written;
  }
  file.reset();
  // An older file at the path is replaced (the rename of other systems does so; a plain move does not).
  if (failure == ERROR_SUCCESS && !::MoveFileExW(name.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
    failure = ::GetLastError();
  if (failure == ERROR_SUCCESS) return true;
  ::DeleteFileW(name.c_str());
  SetErrnoFrom(failure);
  return false;
}

}  // namespace platform
}  // namespace standalone_host
