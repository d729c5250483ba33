// Directory walks by file descriptor: every step opens the next directory
// relative to the last with O_NOFOLLOW, so a symbolic link is only ever an
// entry, never a way out, even when it appears while the walk runs.
#include "PLMFileCrawlUtilities.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// Appends, in order, each entry under the directory open at `fd`, then the entries below it.
bool ListBelow(int fd, const std::string& prefix, VOKListValVOKUnicodeString& list) {
  std::vector<std::string> names;
  if (!ReadNames(fd, names)) return false;
  bool ok = true;
  for (const std::string& name : names) {
    std::string relative = prefix.empty() ? name : prefix + VOK_PATH_SEPARATOR + name;
    list.Append(VOKUnicodeString(relative.c_str()));
    // Only a real directory is entered; a link to one fails O_NOFOLLOW and stays an entry.
    Descriptor child(::openat(fd, name.c_str(), kDirectoryFlags));
    if (child.Get() < 0) {
      if (errno != ENOTDIR && errno != ELOOP && errno != ENOENT) ok = false;
      continue;
    }
    if (!ListBelow(child.Get(), relative, list)) ok = false;
  }
  return ok;
}

// Removes everything in the directory open at `fd`.
bool EmptyBelow(int fd) {
  std::vector<std::string> names;
  if (!ReadNames(fd, names)) return false;
  bool ok = true;
  for (const std::string& name : names) {
    // Anything but a directory (a link to one included) goes with a plain unlink.
    if (::unlinkat(fd, name.c_str(), 0) == 0 || errno == ENOENT) continue;
    if (errno != EISDIR && errno != EPERM) {
      ok = false;
      continue;
    }
    Descriptor child(::openat(fd, name.c_str(), kDirectoryFlags));
    if (child.Get() < 0) {
      // Replaced by something else since: try it as an entry once more.
      if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) ok = false;
      continue;
    }
    if (!EmptyBelow(child.Get())) ok = false;
    if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) ok = false;
  }
  return ok;
}

}  // namespace

HRESULT PLMFileCrawlUtilities::getAllFilesAndDirectories(const VOKUnicodeString& directory,
                                                         VOKListValVOKUnicodeString& list) {
  if (directory.IsEmpty()) return E_FAIL;
  try {
    Descriptor root(::open(directory.ConvertToChar(), kDirectoryFlags));
    if (root.Get() < 0) return E_FAIL;
    return ListBelow(root.Get(), "", list) ? S_OK : E_FAIL;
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
