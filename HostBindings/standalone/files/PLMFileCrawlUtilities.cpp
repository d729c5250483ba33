// Directory walks that step from the open directory to the next, never through
// a link (WalkDirectory), so a link is only ever an entry, never a way out, even
// when it appears while the walk runs. The walks keep their path in memory, not
// on the stack, and hold one directory open.
#include "PLMFileCrawlUtilities.h"

#include <cstring>
#include <string>
#include <vector>

#include "files/DirectoryShared.h"

namespace {

using standalone_host::FileIdentity;
using standalone_host::WalkDirectory;

// One directory of a walk's current path: its remaining names and its identity. Only the
// deepest directory is open; the walk climbs back, and only into the directory it came down
// from, so depth costs neither descriptors nor stack.
struct Level {
  std::vector<std::string> names;
  size_t next = 0;
  size_t prefixLength = 0;  // length of the relative path of the directory, in the listing
  FileIdentity identity;
};

// Appends, in order, each entry under the directory open in `current`, then the entries below
// it. A relative name that would reach the platform's path limit is neither listed nor entered:
// the listing is then incomplete and reported so.
bool ListBelow(WalkDirectory& current, size_t rootLength, VOKListValVOKUnicodeString& list) {
  const size_t separatorLength = std::strlen(VOK_PATH_SEPARATOR);
  std::vector<Level> path(1);
  if (!current.Identify(path[0].identity) || !current.ReadNames(path[0].names)) return false;
  std::string relative;
  bool ok = true;
  while (!path.empty()) {
    Level& level = path.back();
    if (level.next == level.names.size()) {
      path.pop_back();
      if (path.empty()) break;
      if (!current.Climb(path.back().identity, path.back().names[path.back().next - 1])) return false;
      continue;
    }
    const std::string& name = level.names[level.next++];
    relative.resize(level.prefixLength);
    if (!relative.empty()) relative += VOK_PATH_SEPARATOR;
    relative += name;
    if (rootLength + separatorLength + relative.size() >= WalkDirectory::kPathLimit) {
      ok = false;
      continue;
    }
    list.Append(VOKUnicodeString(relative.c_str(), static_cast<int>(relative.size())));
    const WalkDirectory::Open entered = current.Enter(name);
    if (entered != WalkDirectory::Open::Opened) {
      if (entered == WalkDirectory::Open::Failed) ok = false;
      continue;
    }
    Level below;
    below.prefixLength = relative.size();
    if (!current.Identify(below.identity)) return false;
    if (!current.ReadNames(below.names)) ok = false;
    path.push_back(std::move(below));
  }
  return ok;
}

// Removes everything in the directory open in `current`.
bool EmptyBelow(WalkDirectory& current) {
  std::vector<Level> path(1);
  if (!current.Identify(path[0].identity) || !current.ReadNames(path[0].names)) return false;
  bool ok = true;
  while (!path.empty()) {
    Level& level = path.back();
    if (level.next == level.names.size()) {
      path.pop_back();
      if (path.empty()) break;
      const std::string& emptied = path.back().names[path.back().next - 1];
      if (!current.Climb(path.back().identity, emptied)) return false;
      if (!current.RemoveEmptyDirectory(emptied)) ok = false;
      continue;
    }
    const std::string& name = level.names[level.next++];
    const WalkDirectory::Remove removed = current.RemoveEntry(name);
    if (removed == WalkDirectory::Remove::Removed) continue;
    if (removed == WalkDirectory::Remove::Failed) {
      ok = false;
      continue;
    }
    if (current.Enter(name) != WalkDirectory::Open::Opened) {
      // Replaced by something else since: try it as an entry once more.
      if (current.RemoveEntry(name) != WalkDirectory::Remove::Removed) ok = false;
      continue;
    }
    Level below;
    if (!current.Identify(below.identity)) return false;
    if (!current.ReadNames(below.names)) ok = false;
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
    WalkDirectory root;
    if (!root.OpenPath(path)) return E_FAIL;
    return ListBelow(root, std::strlen(path), list) ? S_OK : E_FAIL;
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
    WalkDirectory root;
    if (!root.OpenPath(directory.ConvertToChar())) return E_FAIL;
    return EmptyBelow(root) ? S_OK : E_FAIL;
  } catch (...) {
    return E_FAIL;
  }
}
