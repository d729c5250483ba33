// The part file as the part reader finds and opens it: what stands at its path,
// and its name as the system's calls and the standard streams take it.
// posix/PartFiles.cpp and windows/PartFiles.cpp are its two forms; the build
// takes one. Internal to the part reader.
#ifndef ReaderPartFiles_h
#define ReaderPartFiles_h

#include <cstdint>
#include <filesystem>
#include <string>

namespace standalone_host {
namespace geometry {

/** The part file's name (UTF-8) as the system's calls take it: on Windows its long form in UTF-8
 * ("\\?\C:\..."), so that neither the short path limit nor the ANSI code page applies on the way;
 * elsewhere the name itself. */
std::string SystemName(const std::string& path);

/** The part file's name as the standard streams take it (UTF-8 read as such, in the long form). */
inline std::filesystem::path FileName(const std::string& path) { return std::filesystem::u8path(SystemName(path)); }

/** What stands at a part file's path, links followed. */
enum class PartFileKind { kMissing, kNotRegular, kUnreadable, kRegular };

/** What stands at `path`, and for a regular file its size. */
PartFileKind StatPartFile(const std::string& path, std::uint64_t& size);

}  // namespace geometry
}  // namespace standalone_host

#endif
