// The temporary area's directories and lock on Windows: each directory opened, or made, from its
// parent's handle without following a reparse point (a symbolic link or a junction), checked to
// belong to the user, and given an owner-only access list; the lock is a byte-range lock on a file
// of the area.
#include <string>

#include "common/StandaloneInternal.h"
#include "common/windows/StandaloneWindows.h"
#include "files/windows/DirectoryHandles.h"

namespace standalone_host {

namespace {

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// An area handle as the system's handle, and back.
HANDLE Native(AreaHandle handle) { return reinterpret_cast<HANDLE>(handle); }
AreaHandle Area(HANDLE handle) { return reinterpret_cast<AreaHandle>(handle); }

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool IsDirectoryPath(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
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
    if (!ToLongPath(partial, wide)) return false;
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
    if (!ToLongPath(path.substr(0, end), wide)) return false;
    while (end < path.size() && IsSeparator(path[end])) ++end;
    ::CreateDirectoryW(wide.c_str(), nullptr);
  }
  return path.size() <= root || IsDirectoryPath(wide);
}

bool OpenParentDirectory(const std::string& path, AreaHandle& fd) {
  fd = kNoAreaHandle;
  std::wstring wide;
  if (!ToLongPath(path.empty() ? "." : path, wide)) return false;
  // The parent of what is opened from it, relative to this handle.
  UniqueHandle handle(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES | FILE_TRAVERSE, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!handle || !::GetFileInformationByHandle(handle.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return false;
  fd = Area(handle.release());
  return true;
}

void CloseAreaHandle(AreaHandle fd) {
  if (fd != 0 && fd != kNoAreaHandle) ::CloseHandle(Native(fd));
}

namespace {

// What a directory of the area is opened with: to read and set its access list (when the user may),
// its attributes, and to be the parent of the entries opened from it.
constexpr DWORD kAreaDirectoryRights = READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | FILE_TRAVERSE;

// The directory `name` of the directory open at `parent`, opened (made owner-only when missing and
// `create`) from that handle, never through a reparse point. Gives ERROR_SUCCESS or the system's
// error.
DWORD OpenDirectoryEntry(HANDLE parent, const std::string& name, bool create, UniqueHandle& handle) {
  OwnerOnlySecurity security(true);
  if (create && !security.Attributes()) return ::GetLastError() ? ::GetLastError() : ERROR_ACCESS_DENIED;
  const ULONG disposition = create ? FILE_OPEN_IF : FILE_OPEN;
  PSECURITY_DESCRIPTOR descriptor = create ? security.Attributes()->lpSecurityDescriptor : nullptr;
  DWORD error = CreateEntry(parent, name, kAreaDirectoryRights | WRITE_DAC, kShareAll, disposition, FILE_DIRECTORY_FILE,
                            descriptor, handle);
  if (error == ERROR_ACCESS_DENIED)  // another user's: no right to change its access list
    error = CreateEntry(parent, name, kAreaDirectoryRights, kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE, nullptr, handle);
  return error;
}

}  // namespace

bool OpenPrivateDirectoryAt(AreaHandle parentFd, const std::string& name, bool create, const std::string& shownPath,
                            AreaHandle& fd) {
  fd = kNoAreaHandle;
  UniqueHandle handle;
  const DWORD error = OpenDirectoryEntry(Native(parentFd), name, create, handle);
  if (error != ERROR_SUCCESS) {
    SetErrnoFrom(error);  // the reason a caller may give
    // Whatever stands there, as itself: a link or a file is named as such.
    UniqueHandle entry;
    HandleFacts facts;
    const bool known = OpenEntry(Native(parentFd), name, FILE_READ_ATTRIBUTES, false, entry) == EntryOpen::Opened &&
                       Describe(entry.get(), facts);
    SetTemporaryAreaError(known && facts.IsLink()         ? Quoted(shownPath) + " is a symbolic link, not a directory"
                          : known && !facts.IsDirectory() ? Quoted(shownPath) + " is not a directory"
                          : create && !known              ? "cannot make the directory " + Quoted(shownPath)
                                                          : "cannot open the directory " + Quoted(shownPath));
    if (known && !facts.IsDirectory() && !facts.IsLink()) SetErrnoFrom(ERROR_DIRECTORY);
    return false;
  }
  HandleFacts facts;
  bool ownerOnly = false;
  const char* fault = nullptr;
  if (!Describe(handle.get(), facts))
    fault = " cannot be read";
  else if (facts.IsLink())
    fault = " is a symbolic link, not a directory";
  else if (!facts.IsDirectory()) {
    fault = " is not a directory";
    SetErrnoFrom(ERROR_DIRECTORY);  // the reason a caller may give, as where a file stands in the way elsewhere
  } else if (!OwnedByUser(handle.get(), ownerOnly))
    fault = " belongs to another user";
  else if (!ownerOnly && !SetOwnerOnly(handle.get(), true))
    fault = " cannot be made owner-only";
  if (fault) {
    SetTemporaryAreaError(Quoted(shownPath) + fault);
    return false;
  }
  fd = Area(handle.release());
  return true;
}

bool IsOwnDirectoryAt(const std::string& parent, const std::string& name) {
  AreaHandle parentHandle = kNoAreaHandle;
  if (!OpenParentDirectory(parent, parentHandle)) return false;
  UniqueHandle parentOwner(Native(parentHandle));
  UniqueHandle handle;
  HandleFacts facts;
  bool ownerOnly = false;
  return CreateEntry(parentOwner.get(), name, kAreaDirectoryRights, kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE, nullptr,
                     handle) == ERROR_SUCCESS &&
         Describe(handle.get(), facts) && facts.IsDirectory() && OwnedByUser(handle.get(), ownerOnly);
}

bool AreaIdentity(AreaHandle fd, std::string& key) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(Native(fd), &info)) return false;
  key = std::to_string(info.dwVolumeSerialNumber) + ":" +
        std::to_string((static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
  return true;
}

// A directory's handle cannot be locked: the lock is a byte-range lock on the area's file
// "area.lock", made owner-only from the area's handle (so that no one else can make it first) and
// opened without delete sharing (so that no one removes it, or the area, while a run holds it).
// Byte-range locks are the system's, across sessions, and belong to the handle: another thread's
// handle is excluded as another process's is, and a process that ends, however it ends, lets go.
namespace {

const char kLockFile[] = "area.lock";
constexpr DWORD kLockRights = FILE_READ_DATA | FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL | WRITE_DAC;

}  // namespace

bool OpenAreaLock(AreaHandle area, const std::string& shown, AreaHandle& lock) {
  lock = kNoAreaHandle;
  UniqueHandle directory(Native(area));
  const std::string path = shown + kAreaSeparator + kLockFile;
  OwnerOnlySecurity security(false);
  UniqueHandle file;
  HandleFacts facts;
  bool ownerOnly = false;
  const char* fault = nullptr;
  const DWORD opened =
      security.Attributes()
          ? CreateEntry(directory.get(), kLockFile, kLockRights, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN_IF,
                        FILE_NON_DIRECTORY_FILE, security.Attributes()->lpSecurityDescriptor, file)
          : ERROR_ACCESS_DENIED;
  if (opened == ERROR_DIRECTORY)
    fault = " is not a file";
  else if (opened != ERROR_SUCCESS)
    fault = nullptr;  // named below as the lock that cannot be had
  else if (!Describe(file.get(), facts) || facts.IsLink() || facts.IsDirectory())
    fault = " is not a file";
  else if (!OwnedByUser(file.get(), ownerOnly))
    fault = " belongs to another user";
  else if (!ownerOnly && !SetOwnerOnly(file.get(), false))
    fault = " cannot be made owner-only";
  if (opened == ERROR_SUCCESS && !fault) {
    lock = Area(file.release());
    return true;
  }
  SetTemporaryAreaError(fault ? Quoted(path) + fault : "cannot lock the temporary area " + Quoted(shown));
  return false;
}

LockAttempt TryAreaLock(AreaHandle lock) {
  OVERLAPPED at{};
  if (::LockFileEx(Native(lock), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
    return LockAttempt::Taken;
  const DWORD error = ::GetLastError();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockAttempt::Busy : LockAttempt::Failed;
}

void ReleaseAreaLock(AreaHandle lock) {
  if (lock == 0 || lock == kNoAreaHandle) return;
  ::CloseHandle(Native(lock));  // the lock goes with the handle
}

}  // namespace standalone_host
