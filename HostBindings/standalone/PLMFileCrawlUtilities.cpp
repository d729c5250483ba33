// Directory walks by file descriptor: every step opens the next directory
// relative to the last with O_NOFOLLOW, so a symbolic link is only ever an
// entry, never a way out, even when it appears while the walk runs. The walks
// keep their path in memory, not on the stack, and hold one directory open.
#include "PLMFileCrawlUtilities.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

class Descriptor {
 public:
  explicit Descriptor(int fd) : _fd(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (_fd >= 0) ::close(_fd);
  }
  int Get() const { return _fd; }
  void Reset(int fd) {
    if (_fd >= 0) ::close(_fd);
    _fd = fd;
  }

 private:
  int _fd;
};

// The names in the directory open at `fd` (not "." or ".."), sorted; `fd` stays open.
bool ReadNames(int fd, std::vector<std::string>& names) {
  names.clear();
  int own = ::dup(fd);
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

bool SameDirectory(int fd, const struct stat& expected) {
  struct stat info;
  return ::fstat(fd, &info) == 0 && info.st_dev == expected.st_dev && info.st_ino == expected.st_ino;
}

// One directory of a walk's current path: its remaining names and its identity. Only the
// deepest directory is open; the walk climbs back through "..", and only into the directory it
// came down from, so depth costs neither descriptors nor stack.
struct Level {
  std::vector<std::string> names;
  size_t next = 0;
  size_t prefixLength = 0;  // length of the relative path of the directory, in the listing
  struct stat identity;
};

// Climbs from the directory open in `current` to its parent, the one `path` holds below it.
bool Climb(Descriptor& current, const std::vector<Level>& path) {
  current.Reset(::openat(current.Get(), "..", kDirectoryFlags));
  return current.Get() >= 0 && SameDirectory(current.Get(), path.back().identity);
}

// Appends, in order, each entry under the directory open at `fd`, then the entries below it.
// A relative name that would reach the platform's path limit is neither listed nor entered:
// the listing is then incomplete and reported so.
bool ListBelow(int fd, size_t rootLength, VOKListValVOKUnicodeString& list) {
  const size_t separatorLength = std::strlen(VOK_PATH_SEPARATOR);
  Descriptor current(::dup(fd));
  if (current.Get() < 0) return false;
  std::vector<Level> path(1);
  if (::fstat(current.Get(), &path[0].identity) != 0 || !ReadNames(current.Get(), path[0].names)) return false;
  std::string relative;
  bool ok = true;
  while (!path.empty()) {
    Level& level = path.back();
    if (level.next == level.names.size()) {
      path.pop_back();
      if (path.empty()) break;
      if (!Climb(current, path)) return false;
      continue;
    }
    const std::string& name = level.names[level.next++];
    relative.resize(level.prefixLength);
    if (!relative.empty()) relative += VOK_PATH_SEPARATOR;
    relative += name;
    if (rootLength + separatorLength + relative.size() >= PATH_MAX) {
      ok = false;
      continue;
    }
    list.Append(VOKUnicodeString(relative.c_str(), static_cast<int>(relative.size())));
    // Only a real directory is entered; a link to one fails O_NOFOLLOW and stays an entry.
    int child = ::openat(current.Get(), name.c_str(), kDirectoryFlags);
    if (child < 0) {
      if (errno != ENOTDIR && errno != ELOOP && errno != ENOENT) ok = false;
      continue;
    }
    current.Reset(child);
    Level below;
    below.prefixLength = relative.size();
    if (::fstat(current.Get(), &below.identity) != 0) return false;
    if (!ReadNames(current.Get(), below.names)) ok = false;
    path.push_back(std::move(below));
  }
  return ok;
}

// Removes everything in the directory open at `fd`.
bool EmptyBelow(int fd) {
  Descriptor current(::dup(fd));
  if (current.Get() < 0) return false;
  std::vector<Level> path(1);
  if (::fstat(current.Get(), &path[0].identity) != 0 || !ReadNames(current.Get(), path[0].names)) return false;
  bool ok = true;
  while (!path.empty()) {
    Level& level = path.back();
    if (level.next == level.names.size()) {
      path.pop_back();
      if (path.empty()) break;
      if (!Climb(current, path)) return false;
      const std::string& emptied = path.back().names[path.back().next - 1];
      if (::unlinkat(current.Get(), emptied.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) ok = false;
      continue;
    }
    const std::string& name = level.names[level.next++];
    // Anything but a directory (a link to one included) goes with a plain unlink.
    if (::unlinkat(current.Get(), name.c_str(), 0) == 0 || errno == ENOENT) continue;
    if (errno != EISDIR && errno != EPERM) {
      ok = false;
      continue;
    }
    int child = ::openat(current.Get(), name.c_str(), kDirectoryFlags);
    if (child < 0) {
      // Replaced by something else since: try it as an entry once more.
      if (::unlinkat(current.Get(), name.c_str(), 0) != 0 && errno != ENOENT) ok = false;
      continue;
    }
    current.Reset(child);
    Level below;
    if (::fstat(current.Get(), &below.identity) != 0) return false;
    if (!ReadNames(current.Get(), below.names)) ok = false;
    path.push_back(std::move(below));
  }
  return ok;
}

}  // namespace

HRESULT PLMFileCrawlUtilities::getAllFilesAndDirectories(const VOKUnicodeString& directory,
                                                         VOKListValVOKUnicodeString& list) {
  if (directory.IsEmpty()) return E_FAIL;
  try {
    const char* path = directory.ConvertToChar();
    Descriptor root(::open(path, kDirectoryFlags));
    if (root.Get() < 0) return E_FAIL;
    return ListBelow(root.Get(), std::strlen(path), list) ? S_OK : E_FAIL;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT PLMFileCrawlUtilities::getExtension(const VOKUnicodeString& name, VOKUnicodeString& extension) {
  extension = "";
  std::string text = name.ConvertToChar();
  size_t last = text.find_last_of("/\\");
  size_t start = last == std::string::npos ? 0 : last + 1;
  size_t dot = text.rfind('.');
  if (dot == std::string::npos || dot < start) return S_OK;
  extension = text.substr(dot + 1).c_str();
  return S_OK;
}

HRESULT PLMFileCrawlUtilities::removeDirectoryContent(const VOKUnicodeString& directory) {
  if (directory.IsEmpty()) return E_FAIL;
  try {
    Descriptor root(::open(directory.ConvertToChar(), kDirectoryFlags));
    if (root.Get() < 0) return E_FAIL;
    return EmptyBelow(root.Get()) ? S_OK : E_FAIL;
  } catch (...) {
    return E_FAIL;
  }
}
