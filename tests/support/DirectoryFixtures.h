// Directories, symbolic links and their existence by UTF-8 paths on every
// platform (std::filesystem underneath), for the tests of walks and deletions.
#ifndef LUU_DIRECTORY_FIXTURES_H
#define LUU_DIRECTORY_FIXTURES_H

#include <filesystem>
#include <string>
#include <system_error>

#include "TestSupport.h"

namespace luutest {

/** Makes the directory `path`; false when it exists or cannot be made. */
inline bool NewDirectory(const std::string& path) {
  std::error_code error;
  return std::filesystem::create_directory(FsPath(path), error);
}

/** A symbolic link at `link` to `target` (a directory link when `target` is a directory). */
inline bool MakeLink(const std::string& target, const std::string& link) {
  std::error_code error;
  if (std::filesystem::is_directory(FsPath(target), error))
    std::filesystem::create_directory_symlink(FsPath(target), FsPath(link), error);
  else
    std::filesystem::create_symlink(FsPath(target), FsPath(link), error);
  return !error;
}

/** True when `path` itself exists (a link is not followed). */
inline bool PathExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(FsPath(path), error));
}

}  // namespace luutest

/** Skips the rest of a test that needs what the system does with a symbolic link: under wine
 * links are no reparse points. */
#define LUU_REQUIRE_MEANINGFUL_LINKS() LUU_SKIP_UNDER_WINE("its symbolic links are not reparse points")

#endif
