/*
 * Lists directories and inspects, joins or deletes paths through POSIX calls, giving 0 on success
 * and -1 on failure. Opening by path or relative to another listing ends in the same helper, which
 * wraps the descriptor in a listing that VOKCloseDirectory must release. The functions ending in
 * At resolve one plain name against an open listing's descriptor, so a walk stays in the directory
 * it opened even if its path is renamed or replaced meanwhile.
 */
#include "VOKDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

struct VOKDirectoryListing {
  DIR* dir = nullptr;
};

namespace {

// O_NOFOLLOW refuses a link only as the last component; parents in a longer path may still be
// links.
const int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Keeps the At functions inside their parent: a slash or ".." would let openat and its relatives
// reach elsewhere.
bool IsSingleEntryName(const char* name) {
  if (!name || !*name) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strchr(name, '/') == nullptr;
}

// Takes over `fd` whatever the outcome: it is closed on failure, and after fdopendir the stream
// owns it. A negative `fd` passes on a failed open.
int ListingFromDescriptor(int fd, VOKDirectory* handle) {
  if (fd < 0) return -1;
  VOKDirectoryListing* listing = new (std::nothrow) VOKDirectoryListing;
  if (!listing) {
    ::close(fd);
    return -1;
  }
  listing->dir = ::fdopendir(fd);
  if (!listing->dir) {
    ::close(fd);
    delete listing;
    return -1;
  }
  *handle = listing;
  return 0;
}

void FillInfo(const struct stat& st, VOKFileInfo* info) {
  info->mode = static_cast<unsigned short>(st.st_mode & 0xFFFF);
  info->size = static_cast<long long>(st.st_size);
  info->modified = static_cast<long long>(st.st_mtime);
}

int ListingDescriptor(VOKDirectory listing) { return listing && listing->dir ? ::dirfd(listing->dir) : -1; }

}  // namespace

int VOKOpenDirectory(const char* path, VOKDirectory* handle) {
  if (!handle) return -1;
  *handle = nullptr;
  if (!path || !*path) return -1;
  return ListingFromDescriptor(::open(path, kOpenFlags), handle);
}

int VOKReadDirectory(VOKDirectory handle, VOKDirectoryEntry* entry, int* endOfDirectory) {
  if (endOfDirectory) *endOfDirectory = 0;
  if (!handle || !handle->dir || !entry || !endOfDirectory) return -1;
  // readdir gives null both at the end and on an error; only errno, cleared beforehand, tells them
  // apart.
  errno = 0;
  struct dirent* found = ::readdir(handle->dir);
  if (!found) {
    if (errno != 0) return -1;
    *endOfDirectory = 1;
    return 0;
  }
  size_t length = std::strlen(found->d_name);
  // A name too long for the entry fails instead of being cut, since a shortened name could match
  // another file. The stream has already moved past it.
  if (length >= sizeof(entry->name)) return -1;
  std::memcpy(entry->name, found->d_name, length + 1);
  return 0;
}

int VOKCloseDirectory(VOKDirectory handle) {
  if (!handle) return -1;
  int result = handle->dir ? ::closedir(handle->dir) : 0;
  // Freed even when closedir fails, so the handle is dead after this call whatever it returns.
  delete handle;
  return result == 0 ? 0 : -1;
}

int VOKMakePath(const char* directory, const char* name, char* out, size_t outSize) {
  if (!out || outSize == 0) return -1;
  out[0] = '\0';
  if (!directory || !name) return -1;
  const size_t dirLength = std::strlen(directory);
  const size_t nameLength = std::strlen(name);
  const char* separator = VOK_PATH_SEPARATOR;
  const size_t separatorLength = std::strlen(separator);
  const bool needSeparator =
      dirLength > 0 && !(dirLength >= separatorLength &&
                         std::memcmp(directory + dirLength - separatorLength, separator, separatorLength) == 0);
  // With a one-character separator, "ab" and "c" total 2 + 1 + 1 = 4, so `outSize` must be at
  // least 5 for the closing NUL. When it is too small, `out` stays an empty string.
  const size_t total = dirLength + (needSeparator ? separatorLength : 0) + nameLength;
  if (total >= outSize) return -1;
  char* p = out;
  std::memcpy(p, directory, dirLength);
  p += dirLength;
  if (needSeparator) {
    std::memcpy(p, separator, separatorLength);
    p += separatorLength;
  }
  std::memcpy(p, name, nameLength);
  p[nameLength] = '\0';
  return 0;
}

int VOKGetFileInfo(const char* path, VOKFileInfo* info) {
  if (!path || !*path || !info) return -1;
  struct stat st;
  // lstat describes a link itself, not its target.
  if (::lstat(path, &st) != 0) return -1;
  FillInfo(st, info);
  return 0;
}

int VOKDeleteFile(const char* path) {
  if (!path || !*path) return -1;
  return ::unlink(path) == 0 ? 0 : -1;
}

int VOKDeleteDirectory(const char* path) {
  if (!path || !*path) return -1;
  return ::rmdir(path) == 0 ? 0 : -1;
}

int VOKOpenDirectoryAt(VOKDirectory parent, const char* name, VOKDirectory* handle) {
  if (!handle) return -1;
  *handle = nullptr;
  int parentFd = ListingDescriptor(parent);
  if (parentFd < 0 || !IsSingleEntryName(name)) return -1;
  return ListingFromDescriptor(::openat(parentFd, name, kOpenFlags), handle);
}

int VOKGetFileInfoAt(VOKDirectory parent, const char* name, VOKFileInfo* info) {
  int parentFd = ListingDescriptor(parent);
  if (parentFd < 0 || !IsSingleEntryName(name) || !info) return -1;
  struct stat st;
  if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  FillInfo(st, info);
  return 0;
}

int VOKDeleteFileAt(VOKDirectory parent, const char* name) {
  int parentFd = ListingDescriptor(parent);
  if (parentFd < 0 || !IsSingleEntryName(name)) return -1;
  return ::unlinkat(parentFd, name, 0) == 0 ? 0 : -1;
}

int VOKDeleteDirectoryAt(VOKDirectory parent, const char* name) {
  int parentFd = ListingDescriptor(parent);
  if (parentFd < 0 || !IsSingleEntryName(name)) return -1;
  // AT_REMOVEDIR makes unlinkat behave as rmdir, so a directory that still has entries is refused.
  return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 ? 0 : -1;
}
