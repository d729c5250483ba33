/*
 * Keeps the process-wide location of the index repository, resolves names to directories below it
 * or below the temporary area, and splits strings. A configured location is held under a lock;
 * while there is none, the default is worked out at each request. Names from callers pass
 * IsPlainName before they are joined to a path, so a result lies directly under its base
 * directory.
 */
#include "PLMBasicFileUtilities.h"

#include <sys/stat.h>

#include <mutex>
#include <string>

#include "PLMBasicFileCrawlUtilities.h"
#include "StandaloneInternal.h"

namespace {

struct Repository {
  std::mutex lock;
  std::string directory;  // empty: the default in the temporary area
};

// Never deleted, so it stays usable while other static objects are destroyed at exit.
Repository& TheRepository() {
  static Repository* repository = new Repository;
  return *repository;
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A name is one path component: no separator, not "." or "..".
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

HRESULT PLMBasicFileUtilities::setIndexRepository(const VOKUnicodeString& path, int) {
  Repository& r = TheRepository();
  std::lock_guard<std::mutex> guard(r.lock);
  // An empty path brings the default back. The loop below stops at one character, so the root "/"
  // stays as it is.
  r.directory = path.ConvertToChar();
  // "repo/" is "repo": its archive "repo.zip" lies beside it, never inside the tree it packs.
  while (r.directory.size() > 1 && r.directory.back() == VOK_PATH_SEPARATOR[0]) r.directory.pop_back();
  return S_OK;
}

// The lock is released before the temporary area is prepared. The default is not stored, and its
// directory is not created here.
HRESULT PLMBasicFileUtilities::getIndexRepository(VOKUnicodeString& directory) {
  {
    Repository& r = TheRepository();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.directory.empty()) {
      directory = r.directory.c_str();
      return S_OK;
    }
  }
  std::string area;
  if (!vok_standalone::EnsureTemporaryArea(area)) {
    directory = "";
    return E_FAIL;
  }
  directory = (area + VOK_PATH_SEPARATOR "IndexRepository").c_str();
  return S_OK;
}

// Finds only a directory that already exists: otherwise it fails with `directory` empty. The other
// overload takes the lock, so it must not be held here.
HRESULT PLMBasicFileUtilities::getIndexRepository(const VOKUnicodeString& key, VOKUnicodeString& directory) {
  VOKUnicodeString repository;
  directory = "";
  std::string name = key.ConvertToChar();
  if (!IsPlainName(name) || FAILED(getIndexRepository(repository))) return E_FAIL;
  std::string path = std::string(repository.ConvertToChar()) + VOK_PATH_SEPARATOR + name;
  if (!IsDirectory(path)) return E_FAIL;
  directory = path.c_str();
  return S_OK;
}

// Unlike the lookup by key, this creates the directory.
HRESULT PLMBasicFileUtilities::getTemporaryDirectory(const VOKUnicodeString& name, VOKUnicodeString& directory) {
  directory = "";
  std::string plain = name.ConvertToChar();
  std::string area;
  if (!IsPlainName(plain) || !vok_standalone::EnsureTemporaryArea(area)) return E_FAIL;
  std::string path = area + VOK_PATH_SEPARATOR + plain;
  if (!vok_standalone::MakePrivateDirectories(path)) return E_FAIL;
  directory = path.c_str();
  return S_OK;
}

// Pieces are appended to what `list` already holds, and empty ones are kept: "a,,b" at "," gives
// "a", "" and "b", and "a," gives "a" and "". Empty text adds nothing.
HRESULT PLMBasicFileUtilities::split(const VOKUnicodeString& text, const VOKUnicodeString& separator,
                                     VOKListValVOKUnicodeString& list) {
  if (text.IsEmpty()) return S_OK;
  // The bytes, zero bytes included: a piece after a zero byte is a piece like any other.
  const std::string whole(text.ConvertToChar(), text.GetLengthInByte());
  const std::string sep(separator.ConvertToChar(), separator.GetLengthInByte());
  // An empty separator would be found at `start` each time and the loop below would never advance,
  // so the whole text is the one piece.
  if (sep.empty()) {
    list.Append(text);
    return S_OK;
  }
  size_t start = 0;
  for (;;) {
    size_t at = whole.find(sep, start);
    VOKUnicodeString piece;
    // With "a,b", the first piece runs from 0 to the separator at 1; `start` becomes 2, nothing
    // more is found, and the last piece takes the remaining 3 - 2 = 1 byte.
    piece.BuildFromUTF8(whole.data() + start, (at == std::string::npos ? whole.size() : at) - start);
    list.Append(std::move(piece));
    if (at == std::string::npos) break;
    start = at + sep.size();
  }
  return S_OK;
}

// stat follows links, so a link to a regular file counts, while a directory does not.
bool PLMBasicFileCrawlUtilities::IsFileExisting(const VOKUnicodeString& path) {
  struct stat info;
  return !path.IsEmpty() && stat(path.ConvertToChar(), &info) == 0 && S_ISREG(info.st_mode);
}
