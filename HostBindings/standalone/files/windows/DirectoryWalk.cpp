// The open directory of a walk, by handle: every step opens the next directory
// relative to the handle of the last, a reparse point as itself, and climbs back
// by the identity of the directory above (DirectoryHandles.h).
#include <algorithm>
#include <cerrno>
#include <exception>
#include <vector>

#include "files/DirectoryShared.h"
#include "files/windows/DirectoryHandles.h"

namespace standalone_host {

namespace {

HANDLE Native(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }
// Takes the handle away from its owner: once stored in _native, it is closed by Close or taken
// over by nobody.
std::intptr_t Keep(UniqueHandle& handle) { return reinterpret_cast<std::intptr_t>(handle.release()); }

}  // namespace

// The longest path the system's wide calls take (UTF-16 units; UTF-8 takes at least as many bytes).
const size_t WalkDirectory::kPathLimit = 32767;

WalkDirectory::~WalkDirectory() { Close(); }

void WalkDirectory::Close() {
  // The local owner closes the handle on leaving the scope. The -1 stored next is
  // INVALID_HANDLE_VALUE as an integer, the value the other methods test for.
  UniqueHandle closed(Native(_native));
  _native = -1;
}

// The directory held before is closed first, so after a failure the object holds none. A path that
// names a link is refused, since IsDirectory is false for links.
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
  // A new reader restarts the listing, so the names can be read repeatedly from the same handle.
  DirectoryReader reader;
  std::string name;
  int read;
  while ((read = reader.Next(Native(_native), name)) == 1)
    if (name != "." && name != "..") names.push_back(name);
  std::sort(names.begin(), names.end());
  // After a failed read the result is false, but `names` still holds those read so far and must
  // not be taken as complete.
  return read == 0;
}

WalkDirectory::Open WalkDirectory::Enter(const std::string& name) {
  UniqueHandle child;
  switch (OpenEntry(Native(_native), name, kListRights, true, child)) {
    case EntryOpen::Opened:
      // The child was opened relative to the current handle, which can be closed only now. On the
      // other outcomes the walk stays where it was.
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
  // Closed whether or not the climb worked, and only after OpenParent has used the handle. After a
  // failed climb the object holds no directory and the walk cannot go on from it.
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
      // An entry that vanished in the meantime is as good as removed, so this is no failure.
      return Remove::Removed;
    default:
      SetErrnoFrom(::GetLastError());  // held open without delete sharing, for one
      return Remove::Failed;
  }
  HandleFacts facts;
  // The check and the deletion use one handle, so an entry put under the same name in between is
  // not deleted in its place.
  if (!Describe(entry.get(), facts)) {
    SetErrnoFrom(::GetLastError());
    return Remove::Failed;
  }
  // Anything but a directory (a link to one included) goes as the entry itself.
  if (facts.IsDirectory()) return Remove::IsADirectory;
  if (DeleteOpen(entry.get())) return Remove::Removed;
  SetErrnoFrom(::GetLastError());  // read-only, for one
  return Remove::Failed;
}

bool WalkDirectory::RemoveEmptyDirectory(const std::string& name) const {
  UniqueHandle entry;
  const EntryOpen opened = OpenEntry(Native(_native), name, DELETE | FILE_READ_ATTRIBUTES, false, entry);
  if (opened == EntryOpen::Gone) return true;
  HandleFacts facts;
  // The order matters: the facts are valid only after a successful open and description. A link to
  // a directory fails the test and stays.
  return opened == EntryOpen::Opened && Describe(entry.get(), facts) && facts.IsDirectory() && DeleteOpen(entry.get());
}

WalkDirectory::Copy WalkDirectory::CopyFileTo(const std::string& name, const WalkDirectory& target) const {
  UniqueHandle in;
  if (OpenEntry(Native(_native), name, FILE_READ_DATA | FILE_READ_ATTRIBUTES, false, in) != EntryOpen::Opened) {
    SetErrnoFrom(::GetLastError());
    return Copy::Failed;
  }
  HandleFacts facts;
  if (!Describe(in.get(), facts)) {
    SetErrnoFrom(::GetLastError());
    return Copy::Failed;
  }
  if (facts.IsDirectory()) return Copy::IsADirectory;
  // Links to directories get this far because IsDirectory is false for them; they are refused
  // rather than copied or followed.
  if (facts.IsLink() || (facts.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      ::GetFileType(in.get()) != FILE_TYPE_DISK) {
    errno = EINVAL;
    return Copy::NotAFile;
  }
  OwnerOnlySecurity security(false);
  UniqueHandle out;
  const DWORD made =
      security.Attributes()
          ? CreateEntry(Native(target._native), name, FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | DELETE, 0, FILE_CREATE,
                        FILE_NON_DIRECTORY_FILE, security.Attributes()->lpSecurityDescriptor, out)
          : ERROR_ACCESS_DENIED;
  if (made != ERROR_SUCCESS) {
    SetErrnoFrom(made);
    return Copy::Failed;
  }
  static const DWORD kBlock = 256 * 1024;
  std::vector<char> block;
  DWORD failure = ERROR_SUCCESS;
  try {
    // The target already exists here, so a failed allocation is turned into an error code and
    // takes the same cleanup as a failed read or write.
    block.resize(kBlock);
  } catch (const std::exception&) {
    failure = ERROR_NOT_ENOUGH_MEMORY;
  }
  while (failure == ERROR_SUCCESS) {
    DWORD read = 0;
    if (!::ReadFile(in.get(), block.data(), kBlock, &read, nullptr)) {
      failure = ::GetLastError();
      break;
    }
    if (read == 0) break;
    // A write may take less than it was given: of 262144 bytes with 100000 written, the next round
    // writes 162144 from offset 100000. The break leaves only this loop; `failure` ends the outer
    // one.
    for (DWORD done = 0; done < read;) {
      DWORD written = 0;
      if (!::WriteFile(out.get(), block.data() + done, read - done, &written, nullptr) || written == 0) {
        failure = ::GetLastError() ? ::GetLastError() : ERROR_WRITE_FAULT;
        break;
      }
      done += written;
    }
  }
  if (failure == ERROR_SUCCESS) return Copy::Copied;
  DeleteOpen(out.get());  // no half file: it goes when its handle closes
  // Uses the saved code, because DeleteOpen may have changed the last error.
  SetErrnoFrom(failure);
  return Copy::Failed;
}

// Fails when the name already exists. The new directory's handle is closed on return, so the walk
// stays in the current directory until Enter is called.
bool WalkDirectory::MakeDirectory(const std::string& name) const {
  OwnerOnlySecurity security(true);
  UniqueHandle made;
  const DWORD error = security.Attributes()
                          ? CreateEntry(Native(_native), name, FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_CREATE,
                                        FILE_DIRECTORY_FILE, security.Attributes()->lpSecurityDescriptor, made)
                          : ERROR_ACCESS_DENIED;
  SetErrnoFrom(error);
  return error == ERROR_SUCCESS;
}

}  // namespace standalone_host
