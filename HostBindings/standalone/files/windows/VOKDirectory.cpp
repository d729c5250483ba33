// The directory services on Windows: a listing is a directory handle opened as
// itself (never through a reparse point), its entries are opened relative to
// it, and a reparse point (symbolic link, junction) is reported and deleted as a
// link, never entered (DirectoryHandles.h).
#include "VOKDirectory.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "files/DirectoryShared.h"
#include "files/windows/DirectoryHandles.h"

using standalone_host::DirectoryReader;
using standalone_host::EntryOpen;
using standalone_host::FileIdentity;
using standalone_host::HandleFacts;
using standalone_host::IsSingleEntryName;
using standalone_host::UniqueHandle;

namespace {

// The identity of a directory a listing was opened from, its name in the directory above it, and
// that one: what a listing may climb back to.
struct Ancestor {
  FileIdentity identity;
  std::string name;
  std::shared_ptr<const Ancestor> up;
};

}  // namespace

struct VOKDirectoryListing {
  UniqueHandle handle;
  DirectoryReader reader;
  std::string name;                        // of the directory in its parent
  std::shared_ptr<const Ancestor> parent;  // null for a listing opened by path
};

namespace {

int Listing(UniqueHandle handle, VOKDirectory* out, std::string name = std::string(),
            std::shared_ptr<const Ancestor> parent = nullptr) {
  VOKDirectoryListing* listing = new (std::nothrow) VOKDirectoryListing;
  if (!listing) {
    standalone_host::DropChain(std::move(parent));
    return -1;
  }
  listing->handle = std::move(handle);
  listing->name = std::move(name);
  listing->parent = std::move(parent);
  *out = listing;
  return 0;
}

void FillInfo(const HandleFacts& facts, VOKFileInfo* info) {
  info->mode = facts.Mode();
  info->size = static_cast<long long>(facts.size);
  info->modified = facts.modified;
}

bool InfoOf(HANDLE handle, VOKFileInfo* info) {
  HandleFacts facts;
  if (!standalone_host::Describe(handle, facts)) return false;
  FillInfo(facts, info);
  return true;
}

// Deletes the entry open at `handle` when it is what was asked for: a directory (never a link),
// or anything else.
int DeleteIf(const UniqueHandle& handle, bool directory) {
  HandleFacts facts;
  if (!standalone_host::Describe(handle.get(), facts) || facts.IsDirectory() != directory) return -1;
  return standalone_host::DeleteOpen(handle.get()) ? 0 : -1;
}

HANDLE ListingHandle(VOKDirectory listing) { return listing ? listing->handle.get() : INVALID_HANDLE_VALUE; }

constexpr DWORD kDeleteRights = DELETE | FILE_READ_ATTRIBUTES;

// Deletes the entry `name` of `parent` when it is what was asked for (see DeleteIf).
int DeleteEntryAt(VOKDirectory parent, const char* name, bool directory) {
  if (!parent || !IsSingleEntryName(name)) return -1;
  UniqueHandle opened;
  if (standalone_host::OpenEntry(ListingHandle(parent), name, kDeleteRights, false, opened) != EntryOpen::Opened)
    return -1;
  return DeleteIf(opened, directory);
}

}  // namespace

int VOKOpenDirectory(const char* path, VOKDirectory* handle) {
  if (!handle) return -1;
  *handle = nullptr;
  if (!path || !*path) return -1;
  UniqueHandle opened;
  HandleFacts facts;
  if (standalone_host::OpenPath(path, standalone_host::kListRights, opened) != EntryOpen::Opened ||
      !standalone_host::Describe(opened.get(), facts) || !facts.IsDirectory())
    return -1;
  return Listing(std::move(opened), handle);
}

int VOKReadDirectory(VOKDirectory handle, VOKDirectoryEntry* entry, int* endOfDirectory) {
  if (endOfDirectory) *endOfDirectory = 0;
  if (!handle || !entry || !endOfDirectory) return -1;
  std::string name;
  const int read = handle->reader.Next(handle->handle.get(), name);
  if (read < 0) return -1;
  if (read == 0) {
    *endOfDirectory = 1;
    return 0;
  }
  if (name.size() >= sizeof(entry->name)) return -1;
  std::memcpy(entry->name, name.c_str(), name.size() + 1);
  return 0;
}

int VOKCloseDirectory(VOKDirectory handle) {
  if (!handle) return -1;
  standalone_host::DropChain(std::move(handle->parent));
  delete handle;
  return 0;
}

int VOKGetFileInfo(const char* path, VOKFileInfo* info) {
  if (!path || !*path || !info) return -1;
  UniqueHandle opened;
  if (standalone_host::OpenPath(path, FILE_READ_ATTRIBUTES, opened) != EntryOpen::Opened) return -1;
  return InfoOf(opened.get(), info) ? 0 : -1;
}

int VOKDeleteFile(const char* path) {
  if (!path || !*path) return -1;
  UniqueHandle opened;
  if (standalone_host::OpenPath(path, kDeleteRights, opened) != EntryOpen::Opened) return -1;
  return DeleteIf(opened, false);
}

int VOKDeleteDirectory(const char* path) {
  if (!path || !*path) return -1;
  UniqueHandle opened;
  if (standalone_host::OpenPath(path, kDeleteRights, opened) != EntryOpen::Opened) return -1;
  return DeleteIf(opened, true);
}

int VOKOpenDirectoryAt(VOKDirectory parent, const char* name, VOKDirectory* handle) {
  if (!handle) return -1;
  *handle = nullptr;
  if (!parent || !IsSingleEntryName(name)) return -1;
  HandleFacts facts;
  if (!standalone_host::Describe(parent->handle.get(), facts)) return -1;
  std::shared_ptr<const Ancestor> ancestor;
  try {
    ancestor = std::make_shared<const Ancestor>(Ancestor{facts.identity, parent->name, parent->parent});
    UniqueHandle opened;
    if (standalone_host::OpenEntry(parent->handle.get(), name, standalone_host::kListRights, true, opened) !=
        EntryOpen::Opened) {
      standalone_host::DropChain(std::move(ancestor));
      return -1;
    }
    return Listing(std::move(opened), handle, name, std::move(ancestor));
  } catch (...) {
    standalone_host::DropChain(std::move(ancestor));
    return -1;
  }
}

int VOKOpenParentDirectory(VOKDirectory child, VOKDirectory* handle) {
  if (!handle) return -1;
  *handle = nullptr;
  if (!child || !child->parent) return -1;
  UniqueHandle opened;
  if (!standalone_host::OpenParent(child->handle.get(), child->parent->identity, child->name, opened)) return -1;
  try {
    return Listing(std::move(opened), handle, child->parent->name, child->parent->up);
  } catch (...) {
    return -1;
  }
}

int VOKGetFileInfoAt(VOKDirectory parent, const char* name, VOKFileInfo* info) {
  if (!parent || !IsSingleEntryName(name) || !info) return -1;
  UniqueHandle opened;
  if (standalone_host::OpenEntry(ListingHandle(parent), name, FILE_READ_ATTRIBUTES, false, opened) != EntryOpen::Opened)
    return -1;
  return InfoOf(opened.get(), info) ? 0 : -1;
}

int VOKDeleteFileAt(VOKDirectory parent, const char* name) { return DeleteEntryAt(parent, name, false); }

int VOKDeleteDirectoryAt(VOKDirectory parent, const char* name) { return DeleteEntryAt(parent, name, true); }
