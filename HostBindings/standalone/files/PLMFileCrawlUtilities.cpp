// Directory walks that step from the open directory to the next, never through
// a link (WalkDirectory), so a link is only ever an entry, never a way out, even
// when it appears while the walk runs. The walks keep their path in memory, not
// on the stack, and hold one directory open.
#include "PLMFileCrawlUtilities.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "StandaloneHost.h"
#include "common/StandaloneInternal.h"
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

// The system's reason for the failure just seen, as ": Permission denied".
std::string Reason(int error) { return error ? std::string(": ") + std::strerror(error) : std::string(); }

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Removes everything in the directory open in `current`; `stayed` names the first entry that
// stayed (relative to it) and `error` why.
bool EmptyBelow(WalkDirectory& current, std::string& stayed, int& error) {
  std::vector<Level> path(1);
  if (!current.Identify(path[0].identity) || !current.ReadNames(path[0].names)) {
    error = errno;
    return false;
  }
  bool ok = true;
  std::string relative;
  auto fail = [&](const std::string& name) {
    if (ok) {
      error = errno;
      stayed = relative.empty() ? name : relative + VOK_PATH_SEPARATOR + name;
    }
    ok = false;
  };
  while (!path.empty()) {
    Level& level = path.back();
    if (level.next == level.names.size()) {
      path.pop_back();
      if (path.empty()) break;
      const std::string& emptied = path.back().names[path.back().next - 1];
      relative.resize(path.back().prefixLength);  // the relative path of the directory climbed to
      if (!current.Climb(path.back().identity, emptied)) {
        fail(emptied);
        return false;
      }
      if (!current.RemoveEmptyDirectory(emptied)) fail(emptied);
      continue;
    }
    relative.resize(level.prefixLength);
    const std::string& name = level.names[level.next++];
    const WalkDirectory::Remove removed = current.RemoveEntry(name);
    if (removed == WalkDirectory::Remove::Removed) continue;
    if (removed == WalkDirectory::Remove::Failed) {
      fail(name);
      continue;
    }
    if (current.Enter(name) != WalkDirectory::Open::Opened) {
      // Replaced by something else since: try it as an entry once more.
      if (current.RemoveEntry(name) != WalkDirectory::Remove::Removed) fail(name);
      continue;
    }
    Level below;
    relative += (relative.empty() ? "" : VOK_PATH_SEPARATOR) + name;
    below.prefixLength = relative.size();
    if (!current.Identify(below.identity)) {
      fail(name);
      return false;
    }
    if (!current.ReadNames(below.names)) fail(name);
    path.push_back(std::move(below));
  }
  return ok;
}

// Copies what the directory open in `source` holds into the directory open in `target`, stopping
// at the first entry that cannot be copied (named, relative to both, in `failed`; `error` why,
// `notAFile` when it is neither a regular file nor a directory).
bool CopyBelow(WalkDirectory& source, WalkDirectory& target, std::string& failed, int& error, bool& notAFile) {
  struct Step {
    Level source;
    FileIdentity target;
  };
  std::vector<Step> path(1);
  if (!source.Identify(path[0].source.identity) || !target.Identify(path[0].target) ||
      !source.ReadNames(path[0].source.names)) {
    error = errno;
    return false;
  }
  std::string relative;
  auto fail = [&](const std::string& name) {
    error = errno;
    failed = relative.empty() ? name : relative + VOK_PATH_SEPARATOR + name;
    return false;
  };
  while (!path.empty()) {
    Level& level = path.back().source;
    if (level.next == level.names.size()) {
      path.pop_back();
      if (path.empty()) break;
      const std::string& done = path.back().source.names[path.back().source.next - 1];
      relative.resize(path.back().source.prefixLength);
      if (!source.Climb(path.back().source.identity, done) || !target.Climb(path.back().target, done))
        return fail(done);
      continue;
    }
    relative.resize(level.prefixLength);
    const std::string& name = level.names[level.next++];
    switch (source.CopyFileTo(name, target)) {
      case WalkDirectory::Copy::Copied:
        continue;
      case WalkDirectory::Copy::NotAFile:
        notAFile = true;
        return fail(name);
      case WalkDirectory::Copy::Failed:
        return fail(name);
      case WalkDirectory::Copy::IsADirectory:
        break;
    }
    if (!target.MakeDirectory(name)) return fail(name);
    if (source.Enter(name) != WalkDirectory::Open::Opened || target.Enter(name) != WalkDirectory::Open::Opened) {
      if (errno == 0) errno = ENOTDIR;
      return fail(name);
    }
    Step below;
    relative += (relative.empty() ? "" : VOK_PATH_SEPARATOR) + name;
    below.source.prefixLength = relative.size();
    if (!source.Identify(below.source.identity) || !target.Identify(below.target) ||
        !source.ReadNames(below.source.names))
      return fail(name);
    path.push_back(std::move(below));
  }
  return true;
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
    const std::string path = directory.ConvertToChar();
    WalkDirectory root;
    if (!root.OpenPath(path)) return E_FAIL;
    std::string stayed;
    int error = 0;
    if (EmptyBelow(root, stayed, error)) return S_OK;
    // What stayed is named, for the caller that says why it cannot use the directory.
    standalone_host::SetTemporaryAreaError(stayed.empty() ? "cannot empty " + Quoted(path) + Reason(error)
                                                          : "cannot empty " + Quoted(path) + ": " +
                                                                Quoted(path + VOK_PATH_SEPARATOR + stayed) +
                                                                " cannot be removed" + Reason(error));
    return E_FAIL;
  } catch (...) {
    return E_FAIL;
  }
}

namespace standalone_host {

bool CopyTree(const std::string& from, const std::string& to, std::string& error) {
  error.clear();
  try {
    WalkDirectory source, target;
    if (!source.OpenPath(from)) {
      error = "cannot open the directory " + Quoted(from) + Reason(errno);
      return false;
    }
    if (!target.OpenPath(to)) {
      error = "cannot open the directory " + Quoted(to) + Reason(errno);
      return false;
    }
    std::string failed;
    int reason = 0;
    bool notAFile = false;
    if (CopyBelow(source, target, failed, reason, notAFile)) return true;
    const std::string below = failed.empty() ? std::string() : VOK_PATH_SEPARATOR + failed;
    error = notAFile ? Quoted(from + below) + " is neither a regular file nor a directory"
                     : "cannot copy " + Quoted(from + below) + " to " + Quoted(to + below) + Reason(reason);
    return false;
  } catch (const std::exception&) {
    error = "cannot copy " + Quoted(from) + " to " + Quoted(to) + ": out of memory";
    return false;
  }
}

}  // namespace standalone_host

bool VOKStandalone::CopyDirectoryTree(const std::string& from, const std::string& to, std::string& error) {
  return standalone_host::CopyTree(from, to, error);
}
