// Zip archives made by the tests themselves with libzip, hostile ones included.
#ifndef LUU_ZIP_FIXTURES_H
#define LUU_ZIP_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

namespace luutest {

struct ZipEntry {
  std::string name;
  std::string content;
  bool compress = true;
  bool directory = false;  // a directory entry (the name should end with "/")
  bool symlink = false;    // unix mode S_IFLNK in the external attributes; content is the target
};

/** Writes the archive; false (with the reason on stderr) when libzip refuses. */
bool MakeZip(const std::string& path, const std::vector<ZipEntry>& entries);

/** Rewrites the uncompressed size that both headers of entry `name` announce. */
bool SetDeclaredSize(const std::string& path, const std::string& name, uint32_t size);

/** Replaces the bytes of entry `name`'s name in both headers by `replacement` (same length). */
bool RewriteEntryName(const std::string& path, const std::string& name, const std::string& replacement);

/** Rewrites the end of the central directory in its ZIP64 form (as archives of very many
 * entries have it): a ZIP64 end record and its locator, and an end record that points there. */
bool UseZip64EndRecord(const std::string& path);

/** Upper-case hexadecimal text of the bytes. */
std::string HexOf(const std::string& bytes);

/** The names under `directory` (UTF-8), relative to it, joined by "/" on every platform and sorted,
 * links not followed ("" when missing). */
std::vector<std::string> ListTree(const std::string& directory);

/** Makes the directory `path` (UTF-8), owner-only on POSIX systems, on Windows through the long
 * form of its path (so it may be deeper than the short path limit). */
bool MakeDirectory(const std::string& path);

/** Makes `levels` directories named `name`, each inside the last, in the existing directory
 * `root`, by descriptor (so the depth is not bounded by the path limit), with a file `leaf`
 * holding "leaf" in the deepest one unless `leaf` is empty. Holds two descriptors at most. On
 * Windows by path in its long form ("\\?\..."), so the depth is bounded by that form's limit of
 * 32,767 UTF-16 units (under wine, by the host's own path limit). */
bool MakeDeepTree(const std::string& root, size_t levels, const std::string& name = "d", const std::string& leaf = "");

/** Follows the one subdirectory that each directory below `root` holds (names beginning with a
 * dot aside) and gives the number of levels met, by descriptor; -1 when `root` is missing or a
 * directory holds more than one entry. `leaf` gets the name of a last non-directory, if any. */
long DeepTreeLevels(const std::string& root, std::string* leaf = nullptr);

/** A fresh private directory for deep trees: in memory (/dev/shm) where the machine offers it,
 * since a disk may take a long while to delete a hundred thousand directories; else in the
 * temporary directory. Removed at the end whatever its depth. */
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return _path; }
  std::string operator/(const std::string& name) const { return _path + "/" + name; }

 private:
  std::string _path;
};

/** Removes `directory` and all it holds, links not followed, whatever its depth (on Windows, within
 * the limit of the long path form; reparse points are removed themselves, never entered). */
bool RemoveTree(const std::string& directory);

/** Lowers the soft limit on open descriptors for the life of the object (Windows has no such
 * limit: there, Applied() is false). */
class DescriptorLimit {
 public:
  explicit DescriptorLimit(unsigned long limit);
  ~DescriptorLimit();
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;
  bool Applied() const { return _applied; }

 private:
  unsigned long _previous = 0;
  bool _applied = false;
};

}  // namespace luutest

#endif
