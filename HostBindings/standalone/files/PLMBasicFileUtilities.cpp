#include "PLMBasicFileUtilities.h"

#include <mutex>
#include <string>

#include "PLMBasicFileCrawlUtilities.h"
#include "common/StandaloneInternal.h"
#include "platform/Platform.h"

namespace {

struct Repository {
  std::mutex lock;
  std::string directory;  // empty: the default in the temporary area
};

Repository& TheRepository() {
  static Repository* repository = new Repository;
  return *repository;
}

// A name is one path component: no separator, not "." or "..".
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// Whether the last character of `path` is a separator that can go without changing the directory
// named: any separator of the platform (on Windows the slash as well as the backslash), but not
// one of the root ("C:/" is the drive's root, "C:" its current directory).
bool IsTrailingSeparator(const std::string& path) {
  namespace platform = standalone_host::platform;
  return platform::IsSeparator(path.back()) && path.size() > platform::RootOf(path).size();
}

}  // namespace

HRESULT PLMBasicFileUtilities::setIndexRepository(const VOKUnicodeString& path, int) {
  Repository& r = TheRepository();
  std::lock_guard<std::mutex> guard(r.lock);
  r.directory = path.ConvertToChar();
  // "repo/" is "repo": its archive "repo.zip" lies beside it, never inside the tree it packs.
  while (r.directory.size() > 1 && IsTrailingSeparator(r.directory)) r.directory.pop_back();
  return S_OK;
}

HRESULT PLMBasicFileUtilities::getIndexRepository(VOKUnicodeString& directory) {
  {
    Repository& r = TheRepository();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.directory.empty()) {
      directory = r.directory.c_str();
      return S_OK;
    }
  }
  // The default repository is a directory of the area like the others: never a link, the user's own.
  std::string path;
  standalone_host::AreaStepLock step;
  if (!step.Held() || !standalone_host::EnsureAreaDirectory("IndexRepository", path)) {
    directory = "";
    return E_FAIL;
  }
  directory = path.c_str();
  return S_OK;
}

HRESULT PLMBasicFileUtilities::getIndexRepository(const VOKUnicodeString& key, VOKUnicodeString& directory) {
  VOKUnicodeString repository;
  directory = "";
  std::string name = key.ConvertToChar();
  if (!IsPlainName(name) || FAILED(getIndexRepository(repository))) return E_FAIL;
  const std::string root = repository.ConvertToChar();
  if (!standalone_host::IsOwnDirectoryAt(root, name)) return E_FAIL;
  directory = (root + VOK_PATH_SEPARATOR + name).c_str();
  return S_OK;
}

HRESULT PLMBasicFileUtilities::getTemporaryDirectory(const VOKUnicodeString& name, VOKUnicodeString& directory) {
  directory = "";
  std::string plain = name.ConvertToChar();
  if (!IsPlainName(plain)) return E_FAIL;
  std::string path;
  standalone_host::AreaStepLock step;
  if (!step.Held()) return E_FAIL;  // the area is unusable, or in use by another run
  bool made = standalone_host::EnsureAreaDirectory(plain, path);
  // A directory that cannot be used (a file or a link in its place) still gives the path tried,
  // so that a message can name it; an unusable area gives nothing.
  directory = path.c_str();
  return made ? S_OK : E_FAIL;
}

HRESULT PLMBasicFileUtilities::split(const VOKUnicodeString& text, const VOKUnicodeString& separator,
                                     VOKListValVOKUnicodeString& list) {
  if (text.IsEmpty()) return S_OK;
  // The bytes, zero bytes included: a piece after a zero byte is a piece like any other.
  const std::string whole(text.ConvertToChar(), text.GetLengthInByte());
  const std::string sep(separator.ConvertToChar(), separator.GetLengthInByte());
  if (sep.empty()) {
    list.Append(text);
    return S_OK;
  }
  size_t start = 0;
  for (;;) {
    size_t at = whole.find(sep, start);
    VOKUnicodeString piece;
    piece.BuildFromUTF8(whole.data() + start, (at == std::string::npos ? whole.size() : at) - start);
    list.Append(std::move(piece));
    if (at == std::string::npos) break;
    start = at + sep.size();
  }
  return S_OK;
}

bool PLMBasicFileCrawlUtilities::IsFileExisting(const VOKUnicodeString& path) {
  // A file on a disk (links followed), neither a directory nor a device.
  return !path.IsEmpty() && standalone_host::platform::IsRegularFile(path.ConvertToChar());
}
