// The portable calls on Windows: the process's own environment in UTF-16,
// Windows paths, the system's MD5 (CNG).
// clang-format off
#include "common/windows/StandaloneWindows.h"
#include <bcrypt.h>
#include <shlobj.h>
// clang-format on

#include <cctype>
#include <climits>

#include "platform/Platform.h"

namespace standalone_host {
namespace platform {

bool GetEnvironment(const char* name, std::string& value) {
  value.clear();
  std::wstring wideName;
  if (!name || !ToWide(name, wideName) || wideName.empty()) return false;
  // The size asked first; the value may change between the two calls (another thread sets it),
  // so the read is tried again with the size it then needs.
  std::wstring wide(64, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), wide.data(), static_cast<DWORD>(wide.size()));
    if (length == 0) {
      // Zero is also the length of a value set but empty.
      if (::GetLastError() != ERROR_SUCCESS) return false;
      return true;
    }
    if (length < wide.size()) {
      wide.resize(length);
      return ToUtf8(wide, value);  // an unpaired surrogate is no text
    }
    wide.assign(length, L'\0');
  }
  return false;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool BreaksEntryName(char c) { return c == '\\' || c == '/' || c == ':'; }

std::string RootOf(const std::string& path) {
  // As written: the separators of a path are kept, so that the paths given stay in its spelling.
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
    return path.substr(0, path.size() > 2 && IsSeparator(path[2]) ? 3 : 2);
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    // A share (or "\\?\C:\"): the two components after the separators belong to it.
    size_t at = 2;
    for (int component = 0; component < 2 && at < path.size(); ++component) {
      while (at < path.size() && !IsSeparator(path[at])) ++at;
      while (at < path.size() && IsSeparator(path[at])) ++at;
    }
    std::string root = path.substr(0, at);
    if (!IsSeparator(root.back())) root += '\\';
    return root;
  }
  return !path.empty() && IsSeparator(path[0]) ? path.substr(0, 1) : std::string();
}

bool UserCacheDirectory(std::string& directory) {
  // The user's local application data, as the variable names it (as the cache variable is taken
  // on other systems), else as the system knows it.
  if (GetEnvironment("LOCALAPPDATA", directory) && !directory.empty()) return true;
  PWSTR known = nullptr;
  const bool found = SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &known)) &&
                     known && ToUtf8(known, directory) && !directory.empty();
  ::CoTaskMemFree(known);
  if (!found) directory.clear();
  return found;
}

// The provider is opened once and kept for the process: opening it costs more than a digest of
// a path.
bool Md5(const char* bytes, size_t length, unsigned char (&digest)[16]) {
  static const BCRYPT_ALG_HANDLE algorithm = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    return BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&opened, BCRYPT_MD5_ALGORITHM, nullptr, 0)) ? opened : nullptr;
  }();
  if (!algorithm || length > ULONG_MAX) return false;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) return false;
  const bool ok = BCRYPT_SUCCESS(::BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes)),
                                                  static_cast<ULONG>(length), 0)) &&
                  BCRYPT_SUCCESS(::BCryptFinishHash(hash, digest, sizeof digest, 0));
  ::BCryptDestroyHash(hash);
  return ok;
}

// No advice here: the copy faults its pages in itself, with the same content.
void PrepareForCopy(const char*, size_t, const std::function<void()>& meanwhile) { meanwhile(); }

}  // namespace platform
}  // namespace standalone_host
