/*
 * Writes ZIP archives through libzip, patches the raw bytes of finished ones, and builds, measures
 * and deletes directory trees deeper than a single path string may reach. The patching functions
 * load the whole archive, change fields at fixed offsets and write it back, so they need an
 * archive that MakeZip has already closed. The tree functions exist twice with matching results:
 * the POSIX ones step from directory to directory by descriptor, the Windows ones extend a
 * long-form path. Both sides refuse to descend through links, so work on a tree stays inside it.
 */
#include "ZipFixtures.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>

#include "TestSupport.h"

namespace luutest {

// The Unix mode of a symbolic link that may be read, written and searched by all, as archives hold it.
constexpr zip_uint32_t kUnixLinkMode = 0120777;

// libzip takes the archive's path in UTF-8 on every platform.
bool MakeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  int error = 0;
  // An archive already at `path` is replaced, not added to.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) {
    std::cerr << "zip_open " << path << ": " << error << "\n";
    return false;
  }
  for (const ZipEntry& entry : entries) {
    zip_int64_t index;
    if (entry.directory) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // libzip keeps a pointer to the content instead of copying it (the final 0 also tells it not
      // to free the buffer) and reads it in zip_close, so `entries` must stay unchanged until
      // then.
      zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      index = source ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
      // zip_file_add takes over the source only when it succeeds; after a failure it still belongs
      // to this function.
      if (index < 0 && source) zip_source_free(source);
      if (index >= 0)
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 entry.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, entry.compress ? 1 : 0);
    }
    // The message must be read before zip_discard, which frees the archive that holds it.
    if (index < 0) {
      std::cerr << "cannot add '" << entry.name << "': " << zip_strerror(archive) << "\n";
      zip_discard(archive);
      return false;
    }
    // For Unix entries the mode sits in the upper 16 bits of the external attributes: 0120777 is
    // 0xA1FF, stored as 0xA1FF0000. The entry's content then serves as the link's target.
    if (entry.symlink)
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       kUnixLinkMode << 16);
  }
  // The archive is written here, so errors in the content or the output file can first show up
  // now. A failed close leaves the archive open, hence the discard.
  if (zip_close(archive) != 0) {
    std::cerr << "zip_close " << path << ": " << zip_strerror(archive) << "\n";
    zip_discard(archive);
    return false;
  }
  return true;
}

namespace {

// Little-endian: the bytes 34 12 give 0x1234. The casts keep bytes from 0x80 up from being
// sign-extended where char is signed. The caller must make sure that `at + 1` is inside the
// string.
uint16_t Read16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
// The upper half is widened before the shift so that its top bit does not land in the sign bit of
// an int.
uint32_t Read32(const std::string& b, size_t at) {
  return Read16(b, at) | static_cast<uint32_t>(Read16(b, at + 2)) << 16;
}
void Write32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Calls `edit(bytes, centralEntryOffset, localHeaderOffset)` for the entry named `name`.
template <class Edit>
bool EditEntry(const std::string& path, const std::string& name, Edit edit) {
  // Walks the central directory headers by their signature. A central header has 46 fixed bytes
  // followed by the name; the name's length is at 28 and the local header's offset at 42. When
  // several entries share the name, each of them is edited.
  std::string bytes = ReadFile(path);
  const std::string central("PK\x01\x02", 4);
  bool found = false;
  for (size_t at = bytes.find(central); at != std::string::npos && at + 46 <= bytes.size();
       at = bytes.find(central, at + 4)) {
    uint16_t nameLength = Read16(bytes, at + 28);
    // The bound in the loop condition keeps `at + 46` a valid position for compare. The length
    // test also rejects a name cut off by the end of the file, which compare would silently
    // shorten.
    if (bytes.compare(at + 46, nameLength, name) != 0 || nameLength != name.size()) continue;
    edit(bytes, at, static_cast<size_t>(Read32(bytes, at + 42)));
    found = true;
  }
  // Without a match the file is not rewritten.
  if (found) WriteFile(path, bytes);
  return found;
}

}  // namespace

// Changes the uncompressed size in both headers, so that a reader sees the same figure whichever
// one it consults. The data, the compressed size and the checksum stay as they were: a 10-byte
// entry can declare 5 or 4000000000 bytes.
bool SetDeclaredSize(const std::string& path, const std::string& name, uint32_t size) {
  return EditEntry(path, name, [size](std::string& bytes, size_t central, size_t local) {
    Write32(bytes, central + 24, size);
    Write32(bytes, local + 22, size);
  });
}

bool RewriteEntryName(const std::string& path, const std::string& name, const std::string& replacement) {
  // The name lies inline between other fields, so a different length would shift everything after
  // it and invalidate the stored offsets. "aa/b" can become "../b", but not "../../b".
  if (replacement.size() != name.size()) return false;
  return EditEntry(path, name, [&](std::string& bytes, size_t central, size_t local) {
    bytes.replace(central + 46, name.size(), replacement);
    bytes.replace(local + 30, name.size(), replacement);
  });
}

bool UseZip64EndRecord(const std::string& path) {
  std::string bytes = ReadFile(path);
  // The end record is the archive's last structure, hence the search from the back; its fixed part
  // is 22 bytes long.
  size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos || end + 22 > bytes.size()) return false;
  const uint64_t entries = Read16(bytes, end + 10);
  const uint64_t directorySize = Read32(bytes, end + 12);
  const uint64_t directoryOffset = Read32(bytes, end + 16);
  auto put = [](std::string& out, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  // The size field counts what follows it: 2 + 2 + 4 + 4 + 4 * 8 = 44 bytes, that is the record's
  // 56 less the 4-byte signature and the 8-byte field itself. Adding a field here means changing
  // that number.
  std::string tail("PK\x06\x06", 4);
  put(tail, 44, 8);
  put(tail, 45, 2);
  put(tail, 45, 2);
  put(tail, 0, 4);
  put(tail, 0, 4);
  put(tail, entries, 8);
  put(tail, entries, 8);
  put(tail, directorySize, 8);
  put(tail, directoryOffset, 8);
  // The locator stands between the two end records and tells a reader where the ZIP64 one starts.
  tail += std::string("PK\x06\x07", 4);
  put(tail, 0, 4);
  put(tail, end, 8);  // the ZIP64 end record takes the old end record's place
  put(tail, 1, 4);
  // Counts, size and offset are filled with their maximum values, which send a reader to the ZIP64
  // record for the real ones.
  tail += std::string("PK\x05\x06", 4);
  put(tail, 0, 2);
  put(tail, 0, 2);
  put(tail, 0xFFFF, 2);
  put(tail, 0xFFFF, 2);
  put(tail, 0xFFFFFFFF, 4);
  put(tail, 0xFFFFFFFF, 4);
  put(tail, 0, 2);
  // Everything before `end` keeps its place, so the offsets copied above remain right. An archive
  // comment after the old end record is dropped.
  WriteFile(path, bytes.substr(0, end) + tail);
  return true;
}

std::string HexOf(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text(bytes.size() * 2, '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Unsigned, so that the shift gives an index from 0 to 15: the byte 0xAF becomes "AF".
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    text[2 * i] = kDigits[c >> 4];
    text[2 * i + 1] = kDigits[c & 0x0F];
  }
  return text;
}

#ifndef _WIN32

std::vector<std::string> ListTree(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code error;
  namespace fs = std::filesystem;
  const fs::path root = fs::u8path(directory);
  // With no options set, links to directories are not entered. A directory that cannot be opened
  // gives an empty list.
  fs::recursive_directory_iterator it(root, fs::directory_options::none, error), end;
  for (; !error && it != end; it.increment(error))
    names.push_back(fs::relative(it->path(), root, error).generic_u8string());
  // Iteration order is unspecified; sorting lets callers compare the result with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

bool MakeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; }

// Each level is made and opened relative to the one above, so no path grows with the depth and at
// most two of its descriptors are open at once. With `levels` 0 the leaf goes straight into
// `root`. After a failure the levels already made remain.
bool MakeDeepTree(const std::string& root, size_t levels, const std::string& name, const std::string& leaf) {
  int current = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  for (size_t level = 0; current >= 0 && level < levels; ++level) {
    int next = ::mkdirat(current, name.c_str(), 0700) == 0
                   ? ::openat(current, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                   : -1;
    ::close(current);
    // A failed step stores -1 here, which ends the loop with the parent already closed.
    current = next;
  }
  if (current < 0) return false;
  bool ok = true;
  if (!leaf.empty()) {
    int file = ::openat(current, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ok = file >= 0 && ::write(file, "leaf", 4) == 4;
    if (file >= 0) ::close(file);
  }
  ::close(current);
  return ok;
}

// Follows a chain in which each directory holds at most one name; names starting with a dot are
// ignored. For root/d/d/x with x a file, it returns 2 and sets `leaf` to "x". Two names in one
// directory give -1.
long DeepTreeLevels(const std::string& root, std::string* leaf) {
  if (leaf) leaf->clear();
  int current = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (current < 0) return -1;
  long levels = 0;
  for (;;) {
    DIR* dir = ::fdopendir(current);  // takes `current`
    if (!dir) {
      ::close(current);
      return -1;
    }
    std::vector<std::string> names;
    while (struct dirent* entry = ::readdir(dir))
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    if (names.size() > 1) {
      ::closedir(dir);
      return -1;
    }
    // Must come before closedir, which also closes the descriptor that dirfd returns.
    int next =
        names.empty() ? -1 : ::openat(::dirfd(dir), names[0].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A name that does not open as a directory, be it a file or a link, ends the chain and is
    // reported as the leaf.
    if (!names.empty() && next < 0 && leaf) *leaf = names[0];
    ::closedir(dir);
    if (next < 0) return levels;
    current = next;
    ++levels;
  }
}

DescriptorLimit::DescriptorLimit(unsigned long limit) {
  struct rlimit now;
  if (::getrlimit(RLIMIT_NOFILE, &now) != 0) return;
  _previous = static_cast<unsigned long>(now.rlim_cur);
  // Only the soft limit changes. The hard limit goes back as it was read, which lets the
  // destructor raise the soft one again without privileges.
  now.rlim_cur = limit;
  _applied = ::setrlimit(RLIMIT_NOFILE, &now) == 0;
}

DescriptorLimit::~DescriptorLimit() {
  if (!_applied) return;
  struct rlimit now;
  if (::getrlimit(RLIMIT_NOFILE, &now) != 0) return;
  now.rlim_cur = _previous;
  ::setrlimit(RLIMIT_NOFILE, &now);
}

ScratchDir::ScratchDir() {
  struct stat info;
  // Shared memory is preferred when it is a writable directory, otherwise the system's temporary
  // directory is used.
  const bool memory = ::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) && ::access("/dev/shm", W_OK) == 0;
  std::string base =
      (memory ? std::string("/dev/shm") : std::filesystem::temp_directory_path().string()) + "/luutest-deep-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated buffer.
  std::vector<char> buffer(base.begin(), base.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) std::abort();
  _path = buffer.data();
}

ScratchDir::~ScratchDir() { RemoveTree(_path); }

bool RemoveTree(const std::string& directory) {
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int current = ::open(directory.c_str(), flags);
  // A file or a link standing at `directory` is itself deleted.
  if (current < 0) return ::unlink(directory.c_str()) == 0;
  std::vector<std::string> path;  // names from `directory` down to the open directory
  bool ok = true;
  for (;;) {
    // Deletes what can go; enters the first directory met.
    int dupped = ::dup(current);
    // closedir will close the duplicate, while `current` is still needed for unlinkat and openat.
    // Both share one read position, so each pass relies on `current` having been freshly opened,
    // as both ways round the loop do.
    DIR* dir = dupped < 0 ? nullptr : ::fdopendir(dupped);
    if (!dir) {
      if (dupped >= 0) ::close(dupped);
      ok = false;
      break;
    }
    std::string below;
    while (struct dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      // Without AT_REMOVEDIR this refuses directories, so whatever it cannot delete is tried as a
      // directory next. An undeletable file then fails in openat and ends the walk.
      if (::unlinkat(current, entry->d_name, 0) == 0) continue;
      below = entry->d_name;
      break;
    }
    ::closedir(dir);
    if (!below.empty()) {
      int next = ::openat(current, below.c_str(), flags);
      if (next < 0) {
        ok = false;
        break;
      }
      ::close(current);
      current = next;
      path.push_back(below);
      continue;
    }
    if (path.empty()) break;
    // Climbing through ".." avoids holding a descriptor per level, so the depth does not count
    // against the descriptor limit. For a/b: b is emptied, a is reopened, b is removed, and a is
    // scanned again from its start.
    int up = ::openat(current, "..", flags);
    ::close(current);
    current = up;
    if (current < 0 || ::unlinkat(current, path.back().c_str(), AT_REMOVEDIR) != 0) {
      ok = false;
      break;
    }
    path.pop_back();
  }
  if (current >= 0) ::close(current);
  // The top directory is tried even after a failure, but an earlier failure still makes the result
  // false.
  return ::rmdir(directory.c_str()) == 0 && ok;
}

#else  // _WIN32

namespace {

// `path` (UTF-8, either separator) in UTF-16, in the long form ("\\?\C:\..."), so that deep
// trees are not bound by the short path limit; empty when it has no such form.
std::wstring LongPath(const std::string& path) {
  std::wstring wide = std::filesystem::u8path(path).wstring();
  if (wide.empty()) return wide;
  DWORD length = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return std::wstring();
  std::wstring full(length, L'\0');
  length = ::GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  // The first call counts the terminating null and the second does not, so a result that fills the
  // buffer means the path did not fit.
  if (length == 0 || length >= full.size()) return std::wstring();
  full.resize(length);
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  if (full.compare(0, 4, L"\\\\?\\") == 0) return full;
  // A network path \\server\share becomes \\?\UNC\server\share. Windows does not normalize
  // long-form paths, which is why the path was made absolute beforehand.
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring Wide(const std::string& name) { return std::filesystem::u8path(name).wstring(); }

// A directory to descend into: a directory itself, never a reparse point (link or junction).
bool IsPlainDirectory(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Names with their attributes.
using EntryList = std::vector<std::pair<std::wstring, DWORD> >;

// The names in `directory` but "." and "..", with their attributes; false when it cannot be read.
bool Entries(const std::wstring& directory, EntryList& entries) {
  entries.clear();
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((directory + L"\\*").c_str(), &data);
  // No match at all counts as an empty directory, not as a failure.
  if (find == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") entries.emplace_back(name, data.dwFileAttributes);
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return true;
}

}  // namespace

std::vector<std::string> ListTree(const std::string& directory) {
  std::vector<std::string> names;
  const std::wstring top = LongPath(directory);
  if (top.empty() || !IsPlainDirectory(::GetFileAttributesW(top.c_str()))) return names;
  std::vector<std::pair<std::wstring, std::string> > pending{{top, std::string()}};  // directory, its name
  EntryList entries;
  while (!pending.empty()) {
    // A copy, since pop_back destroys the element and the loop below adds to the same vector.
    const auto [path, shown] = pending.back();
    pending.pop_back();
    if (!Entries(path, entries)) continue;
    for (const auto& [name, kind] : entries) {
      const std::string utf8 = std::filesystem::path(name).u8string();
      names.push_back(shown.empty() ? utf8 : shown + "/" + utf8);
      // Links and junctions are listed but not entered.
      if (IsPlainDirectory(kind)) pending.emplace_back(path + L"\\" + name, names.back());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool MakeDirectory(const std::string& path) {
  const std::wstring wide = LongPath(path);
  return !wide.empty() && ::CreateDirectoryW(wide.c_str(), nullptr);
}

bool MakeDeepTree(const std::string& root, size_t levels, const std::string& name, const std::string& leaf) {
  std::wstring path = LongPath(root);
  const std::wstring level = L"\\" + Wide(name);
  if (path.empty() || !IsPlainDirectory(::GetFileAttributesW(path.c_str()))) return false;
  for (size_t k = 0; k < levels; ++k) {
    path += level;
    if (!::CreateDirectoryW(path.c_str(), nullptr)) return false;
  }
  if (leaf.empty()) return true;
  // CREATE_NEW fails when the leaf already exists, like O_EXCL in the POSIX version.
  HANDLE file = ::CreateFileW((path + L"\\" + Wide(leaf)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = ::WriteFile(file, "leaf", 4, &written, nullptr) && written == 4;
  // CloseHandle comes first so that the handle is closed even when the write failed.
  return ::CloseHandle(file) && ok;
}

long DeepTreeLevels(const std::string& root, std::string* leaf) {
  if (leaf) leaf->clear();
  std::wstring path = LongPath(root);
  if (path.empty() || !IsPlainDirectory(::GetFileAttributesW(path.c_str()))) return -1;
  EntryList entries;
  for (long levels = 0;; ++levels) {
    if (!Entries(path, entries)) return -1;
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](const auto& e) { return e.first[0] == L'.'; }),
                  entries.end());
    if (entries.size() > 1) return -1;
    if (entries.empty()) return levels;
    // A link or junction ends the chain as a leaf, just as a file does.
    if (!IsPlainDirectory(entries[0].second)) {
      if (leaf) *leaf = std::filesystem::path(entries[0].first).u8string();
      return levels;
    }
    path += L"\\" + entries[0].first;
  }
}

ScratchDir::ScratchDir() {
  std::string base = std::filesystem::temp_directory_path().u8string();
  std::replace(base.begin(), base.end(), '\\', '/');  // '/' between names, as the tests join them
  while (!base.empty() && base.back() == '/') base.pop_back();
  for (unsigned attempt = 0; _path.empty(); ++attempt) {
    const std::string name = base + "/luutest-deep-" + std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(::GetTickCount64()) + "-" + std::to_string(attempt);
    // Creation fails on an existing name, so success proves the directory is new. Only a name
    // collision is retried, with the next attempt number.
    if (::CreateDirectoryW(LongPath(name).c_str(), nullptr))
      _path = name;
    else if (::GetLastError() != ERROR_ALREADY_EXISTS || attempt > 1000)
      std::abort();
  }
}

ScratchDir::~ScratchDir() { RemoveTree(_path); }

bool RemoveTree(const std::string& directory) {
  const std::wstring top = LongPath(directory);
  if (top.empty()) return false;
  const DWORD attributes = ::GetFileAttributesW(top.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // A link or junction standing at `directory` goes itself; what it points to stays.
  if (!IsPlainDirectory(attributes))
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(top.c_str()) : ::DeleteFileW(top.c_str());
  bool ok = true;
  std::vector<std::wstring> path{top};  // from `directory` down to the directory being emptied
  // A parent is listed again after each child, so without this set a directory that cannot be
  // removed would be entered forever.
  std::set<std::wstring> stuck;         // directories that could not be emptied
  EntryList entries;
  while (!path.empty()) {
    const std::wstring current = path.back();
    bool entered = false;
    if (!Entries(current, entries)) ok = false;
    for (const auto& [name, kind] : entries) {
      const std::wstring below = current + L"\\" + name;
      // Windows refuses to delete read-only files, so the attribute is cleared first.
      if (kind & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(below.c_str(), kind & ~FILE_ATTRIBUTE_READONLY);
      if (IsPlainDirectory(kind)) {
        if (stuck.count(below)) continue;
        path.push_back(below);
        entered = true;
        // The next pass refills `entries` for the child, so this loop cannot go on; the remaining
        // names are met when the parent is listed again.
        break;
      }
      if (!((kind & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(below.c_str()) : ::DeleteFileW(below.c_str())))
        ok = false;
    }
    if (entered) continue;
    // Reached once no enterable directory is left. A failure is recorded and the walk goes on with
    // the parent, so siblings are still deleted.
    if (!::RemoveDirectoryW(current.c_str())) {
      ok = false;
      stuck.insert(current);
    }
    path.pop_back();
  }
  return ok;
}

// Windows puts no limit on the open handles of a process that a test could lower.
DescriptorLimit::DescriptorLimit(unsigned long) {}

DescriptorLimit::~DescriptorLimit() {}

#endif  // _WIN32

}  // namespace luutest
