/*
 * Opens, reads and closes directory listings over POSIX descriptors, and describes or deletes
 * entries either by path or relative to an open listing. A listing pairs a DIR stream with a
 * shared chain of the directory identities above it: opening a child from a listing adds a link,
 * and reopening the parent drops one. The calls give 0 on success and -1 on failure. The listing
 * an open call hands out must go back through VOKCloseDirectory, which frees both the stream and
 * the chain.
 */
#include "VOKDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "files/DirectoryShared.h"

namespace {

// The identity of a directory a listing was opened from, and of the one above that: what a
// listing may climb back to through "..".
struct Ancestor {
  dev_t device;
  ino_t inode;
  std::shared_ptr<const Ancestor> up;
};

}  // namespace

struct VOKDirectoryListing {
  DIR* dir = nullptr;
  std::shared_ptr<const Ancestor> parent;  // null for a listing opened by path
};

namespace {

// O_NOFOLLOW covers the last component only: a path that ends in a symbolic link fails to open,
// while links earlier in the path are still followed.
const int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

using standalone_host::IsSingleEntryName;

// Plainly releasing the last reference would run one nested destructor per level, which a very
// deep chain could turn into a stack overflow, so the chain is handed over whole.
void DropAncestors(std::shared_ptr<const Ancestor> chain) { standalone_host::DropChain(std::move(chain)); }

// Owns `fd` from the call on: it is closed on failure and belongs to the DIR stream on success. A
// negative `fd` is accepted, so callers can pass the result of an open straight in.
int ListingFromDescriptor(int fd, VOKDirectory* handle, std::shared_ptr<const Ancestor> parent = nullptr) {
  if (fd < 0) {
    DropAncestors(std::move(parent));
    return -1;
  }
  VOKDirectoryListing* listing = new (std::nothrow) VOKDirectoryListing;
  if (!listing) {
    ::close(fd);
    DropAncestors(std::move(parent));
    return -1;
  }
  listing->dir = ::fdopendir(fd);
  if (!listing->dir) {
    ::close(fd);
    delete listing;
    DropAncestors(std::move(parent));
    return -1;
  }
  listing->parent = std::move(parent);
  *handle = listing;
  return 0;
}

void FillInfo(const struct stat& st, VOKFileInfo* info) {
  info->mode = static_cast<unsigned short>(st.st_mode & 0xFFFF);
  info->size = static_cast<long long>(st.st_size);
  info->modified = static_cast<long long>(st.st_mtime);
}

// Gives -1 for a null listing too, so callers need a single test before they use the descriptor.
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
  // readdir returns null both at the end and on an error, and leaves errno alone at the end;
  // without this reset an old errno would read as a failure.
  errno = 0;
  struct dirent* found = ::readdir(handle->dir);
  if (!found) {
    if (errno != 0) return -1;
    *endOfDirectory = 1;
    return 0;
  }
  size_t length = std::strlen(found->d_name);
  // The name and its terminating null must both fit. The stream has already moved on, so the next
  // call reads the entry after the refused one.
  if (length >= sizeof(entry->name)) return -1;
  std::memcpy(entry->name, found->d_name, length + 1);
  return 0;
}

// The handle is freed even when closedir fails, so it must not be used or closed again after
// either result.
int VOKCloseDirectory(VOKDirectory handle) {
  if (!handle) return -1;
  int result = handle->dir ? ::closedir(handle->dir) : 0;
  DropAncestors(std::move(handle->parent));
  delete handle;
  return result == 0 ? 0 : -1;
}

int VOKGetFileInfo(const char* path, VOKFileInfo* info) {
  if (!path || !*path || !info) return -1;
  struct stat st;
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
  struct stat st;
  if (::fstat(parentFd, &st) != 0) return -1;
  std::shared_ptr<const Ancestor> ancestor;
  try {
    // Opening b from a, then c from b, gives c the chain b, a. Climbing from c yields b with the
    // chain a, and a itself, opened by path, has nothing to climb to.
    ancestor = std::make_shared<const Ancestor>(Ancestor{st.st_dev, st.st_ino, parent->parent});
  } catch (...) {
    return -1;
  }
  return ListingFromDescriptor(::openat(parentFd, name, kOpenFlags), handle, std::move(ancestor));
}

int VOKOpenParentDirectory(VOKDirectory child, VOKDirectory* handle) {
  if (!handle) return -1;
  *handle = nullptr;
  int childFd = ListingDescriptor(child);
  if (childFd < 0 || !child->parent) return -1;
  int fd = ::openat(childFd, "..", kOpenFlags);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_dev != child->parent->device || st.st_ino != child->parent->inode) {
    ::close(fd);  // moved away since: ".." is another directory now
    return -1;
  }
  return ListingFromDescriptor(fd, handle, child->parent->up);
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
  // Without AT_REMOVEDIR the call removes the name itself, so a symbolic link goes and its target
  // stays.
  return ::unlinkat(parentFd, name, 0) == 0 ? 0 : -1;
}

int VOKDeleteDirectoryAt(VOKDirectory parent, const char* name) {
  int parentFd = ListingDescriptor(parent);
  if (parentFd < 0 || !IsSingleEntryName(name)) return -1;
  return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 ? 0 : -1;
}
