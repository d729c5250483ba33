#include "archives/IndexArchive.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <atomic>

#include "common/StandaloneInternal.h"
#include "common/windows/StandaloneWindows.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace standalone_host {

namespace {

constexpr zip_uint32_t kFastestLevel = 1;

struct Entry {
  std::string name;  // relative, "/"-separated
  std::string path;
  bool directory;
};

bool ListTree(const std::string& directory, const std::string& archive, std::vector<Entry>& entries) {
  namespace fs = std::filesystem;
  std::error_code error;
  // Names are UTF-8 text on every system.
  const fs::path root = fs::u8path(directory);
  // An archive inside the tree it packs would hold its own earlier versions: it is left out.
  const fs::path self = fs::weakly_canonical(fs::u8path(archive), error);
  if (error) return false;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, error), end;
  if (error) return false;
  for (; it != end; it.increment(error)) {
    if (error) return false;
    const fs::directory_entry& entry = *it;
    fs::file_status status = entry.symlink_status(error);
    if (error) return false;
    if (fs::is_symlink(status)) continue;
#ifdef _WIN32
    // A symbolic link or a junction is a reparse point, which the status above does not tell.
    const DWORD attributes = ::GetFileAttributesW(entry.path().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      it.disable_recursion_pending();
      continue;
    }
#endif
    std::string relative = entry.path().lexically_relative(root).generic_u8string();
    if (relative.empty() || relative == ".") continue;
    if (entry.path() == self || fs::weakly_canonical(entry.path(), error) == self) continue;
    if (error) return false;
    if (fs::is_directory(status))
      entries.push_back({relative, entry.path().u8string(), true});
    else if (fs::is_regular_file(status))
      entries.push_back({relative, entry.path().u8string(), false});
  }
  if (error) return false;
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return true;
}

}  // namespace

bool ZipDirectory(const std::string& directory, const std::string& archive) {
  std::vector<Entry> entries;
  try {
    if (!ListTree(directory, archive, entries)) return false;
  } catch (const std::exception&) {
    return false;
  }
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) return false;
  for (const Entry& entry : entries) {
    if (entry.directory) {
      if (zip_dir_add(zip, entry.name.c_str(), ZIP_FL_ENC_UTF_8) < 0) {
        zip_discard(zip);
        return false;
      }
      continue;
    }
    zip_source_t* source = zip_source_file(zip, entry.path.c_str(), 0, -1);
    if (!source) {
      zip_discard(zip);
      return false;
    }
    const zip_int64_t index = zip_file_add(zip, entry.name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      zip_discard(zip);
      return false;
    }
    // Every query and upload waits for this archive: deflate's fastest level packs derived
    // data about as small as its default level does, in a tenth of the time.
    if (zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kFastestLevel) < 0) {
      zip_discard(zip);
      return false;
    }
  }
  // An empty archive is not written by libzip at all: the repository then has no archive.
  if (zip_close(zip) != 0) {
    zip_discard(zip);
    return false;
  }
#ifdef _WIN32
  if (entries.empty()) {
    std::wstring wide;
    if (ToWide(archive, wide)) ::DeleteFileW(wide.c_str());
    return true;
  }
  return MakeOwnerOnly(archive);
#else
  if (entries.empty()) {
    std::remove(archive.c_str());
    return true;
  }
  return chmod(archive.c_str(), 0600) == 0;
#endif
}

#ifdef _WIN32
bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
  std::wstring target;
  if (!ToWide(path, target)) {
    errno = EINVAL;
    return false;
  }
  // A new file of a name of its own beside the target, owner-only, then put in its place at once.
  static std::atomic<unsigned long> counter{0};
  OwnerOnlySecurity security(false);
  std::wstring name;
  UniqueHandle file;
  DWORD failure = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 100 && !file && security.Attributes(); ++attempt) {
    LARGE_INTEGER tick{};
    ::QueryPerformanceCounter(&tick);
    unsigned long long seed = (static_cast<unsigned long long>(tick.QuadPart) << 20) ^
                              (static_cast<unsigned long long>(::GetCurrentProcessId()) << 8) ^ ++counter;
    static const wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    name = target + L".";
    for (int i = 0; i < 6; ++i, seed /= 62) name += kLetters[seed % 62];
    file.reset(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, security.Attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
    failure = file ? ERROR_SUCCESS : ::GetLastError();
    if (failure != ERROR_FILE_EXISTS && failure != ERROR_ALREADY_EXISTS) break;
  }
  if (!file) {
    SetErrnoFrom(failure);
    return false;
  }
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0 && failure == ERROR_SUCCESS) {
    const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!::WriteFile(file.get(), p, chunk, &written, nullptr) || written == 0) {
      failure = ::GetLastError();
      if (failure == ERROR_SUCCESS) failure = ERROR_WRITE_FAULT;
      break;
    }
    p += written;
    left -= written;
  }
  file.reset();
  // An older file at the path is replaced (the rename of other systems does so; a plain move does not).
  if (failure == ERROR_SUCCESS && !::MoveFileExW(name.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
    failure = ::GetLastError();
  if (failure == ERROR_SUCCESS) return true;
  ::DeleteFileW(name.c_str());
  SetErrnoFrom(failure);
  return false;
}
#else
bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
  std::string pattern = path + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());  // owner-only
  if (fd < 0) return false;
  const char* p = bytes.data();
  size_t left = bytes.size();
  bool ok = true;
  while (left > 0) {
    ssize_t written = write(fd, p, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += written;
    left -= static_cast<size_t>(written);
  }
  if (close(fd) != 0) ok = false;
  if (ok && rename(name.data(), path.c_str()) != 0) ok = false;
  if (!ok) unlink(name.data());
  return ok;
}

#endif

}  // namespace standalone_host
