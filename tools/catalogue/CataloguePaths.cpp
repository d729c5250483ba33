// The names of part files and folders, the same on every platform.
#include <cctype>
#include <string>

#include "CatalogueFiles.h"

namespace catalogue {
namespace files {

namespace {

// Expects `suffix` in lower case, since only the name's characters are lowered. A name that is
// nothing but the suffix, such as ".stp", is refused, and the same test keeps the index arithmetic
// below from wrapping.
bool EndsWithNoCase(const std::string& name, const std::string& suffix) {
  if (name.size() <= suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[name.size() - suffix.size() + i])) != suffix[i]) return false;
  return true;
}

}  // namespace

// Keeps a name on one line of a message: the byte 0x1B comes out as \x1B, and a backslash is
// doubled so that it can't be mistaken for an escape. Bytes from 0x80 up pass unchanged, which
// leaves UTF-8 intact.
std::string Quoted(const std::string& name) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out = "'";
  for (unsigned char c : name) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      out += std::string("\\x") + kDigits[c >> 4] + kDigits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "'";
}

bool IsPartFileName(const std::string& name) {
  return EndsWithNoCase(name, ".stp") || EndsWithNoCase(name, ".step") || EndsWithNoCase(name, ".stl");
}

std::string AbsolutePath(const std::string& path) {
  std::string normal = FullPath(path);
  // "/parts/" names the folder "/parts": one spelling for one folder (a root keeps its separator).
  while (normal.size() > 1 && IsSeparator(normal.back()) && normal[normal.size() - 2] != ':') normal.pop_back();
  return normal;
}

// Compares text only, so both paths need the same spelling. "/parts2/a.stp" is not under "/parts",
// because a '2' follows the prefix, and a folder is not under itself.
bool IsUnder(const std::string& path, const std::string& folder) {
  if (folder.empty() || path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
  return IsSeparator(folder.back()) || IsSeparator(path[folder.size()]);
}

}  // namespace files
}  // namespace catalogue
