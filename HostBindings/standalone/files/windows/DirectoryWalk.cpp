// The open directory of a walk, by handle: every step opens the next directory
// relative to the handle of the last, a reparse point as itself, and climbs back
// by the identity of the directory above (DirectoryHandles.h).
#include <algorithm>

#include "files/DirectoryShared.h"
#include "files/windows/DirectoryHandles.h"

namespace standalone_host {

namespace {

HANDLE Native(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }
std::intptr_t Keep(UniqueHandle& handle) { return reinterpret_cast<std::intptr_t>(handle.release()); }

}  // namespace

// The longest path the system's wide calls take (UTF-16 units; UTF-8 takes at least as many bytes).
const size_t WalkDirectory::kPathLimit = 32767;

WalkDirectory::~WalkDirectory() { Close(); }

void WalkDirectory::Close() {
  UniqueHandle closed(Native(_native));
  _native = -1;
}

bool WalkDirectory::OpenPath(const std::string& path) {
  Close();
  UniqueHandle handle;
  HandleFacts facts;
  if (standalone_host::OpenPath(path, kListRights, handle) != EntryOpen::Opened || !Describe(handle.get(), facts) ||
      !facts.IsDirectory())
    return false;
  _native = Keep(handle);
  return true;
}

bool WalkDirectory::Identify(FileIdentity& identity) const {
  HandleFacts facts;
  if (_native == -1 || !Describe(Native(_native), facts)) return false;
  identity = facts.identity;
  return true;
}

bool WalkDirectory::ReadNames(std::vector<std::string>& names) const {
  names.clear();
  if (_native == -1) return false;
  DirectoryReader reader;
  std::string name;
  int read;
  while ((read = reader.Next(Native(_native), name)) == 1)
    if (name != "." && name != "..") names.push_back(name);
  std::sort(names.begin(), names.end());
  return read == 0;
}

WalkDirectory::Open WalkDirectory::Enter(const std::string& name) {
  UniqueHandle child;
  switch (OpenEntry(Native(_native), name, kListRights, true, child)) {
    case EntryOpen::Opened:
      Close();
      _native = Keep(child);
      return Open::Opened;
    case EntryOpen::Gone:
    case EntryOpen::NotADirectory:
      return Open::NotADirectory;
    default:
      return Open::Failed;
  }
}

bool WalkDirectory::Climb(const FileIdentity& parent, const std::string& name) {
  UniqueHandle up;
  const bool climbed = _native != -1 && OpenParent(Native(_native), parent, name, up);
  Close();
  if (climbed) _native = Keep(up);
  return climbed;
}

WalkDirectory::Remove WalkDirectory::RemoveEntry(const std::string& name) const {
  UniqueHandle entry;
  switch (OpenEntry(Native(_native), name, DELETE | FILE_READ_ATTRIBUTES, false, entry)) {
    case EntryOpen::Opened:
      break;
    case EntryOpen::Gone:
      return Remove::Removed;
    default:
      return Remove::Failed;
  }
  HandleFacts facts;
  if (!Describe(entry.get(), facts)) return Remove::Failed;
  // Anything but a directory (a link to one included) goes as the entry itself.
  if (facts.IsDirectory()) return Remove::IsADirectory;
  return DeleteOpen(entry.get()) ? Remove::Removed : Remove::Failed;
}

bool WalkDirectory::RemoveEmptyDirectory(const std::string& name) const {
  UniqueHandle entry;
  const EntryOpen opened = OpenEntry(Native(_native), name, DELETE | FILE_READ_ATTRIBUTES, false, entry);
  if (opened == EntryOpen::Gone) return true;
  HandleFacts facts;
  return opened == EntryOpen::Opened && Describe(entry.get(), facts) && facts.IsDirectory() && DeleteOpen(entry.get());
}

}  // namespace standalone_host
