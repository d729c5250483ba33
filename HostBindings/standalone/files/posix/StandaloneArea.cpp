// The temporary area's directories and lock on POSIX systems: directories opened from their
// parent's descriptor without following a link, owner-only, and flock on the area directory.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/StandaloneInternal.h"

namespace standalone_host {

namespace {

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace

bool MakePrivateDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::string partial;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    partial = path.substr(0, slash);
    if (!partial.empty()) {
      // A linked parent (a home or cache directory under a link) is followed; the
      // directory asked for itself must be a real one.
      bool last = slash >= path.size() || path.find_first_not_of('/', slash) == std::string::npos;
      struct stat info;
      if ((last ? lstat(partial.c_str(), &info) : stat(partial.c_str(), &info)) != 0) {
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
      } else if (!S_ISDIR(info.st_mode)) {
        return false;
      }
    }
    start = slash + 1;
  }
  return true;
}

bool MakeParents(const std::string& path) {
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string partial = path.substr(0, slash);
    if (!partial.empty() && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    start = slash + 1;
  }
  return true;
}

bool OpenParentDirectory(const std::string& path, AreaHandle& fd) {
  fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd >= 0;
}

void CloseAreaHandle(AreaHandle fd) {
  if (fd >= 0) ::close(fd);
}

bool OpenPrivateDirectoryAt(AreaHandle parentFd, const std::string& name, bool create, const std::string& shownPath,
                            AreaHandle& fd) {
  fd = -1;
  if (create && ::mkdirat(parentFd, name.c_str(), 0700) != 0 && errno != EEXIST) {
    SetTemporaryAreaError("cannot make the directory " + Quoted(shownPath));
    return false;
  }
  fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat info;
    bool link = ::fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
    SetTemporaryAreaError(link ? Quoted(shownPath) + " is a symbolic link, not a directory"
                          : error == ENOTDIR || error == ELOOP ? Quoted(shownPath) + " is not a directory"
                                                               : "cannot open the directory " + Quoted(shownPath));
    return false;
  }
  struct stat info;
  const char* fault = nullptr;
  if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode))
    fault = " is not a directory";
  else if (info.st_uid != ::geteuid())
    fault = " belongs to another user";
  else if ((info.st_mode & 0077) != 0 && ::fchmod(fd, info.st_mode & 07700) != 0)
    fault = " cannot be made owner-only";
  if (fault) {
    SetTemporaryAreaError(Quoted(shownPath) + fault);
    ::close(fd);
    fd = -1;
    return false;
  }
  return true;
}

bool IsOwnDirectoryAt(const std::string& parent, const std::string& name) {
  int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return false;
  int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  ::close(parentFd);
  if (fd < 0) return false;
  struct stat info;
  bool own = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
  ::close(fd);
  return own;
}

bool AreaIdentity(AreaHandle fd, std::string& key) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return false;
  key = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  return true;
}

bool OpenAreaLock(AreaHandle area, const std::string&, AreaHandle& lock) {
  // The lock is on the area directory itself: it was just checked, and the area holds nothing
  // but what the system writes there.
  lock = area;
  return true;
}

LockAttempt TryAreaLock(AreaHandle lock) {
  // flock's locks belong to the open directory, so another thread's hold (its own descriptor)
  // excludes this one as another process's does.
  for (;;) {
    if (::flock(lock, LOCK_EX | LOCK_NB) == 0) return LockAttempt::Taken;
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? LockAttempt::Busy : LockAttempt::Failed;
  }
}

void ReleaseAreaLock(AreaHandle lock) {
  if (lock >= 0) ::close(lock);  // the lock goes with the descriptor
}

}  // namespace standalone_host
