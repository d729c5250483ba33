// The catalogue's file system needs on POSIX systems: the walk opens each
// folder from its parent's descriptor without following a link, and reads the
// state of an entry from there too, so that an entry replaced by a link while
// the walk runs is met as the link.
#include "../CatalogueFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace catalogue {
namespace files {

namespace {

// The time is in nanoseconds: 2 s and 5 ns give 2000000005. Device and inode together tell a file
// that was swapped for another at the same path, even when size and time agree.
FileState StateOf(const struct stat& info) {
  FileState state;
  state.size = static_cast<long long>(info.st_size);
  state.modified = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
  state.fileId = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  return state;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// Begin sets the root and its counters, then Folder recurses from the opened root. Folder returns
// false only when a stop was asked for. Whatever can't be read or exceeds a limit goes to
// Incomplete and the walk still returns true; the update relies on those reports to keep the
// entries of folders it did not see whole.
class Walker {
 public:
  Walker(const WalkLimits& limits, const WalkEvents& events, std::vector<FoundFile>& files)
      : _limits(limits), _events(events), _files(files) {}

  // Walks the open folder `fd` (taken over) at `path`, `depth` levels below the named one.
  bool Folder(int fd, const std::string& path, int depth) {
    struct stat self;
    if (fstat(fd, &self) != 0) {
      Incomplete(path, "cannot read the folder " + Quoted(path) + ": " + std::strerror(errno));
      close(fd);
      return true;
    }
    // Each folder once, whatever reaches it (a mount seen twice, a folder named twice).
    if (!_seen.insert(std::make_pair(self.st_dev, self.st_ino)).second) {
      close(fd);
      return true;
    }
    // From here the stream owns `fd` and closes it on every return. Only when fdopendir fails is
    // the descriptor still ours to close.
    std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
    if (!dir) {
      Incomplete(path, "cannot read the folder " + Quoted(path) + ": " + std::strerror(errno));
      close(fd);
      return true;
    }
    std::vector<std::string> folders;
    for (;;) {
      if (_events.stopped && _events.stopped()) return false;
      // readdir returns null both at the end and on a failure; only an errno cleared beforehand
      // tells the two apart.
      errno = 0;
      struct dirent* entry = readdir(dir.get());
      if (!entry) {
        if (errno != 0) Incomplete(path, "cannot read the folder " + Quoted(path) + ": " + std::strerror(errno));
        break;
      }
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat info;
      // A link is reported as itself here, so it is neither a folder nor a regular file below and
      // is passed over.
      if (fstatat(dirfd(dir.get()), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
      const std::string child = path + (path.back() == '/' ? "" : "/") + name;
      if (S_ISDIR(info.st_mode)) {
        folders.push_back(name);
      } else if (S_ISREG(info.st_mode) && IsPartFileName(name)) {
        // Tested before adding, so with a limit of 2 the third part file ends the walk and two are
        // kept. `_start` leaves out what earlier roots put in the same vector. The report names
        // the root, not this folder, because anything under the root may now be missing.
        if (_files.size() - _start >= _limits.maxFiles) {
          if (!_full)
            Incomplete(_root, "more than " + std::to_string(_limits.maxFiles) + " part files under " + Quoted(_root) +
                                  ": the rest are left out");
          _full = true;
          return true;
        }
        _files.push_back(FoundFile{child, StateOf(info)});
        if (_events.found) _events.found(_files.size() - _start);
      }
    }
    // Subfolders after the listing: one listing open per level.
    for (const std::string& name : folders) {
      const std::string child = path + (path.back() == '/' ? "" : "/") + name;
      // The root has depth 0: with a limit of 3, folders at depth 3 are still read and their
      // subfolders are each reported. Naming the child keeps the listing of its parent counted as
      // whole.
      if (depth + 1 > _limits.maxDepth) {
        Incomplete(child, "the folder " + Quoted(child) + " is more than " + std::to_string(_limits.maxDepth) +
                              " folders deep: it is left out");
        continue;
      }
      // Opened by name from the parent's descriptor, which is why the parent's stream must stay
      // open until its subfolders are done.
      int sub = openat(dirfd(dir.get()), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        // A link put in its place meanwhile is no folder of the walk.
        if (errno != ELOOP && errno != ENOTDIR && errno != ENOENT)
          Incomplete(child, "cannot read the folder " + Quoted(child) + ": " + std::strerror(errno));
        continue;
      }
      // Counts over the whole tree of the root, without the root itself. Folder has not taken over
      // `sub` yet, so it is closed here.
      if (++_folders > _limits.maxFolders) {
        close(sub);
        Incomplete(_root, "more than " + std::to_string(_limits.maxFolders) + " folders under " + Quoted(_root) +
                              ": the rest are left out");
        _full = true;
        return true;
      }
      // `_full` ends the remaining loops at every level above, yet with true, since a limit is not
      // a stop.
      if (!Folder(sub, child, depth + 1)) return false;
      if (_full) return true;
    }
    return true;
  }

  void Begin(const std::string& root) {
    _root = root;
    _start = _files.size();
    _folders = 0;
    _full = false;
  }

 private:
  void Incomplete(const std::string& folder, const std::string& line) {
    if (_events.incomplete) _events.incomplete(folder, line);
  }

  const WalkLimits& _limits;
  const WalkEvents& _events;
  std::vector<FoundFile>& _files;
  std::set<std::pair<dev_t, ino_t>> _seen;
  std::string _root;
  size_t _start = 0;
  size_t _folders = 0;
  bool _full = false;
};

}  // namespace

bool IsSeparator(char c) { return c == '/'; }

// Dots are resolved by text alone, without looking at links. A trailing separator survives, which
// is why AbsolutePath strips it afterwards.
std::string FullPath(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::u8path(path), error);
  if (error) return path;
  return absolute.lexically_normal().u8string();
}

// Follows a link, in keeping with how Walk opens the root.
bool IsFolder(const std::string& path, std::string& reason) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    reason = "not a folder";
    return false;
  }
  return true;
}

// Appends to `files`. Each call has its own Walker, so limits and the folders already seen start
// afresh, and a file reached from two roots can appear twice; the update sorts and removes such
// repeats.
bool Walk(const std::string& root, const WalkLimits& limits, const WalkEvents& events, std::vector<FoundFile>& files) {
  Walker walker(limits, events, files);
  walker.Begin(root);
  // The named folder may be reached through a link: it is the user's own choice.
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (events.incomplete)
      events.incomplete(root, "cannot read the folder " + Quoted(root) + ": " + std::strerror(errno));
    return true;
  }
  return walker.Folder(fd, root, 0);
}

// On failure `state` is left as it was and `reason` is set.
bool Look(const std::string& path, FileState& state, std::string& reason) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  state = StateOf(info);
  return true;
}

bool Digest(const std::string& path, std::string& digest, FileState& state, std::string& reason) {
  // Never waits on a pipe or a device put at the path: only a regular file is read.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  struct stat before, after;
  // Both states come from the open descriptor, so they describe the very file that is read, even
  // if the path is given to another meanwhile.
  bool ok = fstat(fd, &before) == 0;
  if (ok && !S_ISREG(before.st_mode)) {
    close(fd);
    reason = "not a regular file";
    return false;
  }
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  ok = ok && context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
  std::vector<unsigned char> buffer(1 << 16);
  while (ok) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    // A read interrupted by a signal has failed at nothing; it is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reason = std::strerror(errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    ok = EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(n)) == 1;
  }
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  ok = ok && EVP_DigestFinal_ex(context.get(), sum, &length) == 1 && fstat(fd, &after) == 0;
  close(fd);
  if (!ok) {
    if (reason.empty()) reason = "the digest could not be computed";
    return false;
  }
  static const char kDigits[] = "0123456789abcdef";
  digest.clear();
  // Two digits a byte, high half first: 0xA7 becomes "a7", so a SHA-256 digest has 64 characters.
  for (unsigned int i = 0; i < length; ++i) {
    digest += kDigits[sum[i] >> 4];
    digest += kDigits[sum[i] & 15];
  }
  // Set before the comparison, so `digest` and `state` are filled even when the file changed and
  // false is returned; callers must go by the result.
  state = StateOf(before);
  FileState later = StateOf(after);
  if (later.size != state.size || later.modified != state.modified) {
    reason = "the file changed while it was read";
    return false;
  }
  return true;
}

bool PrepareIndexFile(const std::string& path, bool create, IndexFile& found, std::string& reason) {
  struct stat info;
  // lstat looks at the entry itself, so a link is refused whatever it points to.
  if (lstat(path.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode)) {
      reason = "it is a symbolic link";
      return false;
    }
    if (!S_ISREG(info.st_mode)) {
      reason = "it is not a regular file";
      return false;
    }
    found = info.st_size == 0 ? IndexFile::kEmpty : IndexFile::kFile;
    return true;
  }
  // Only a name that does not exist goes on to be created; any other error, such as a folder that
  // can't be searched, ends here.
  if (errno != ENOENT) {
    reason = std::strerror(errno);
    return false;
  }
  if (!create) {
    found = IndexFile::kMissing;
    return true;
  }
  // Owner-only whatever the creation mask; SQLite gives its journal the same mode.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // O_EXCL makes this fail if something took the name after the lstat above, so kMade always means
  // a file created by this call.
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  const bool ok = fchmod(fd, 0600) == 0;
  // Saved at once, as close and unlink may overwrite errno.
  const int error = errno;
  close(fd);
  if (!ok) {
    // Without this, the next call would find the leftover and report it as kEmpty.
    unlink(path.c_str());
    reason = std::strerror(error);
    return false;
  }
  found = IndexFile::kMade;
  return true;
}

}  // namespace files
}  // namespace catalogue
