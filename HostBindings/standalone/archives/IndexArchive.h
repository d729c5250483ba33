// The zipped index repository that the upload message carries.
#ifndef IndexArchive_h
#define IndexArchive_h

#include <string>

namespace standalone_host {

/** Writes every regular file and directory under `directory` (symbolic links are skipped, never
 * followed) into the zip archive `archive`, by path relative to `directory`, deflated at the
 * fastest level; owner-only. */
bool ZipDirectory(const std::string& directory, const std::string& archive);

}  // namespace standalone_host

#endif
