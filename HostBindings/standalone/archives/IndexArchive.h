// The zipped index repository that the upload message carries.
#ifndef IndexArchive_h
#define IndexArchive_h

#include <string>

namespace standalone_host {

/** Writes every regular file and directory under `directory` (symbolic links are skipped, never
 * followed) into the zip archive `archive`, by path relative to `directory`, deflated at the
 * fastest level; owner-only. */
bool ZipDirectory(const std::string& directory, const std::string& archive);

/** Writes `bytes` to `path` through a private temporary file renamed over it, so that a reader
 * sees the old content or the new one, never a part. Nothing is forced to the disk: what is
 * written here is derived, and a derivation makes it again. */
bool WriteFileAtomically(const std::string& path, const std::string& bytes);

}  // namespace standalone_host

#endif
