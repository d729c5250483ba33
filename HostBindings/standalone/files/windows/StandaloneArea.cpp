// The temporary area's directories and lock on Windows: each directory opened without following
// a reparse point (a symbolic link or a junction), checked to be where its parent says and to
// belong to the user, and given an owner-only access list; the lock is a named mutex.
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "common/StandaloneInternal.h"
#include "common/windows/StandaloneWindows.h"

namespace standalone_host {

namespace {

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The directory itself, never what a reparse point there leads to: with the rights to read and
// set its access list when the user has them, else with those to read its attributes.
HANDLE OpenDirectoryItself(const std::wstring& path) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle = ::CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED)
    handle = ::CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags,
                           nullptr);
  return handle;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return a.size() < 0x7fffffff && b.size() < 0x7fffffff &&
         ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
             CSTR_EQUAL;
}

bool IsDirectoryPath(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The opened object `handle` is `expected` (the path its parent's handle gives, and the name):
// nothing was swapped in on the way.
bool IsAt(HANDLE handle, const std::wstring& expected) {
  std::wstring final;
  return FinalPath(handle, final) && SamePath(final, expected);
}

}  // namespace

bool MakePrivateDirectories(const std::string& path) {
  if (path.empty()) return false;
  const size_t root = RootOf(path).size();
  size_t end = root;
  while (end < path.size()) {
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string partial = path.substr(0, end);
    while (end < path.size() && IsSeparator(path[end])) ++end;
    if (partial.size() <= root) continue;
    std::wstring wide;
    if (!ToWide(partial, wide)) return false;
    // A parent that is a reparse point (a home or cache directory under a link) is followed; the
    // directory asked for itself must be a real one.
    const bool last = end >= path.size();
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      OwnerOnlySecurity security(true);
      if (!security.Attributes()) return false;
      if (!::CreateDirectoryW(wide.c_str(), security.Attributes()) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
      if (!IsDirectoryPath(wide)) return false;
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
               (last && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
      return false;
    }
  }
  return true;
}

bool MakeParents(const std::string& path) {
  // Whatever cannot be made on the way (a drive, a share) is judged by the end: the whole path
  // must then be a directory.
  const size_t root = RootOf(path).size();
  size_t end = root;
  std::wstring wide;
  while (end < path.size()) {
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (!ToWide(path.substr(0, end), wide)) return false;
    while (end < path.size() && IsSeparator(path[end])) ++end;
    ::CreateDirectoryW(wide.c_str(), nullptr);
  }
  return path.size() <= root || IsDirectoryPath(wide);
}

bool OpenParentDirectory(const std::string& path, AreaHandle& fd) {
  fd = INVALID_HANDLE_VALUE;
  std::wstring wide;
  if (!ToWide(path.empty() ? "." : path, wide)) return false;
  UniqueHandle handle(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!handle || !::GetFileInformationByHandle(handle.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return false;
  fd = handle.release();
  return true;
}

void CloseAreaHandle(AreaHandle fd) {
  if (fd != nullptr && fd != INVALID_HANDLE_VALUE) ::CloseHandle(fd);
}

bool OpenPrivateDirectoryAt(AreaHandle parentFd, const std::string& name, bool create, const std::string& shownPath,
                            AreaHandle& fd) {
  fd = INVALID_HANDLE_VALUE;
  // The directory is named from where its parent's handle is, so that a parent swapped meanwhile
  // is seen (IsAt below).
  std::wstring parent, wideName;
  if (!FinalPath(parentFd, parent) || !ToWide(name, wideName) || wideName.empty()) {
    SetTemporaryAreaError("cannot open the directory " + Quoted(shownPath));
    return false;
  }
  if (parent.back() != L'\\') parent += L'\\';
  const std::wstring path = parent + wideName;
  if (create) {
    OwnerOnlySecurity security(true);
    if (!security.Attributes() ||
        (!::CreateDirectoryW(path.c_str(), security.Attributes()) && ::GetLastError() != ERROR_ALREADY_EXISTS)) {
      SetErrnoFrom(::GetLastError());  // the reason a caller may give
      SetTemporaryAreaError("cannot make the directory " + Quoted(shownPath));
      return false;
    }
  }
  UniqueHandle handle(OpenDirectoryItself(path));
  BY_HANDLE_FILE_INFORMATION info;
  if (!handle || !::GetFileInformationByHandle(handle.get(), &info)) {
    SetErrnoFrom(::GetLastError());
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    const bool known = attributes != INVALID_FILE_ATTRIBUTES;
    SetTemporaryAreaError(known && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
                              ? Quoted(shownPath) + " is a symbolic link, not a directory"
                          : known && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0
                              ? Quoted(shownPath) + " is not a directory"
                              : "cannot open the directory " + Quoted(shownPath));
    return false;
  }
  bool ownerOnly = false;
  const char* fault = nullptr;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    fault = " is a symbolic link, not a directory";
  else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    fault = " is not a directory";
    SetErrnoFrom(ERROR_DIRECTORY);  // the reason a caller may give, as where a file stands in the way elsewhere
  } else if (!IsAt(handle.get(), path))
    fault = " is not where its parent directory is";
  else if (!OwnedByUser(handle.get(), ownerOnly))
    fault = " belongs to another user";
  else if (!ownerOnly && !SetOwnerOnly(handle.get(), true))
    fault = " cannot be made owner-only";
  if (fault) {
    SetTemporaryAreaError(Quoted(shownPath) + fault);
    return false;
  }
  fd = handle.release();
  return true;
}

bool IsOwnDirectoryAt(const std::string& parent, const std::string& name) {
  AreaHandle parentHandle = INVALID_HANDLE_VALUE;
  if (!OpenParentDirectory(parent, parentHandle)) return false;
  UniqueHandle parentOwner(parentHandle);
  std::wstring path, wideName;
  if (!FinalPath(parentHandle, path) || !ToWide(name, wideName) || wideName.empty()) return false;
  if (path.back() != L'\\') path += L'\\';
  path += wideName;
  UniqueHandle handle(OpenDirectoryItself(path));
  BY_HANDLE_FILE_INFORMATION info;
  bool ownerOnly = false;
  return handle && ::GetFileInformationByHandle(handle.get(), &info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
             FILE_ATTRIBUTE_DIRECTORY &&
         IsAt(handle.get(), path) && OwnedByUser(handle.get(), ownerOnly);
}

bool AreaIdentity(AreaHandle fd, std::string& key) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(fd, &info)) return false;
  key = std::to_string(info.dwVolumeSerialNumber) + ":" +
        std::to_string((static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
  return true;
}

// A directory's handle cannot be locked, and a file kept open in the area for its byte-range lock
// would be one more entry there. The lock is therefore a named mutex, the platform's lock between
// processes: one per area directory (named by its identity, whatever path reached it), in the
// session's namespace, made owner-only and refused when someone else made it. A mutex belongs
// to the thread that took it, while a hold here is the process's and may be given up by another
// thread: a thread of the hold's own takes it, keeps it until told, and gives it up. When the
// process ends, however it ends, the mutex is abandoned and the next waiter takes it.
namespace {

struct MutexHold {
  UniqueHandle mutex;
  UniqueHandle release;  // set: the keeper gives the mutex up
  std::thread keeper;
};

}  // namespace

bool TakeAreaLock(AreaHandle area, const std::string& shown, AreaHandle& held) {
  held = INVALID_HANDLE_VALUE;
  std::string key;
  const bool identified = AreaIdentity(area, key);
  CloseAreaHandle(area);
  try {
    auto hold = std::make_unique<MutexHold>();
    std::wstring name = L"Local\\luutilities-area-";
    for (char c : key) name += c == ':' ? L'-' : static_cast<wchar_t>(c);
    OwnerOnlySecurity security(false);
    if (identified && security.Attributes())
      hold->mutex.reset(::CreateMutexW(security.Attributes(), FALSE, name.c_str()));
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const bool ours = hold->mutex &&
                      ::GetSecurityInfo(hold->mutex.get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                        nullptr, nullptr, nullptr, &descriptor) == ERROR_SUCCESS &&
                      owner && UserSid() && ::EqualSid(owner, UserSid());
    ::LocalFree(descriptor);
    if (ours) hold->release.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (ours && hold->release) {
      std::promise<bool> taken;
      std::future<bool> result = taken.get_future();
      HANDLE mutex = hold->mutex.get(), release = hold->release.get();
      hold->keeper = std::thread([mutex, release, taken = std::move(taken)]() mutable {
        const DWORD waited = ::WaitForSingleObject(mutex, INFINITE);
        const bool owned = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        taken.set_value(owned);
        if (!owned) return;
        ::WaitForSingleObject(release, INFINITE);
        ::ReleaseMutex(mutex);
      });
      if (result.get()) {
        held = hold.release();
        return true;
      }
      hold->keeper.join();
    }
  } catch (const std::exception&) {
    // no thread or no memory: not locked
  }
  SetTemporaryAreaError("cannot lock the temporary area " + Quoted(shown));
  return false;
}

void ReleaseAreaLock(AreaHandle held) {
  if (held == nullptr || held == INVALID_HANDLE_VALUE) return;
  std::unique_ptr<MutexHold> hold(static_cast<MutexHold*>(held));
  ::SetEvent(hold->release.get());
  if (hold->keeper.joinable()) hold->keeper.join();
}

bool MakeOwnerOnly(const std::string& path) {
  std::wstring wide;
  if (!ToWide(path, wide)) return false;
  UniqueHandle handle(::CreateFileW(wide.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  bool ownerOnly = false;
  if (!handle || !::GetFileInformationByHandle(handle.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !OwnedByUser(handle.get(), ownerOnly))
    return false;
  return ownerOnly || SetOwnerOnly(handle.get(), (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
}

}  // namespace standalone_host
