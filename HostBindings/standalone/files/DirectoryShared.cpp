// The parts of the directory services that are the same on every platform.
#include "files/DirectoryShared.h"

#include <cstring>

#include "VOKDirectory.h"
#include "platform/Platform.h"

namespace standalone_host {

bool IsSingleEntryName(const char* name) {
  if (!name || !*name) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* c = name; *c; ++c)
    if (platform::BreaksEntryName(*c)) return false;
  return true;
}

}  // namespace standalone_host

// Returns 0, or -1 with out set to the empty string if there is a buffer at all. Neither input may
// overlap out, whose first byte is cleared before they are read.
int VOKMakePath(const char* directory, const char* name, char* out, size_t outSize) {
  if (!out || outSize == 0) return -1;
  out[0] = '\0';
  if (!directory || !name) return -1;
  const size_t dirLength = std::strlen(directory);
  const size_t nameLength = std::strlen(name);
  const char* separator = VOK_PATH_SEPARATOR;
  const size_t separatorLength = std::strlen(separator);
  // An empty directory gets no separator, so "" and "a" give the relative "a", not a path from the
  // root.
  const bool needSeparator =
      dirLength > 0 && !(dirLength >= separatorLength &&
                         std::memcmp(directory + dirLength - separatorLength, separator, separatorLength) == 0);
  const size_t total = dirLength + (needSeparator ? separatorLength : 0) + nameLength;
  // total leaves out the closing zero: with "/" as separator, "/tmp" and "a" make 6 and need a
  // buffer of 7. A longer path is refused, never cut short.
  if (total >= outSize) return -1;
  char* p = out;
  std::memcpy(p, directory, dirLength);
  p += dirLength;
  if (needSeparator) {
    std::memcpy(p, separator, separatorLength);
    p += separatorLength;
  }
  std::memcpy(p, name, nameLength);
  p[nameLength] = '\0';
  return 0;
}
