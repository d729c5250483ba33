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

/** The names under `directory`, relative to it and sorted, links not followed ("" when missing). */
std::vector<std::string> ListTree(const std::string& directory);

}  // namespace luutest

#endif
