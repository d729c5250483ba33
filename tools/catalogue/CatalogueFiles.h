// What the catalogue index needs of the file system, in each platform's safe
// form (posix/CatalogueFiles.cpp, windows/CatalogueFiles.cpp): the walk over
// the folders, a file's state and digest, and the index file itself. Names
// cross this interface in UTF-8.
#ifndef CATALOGUE_FILES_H
#define CATALOGUE_FILES_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace catalogue {
namespace files {

/** A file as it stands now: what tells one version of it from another. */
struct FileState {
  long long size = 0;
  long long modified = 0;  // nanoseconds since 1970-01-01 UTC
  std::string fileId;      // the file itself (device and file number), empty where unknown
};

struct FoundFile {
  std::string path;
  FileState state;
};

struct WalkLimits {
  int maxDepth = 128;           // folders below the named one
  size_t maxFiles = 5000000;    // part files listed under the named folder
  size_t maxFolders = 1000000;  // folders entered under the named folder
};

/** What the walk tells as it goes; every member may be empty. */
struct WalkEvents {
  /** A folder whose content is not wholly known (unreadable, too deep, the file limit reached),
   * with the one-line reason. */
  std::function<void(const std::string& folder, const std::string& line)> incomplete;
  /** Asked between entries: true ends the walk. */
  std::function<bool()> stopped;
  /** After every part file found. */
  std::function<void(size_t found)> found;
};

/** A name for a message, as lusearch shows names: in single quotes, with backslashes and control
 * characters escaped (\n, \t, \r, \xHH), so that the message stays one line. */
std::string Quoted(const std::string& name);

/** Whether `name` is that of a part file: ".stp", ".step" or ".stl" in any letter case. */
bool IsPartFileName(const std::string& name);

/** The absolute form of `path`, its "." and ".." components resolved by name (no link is
 * followed): what the derivation names a part by. */
std::string AbsolutePath(const std::string& path);

/** Whether `c` separates the components of a path ("/"; on Windows "\\" too). */
bool IsSeparator(char c);

/** `path` made absolute from the current directory, its "." and ".." components resolved by name,
 * in the platform's spelling (on Windows with its separators; a path in the long form, "\\?\...",
 * stays as it is written but for its separators); `path` itself when that cannot be. */
std::string FullPath(const std::string& path);

/** Whether `path` lies under the folder `folder` (both absolute, as AbsolutePath gives them). */
bool IsUnder(const std::string& path, const std::string& folder);

/** Whether `path` names a folder (a link to one included); else false and the reason. */
bool IsFolder(const std::string& path, std::string& reason);

/** Appends the part files under the folder `root` (absolute; a link to a folder is followed for
 * the root alone) to `files`. Links inside are never followed, a folder is entered once (by its
 * identity), at most `limits.maxDepth` levels down. False when stopped. */
bool Walk(const std::string& root, const WalkLimits& limits, const WalkEvents& events, std::vector<FoundFile>& files);

/** The state of the file at `path` (links followed, as the part reader opens it). */
bool Look(const std::string& path, FileState& state, std::string& reason);

/** The SHA-256 of the file's content, 64 lower-case hexadecimal digits, and the state the file
 * had while it was read (false when it changed meanwhile). */
bool Digest(const std::string& path, std::string& digest, FileState& state, std::string& reason);

/** What stands at the index file's path. */
enum class IndexFile {
  kMissing,  // nothing
  kMade,     // nothing stood there: a new empty owner-only file was made
  kEmpty,    // an empty regular file
  kFile      // a regular file with content
};

/** Looks at the index file `path` and, when `create` and nothing stands there, makes it (owner-only,
 * never through a link). False with a one-line reason for anything but a regular file. */
bool PrepareIndexFile(const std::string& path, bool create, IndexFile& found, std::string& reason);

}  // namespace files
}  // namespace catalogue

#endif
