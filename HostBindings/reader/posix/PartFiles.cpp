// The part file on POSIX systems: names are bytes, and the system takes them as they are.
#include "PartFiles.h"

#include <sys/stat.h>

namespace standalone_host {
namespace geometry {

std::string SystemName(const std::string& path) { return path; }

PartFileKind StatPartFile(const std::string& path, std::uint64_t& size) {
  size = 0;
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return PartFileKind::kMissing;
  if (!S_ISREG(info.st_mode)) return PartFileKind::kNotRegular;
  size = static_cast<std::uint64_t>(info.st_size);
  return PartFileKind::kRegular;
}

}  // namespace geometry
}  // namespace standalone_host
