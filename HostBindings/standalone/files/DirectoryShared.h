// What the directory services and the tree walks of the standalone host share
// on every platform: entry names, chains of ancestors, and the open directory
// a walk steps with (its platform forms in posix/DirectoryWalk.cpp and
// windows/DirectoryWalk.cpp). Not part of any interface.
#ifndef DirectoryShared_h
#define DirectoryShared_h

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace standalone_host {

/** True for one plain entry name: not empty, not "." or "..", no separator (on Windows neither
 * separator, nor the ":" of a stream). */
bool IsSingleEntryName(const char* name);

/** Lets go of a chain of ancestors (`up` links) one link at a time: the chain of a deep listing is
 * as long as the listing is deep, too long to be unwound by recursion. */
template <class Link>
void DropChain(std::shared_ptr<const Link> chain) {
  while (chain && chain.use_count() == 1) {
    std::shared_ptr<const Link> up = chain->up;
    chain = std::move(up);
  }
}

/** What tells one directory from every other: device and inode, or volume and file index. */
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity& other) const { return volume == other.volume && file == other.file; }
};

/** One open directory of a walk. Every step is taken from the open directory, never by resolving
 * a path again, and never through a link (or any other redirection of the platform): a link is
 * only ever an entry, even when it appears while the walk runs. */
class WalkDirectory {
 public:
  /** How opening an entry as a directory went. */
  enum class Open { Opened, NotADirectory, Failed };
  /** How removing an entry as a non-directory went. */
  enum class Remove { Removed, IsADirectory, Failed };

  /** The longest path, in bytes of UTF-8, that the platform opens. */
  static const size_t kPathLimit;

  WalkDirectory() = default;
  ~WalkDirectory();
  WalkDirectory(const WalkDirectory&) = delete;
  WalkDirectory& operator=(const WalkDirectory&) = delete;

  /** Opens the directory `path` (UTF-8); false for a link, a non-directory or a failure. */
  bool OpenPath(const std::string& path);
  /** The identity of the open directory. */
  bool Identify(FileIdentity& identity) const;
  /** The names in the open directory (not "." or ".."), sorted. */
  bool ReadNames(std::vector<std::string>& names) const;
  /** Opens the entry `name` in place of this directory, when it is a real directory. Gone, a
   * link and a non-directory are NotADirectory; this directory stays open unless Opened. */
  Open Enter(const std::string& name);
  /** Opens the directory above in place of this one; false (this one closed) unless it is the
   * directory of `parent` and this one is still its entry `name`. */
  bool Climb(const FileIdentity& parent, const std::string& name);
  /** Removes the entry `name` unless it is a real directory; one already gone counts as removed.
   * On failure errno tells why. */
  Remove RemoveEntry(const std::string& name) const;
  /** Removes the empty directory `name`; one already gone counts as removed. */
  bool RemoveEmptyDirectory(const std::string& name) const;

  /** How copying an entry went. */
  enum class Copy { Copied, IsADirectory, NotAFile, Failed };
  /** Copies the entry `name`, when it is a regular file (never through a link), whole into a new
   * owner-only file `name` of the directory open in `target`. A directory is left to the caller
   * (IsADirectory); anything else is NotAFile. On failure errno tells why, and nothing of the new
   * file stays. */
  Copy CopyFileTo(const std::string& name, const WalkDirectory& target) const;
  /** Makes the new owner-only directory `name`; on failure errno tells why. */
  bool MakeDirectory(const std::string& name) const;

 private:
  void Close();
  std::intptr_t _native = -1;  // the platform's descriptor or handle; -1 when closed
};

/** Copies the tree of the directory `from` into the existing directory `to` (VOKStandalone::
 * CopyDirectoryTree); on failure false and one line naming the path at fault in `error`. */
bool CopyTree(const std::string& from, const std::string& to, std::string& error);

}  // namespace standalone_host

#endif
