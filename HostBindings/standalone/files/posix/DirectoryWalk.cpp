// The open directory of a walk, by file descriptor: every step opens the next
// directory relative to the last with O_NOFOLLOW, and climbs back through "..": the
// directory above is the one the walk came from, and so holds this one, when its
// identity is.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "files/DirectoryShared.h"

namespace standalone_host {

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int Fd(std::intptr_t native) { return static_cast<int>(native); }

}  // namespace

const size_t WalkDirectory::kPathLimit = PATH_MAX;

WalkDirectory::~WalkDirectory() { Close(); }

void WalkDirectory::Close() {
  if (_native >= 0) ::close(Fd(_native));
  _native = -1;
}

bool WalkDirectory::OpenPath(const std::string& path) {
  Close();
  _native = ::open(path.c_str(), kDirectoryFlags);
  return _native >= 0;
}

bool WalkDirectory::Identify(FileIdentity& identity) const {
  struct stat info;
  if (_native < 0 || ::fstat(Fd(_native), &info) != 0) return false;
  identity.volume = static_cast<std::uint64_t>(info.st_dev);
  identity.file = static_cast<std::uint64_t>(info.st_ino);
  return true;
}

bool WalkDirectory::ReadNames(std::vector<std::string>& names) const {
  names.clear();
  int own = _native < 0 ? -1 : ::dup(Fd(_native));
  if (own < 0) return false;
  DIR* dir = ::fdopendir(own);
  if (!dir) {
    ::close(own);
    return false;
  }
  ::rewinddir(dir);
  bool ok = true;
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (!entry) {
      ok = errno == 0;
      break;
    }
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return ok;
}

WalkDirectory::Open WalkDirectory::Enter(const std::string& name) {
  // Only a real directory is entered; a link to one fails O_NOFOLLOW and stays an entry.
  int child = ::openat(Fd(_native), name.c_str(), kDirectoryFlags);
  if (child < 0) return errno == ENOTDIR || errno == ELOOP || errno == ENOENT ? Open::NotADirectory : Open::Failed;
  Close();
  _native = child;
  return Open::Opened;
}

bool WalkDirectory::Climb(const FileIdentity& parent, const std::string&) {
  int up = _native < 0 ? -1 : ::openat(Fd(_native), "..", kDirectoryFlags);
  Close();
  _native = up;
  FileIdentity identity;
  return Identify(identity) && identity == parent;
}

WalkDirectory::Remove WalkDirectory::RemoveEntry(const std::string& name) const {
  // Anything but a directory (a link to one included) goes with a plain unlink.
  if (::unlinkat(Fd(_native), name.c_str(), 0) == 0 || errno == ENOENT) return Remove::Removed;
  return errno == EISDIR || errno == EPERM ? Remove::IsADirectory : Remove::Failed;
}

bool WalkDirectory::RemoveEmptyDirectory(const std::string& name) const {
  return ::unlinkat(Fd(_native), name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

WalkDirectory::Copy WalkDirectory::CopyFileTo(const std::string& name, const WalkDirectory& target) const {
  // Not following a link, and not waiting on a pipe: what is opened is then told by its type.
  const int in = ::openat(Fd(_native), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (in < 0) return errno == ELOOP ? Copy::NotAFile : Copy::Failed;
  struct stat info;
  const bool described = ::fstat(in, &info) == 0;
  if (!described || !S_ISREG(info.st_mode)) {
    const int error = errno;
    ::close(in);
    if (!described) {
      errno = error;
      return Copy::Failed;
    }
    if (S_ISDIR(info.st_mode)) return Copy::IsADirectory;
    errno = EINVAL;
    return Copy::NotAFile;
  }
  const int out =
      ::openat(Fd(target._native), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    errno = error;
    return Copy::Failed;
  }
  bool ok = ::fchmod(out, 0600) == 0;
  static const size_t kBlock = 256 * 1024;
  std::unique_ptr<char[]> block(ok ? new (std::nothrow) char[kBlock] : nullptr);
  if (!block) ok = false;
  int error = ok ? 0 : errno ? errno : ENOMEM;
  while (ok) {
    const ssize_t n = ::read(in, block.get(), kBlock);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      error = errno;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(out, block.get() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        error = w < 0 ? errno : EIO;
      } else {
        done += w;
      }
    }
  }
  ::close(in);
  if (::close(out) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok) return Copy::Copied;
  ::unlinkat(Fd(target._native), name.c_str(), 0);  // no half file
  errno = error;
  return Copy::Failed;
}

bool WalkDirectory::MakeDirectory(const std::string& name) const {
  return ::mkdirat(Fd(_native), name.c_str(), 0700) == 0;
}

}  // namespace standalone_host
