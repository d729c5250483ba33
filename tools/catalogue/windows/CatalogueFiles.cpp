// The catalogue's file system needs on Windows: paths go to the system in
// UTF-16 in their long form (\\?\), the walk never enters a reparse point (a
// symbolic link, a junction) and takes no file through one, and the index
// file is made with an owner-only access list.
#include "../CatalogueFiles.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <memory>
#include <string>
#include <vector>

#include "common/windows/StandaloneWindows.h"

namespace catalogue {
namespace files {

namespace {

using standalone_host::ErrorText;
using standalone_host::ToUtf8;
using standalone_host::ToWide;
using standalone_host::UniqueHandle;

const char kBadName[] = "the name is not valid UTF-8";

// The long form of `path` ("\\?\C:\...", "\\?\UNC\server\share\...") in which it goes to the system.
bool Wide(const std::string& path, std::wstring& wide, std::string& reason) {
  if (!standalone_host::ToLongPath(path, wide)) {
    reason = kBadName;
    return false;
  }
  return true;
}

// Joins the two 32-bit halves and moves the epoch. For 116444736010000000 ticks, 10000000 are left
// after the subtraction, and times 100 that is 1000000000 ns, one second into 1970. The
// subtraction is signed, as times before 1970 come out negative.
long long Nanoseconds(const FILETIME& time) {
  const unsigned long long ticks = (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  // 100 ns ticks since 1601-01-01 UTC, to nanoseconds since 1970-01-01 UTC.
  return (static_cast<long long>(ticks) - 116444736000000000LL) * 100;
}

// The high half is widened before the shift, since shifting a 32-bit DWORD by 32 is undefined.
// High 1 and low 0 give 4294967296.
long long Size(DWORD high, DWORD low) {
  return static_cast<long long>((static_cast<unsigned long long>(high) << 32) | low);
}

FileState StateOf(DWORD sizeHigh, DWORD sizeLow, const FILETIME& written) {
  FileState state;
  state.size = Size(sizeHigh, sizeLow);
  state.modified = Nanoseconds(written);
  return state;  // the file's number needs the file opened: the size and time tell a change here
}

// Serves a single walk: the counters and _full are never reset. The limits, events and result
// vector are held by reference and must outlive the walker.
class Walker {
 public:
  Walker(const WalkLimits& limits, const WalkEvents& events, std::vector<FoundFile>& files, const std::string& root)
      : _limits(limits), _events(events), _files(files), _root(root), _start(files.size()) {}

  // Adds the part files of one folder, then visits its subfolders. False means that the stopped
  // event asked for an end, and each level passes it up. An unreadable folder or a reached limit
  // still gives true and is told through the incomplete event.
  bool Folder(const std::string& path, int depth) {
    std::wstring wide;
    std::string reason;
    if (!Wide(path, wide, reason)) {
      Incomplete(path, "cannot read the folder " + Quoted(path) + ": " + reason);
      return true;
    }
    WIN32_FIND_DATAW entry;
    const std::wstring pattern = wide + (wide.back() == L'\\' ? L"*" : L"\\*");
    HANDLE found = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                      FIND_FIRST_EX_LARGE_FETCH);
    if (found == INVALID_HANDLE_VALUE) {
      const DWORD code = ::GetLastError();
      // The root of an empty drive lists not even . and .., and ends here with this code: it is an
      // empty folder, not a failure.
      if (code != ERROR_FILE_NOT_FOUND)
        Incomplete(path, "cannot read the folder " + Quoted(path) + ": " + ErrorText(code));
      return true;
    }
    // Closes the search on each way out of the loop. CloseHandle would not do, as a search handle
    // needs FindClose.
    std::unique_ptr<void, BOOL(WINAPI*)(HANDLE)> listing(found, ::FindClose);
    std::vector<std::string> folders;
    for (bool more = true; more; more = ::FindNextFileW(found, &entry) != 0) {
      if (_events.stopped && _events.stopped()) return false;
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      std::string utf8;
      if (!ToUtf8(name, utf8)) continue;  // no UTF-8 name: no path of this walk can name it
      // A reparse point is never followed: neither a folder nor a file through it.
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        folders.push_back(utf8);
      } else if (IsPartFileName(utf8)) {
        // Only this walk's files count, as the vector may already hold others. With maxFiles 2 the
        // third part file found sets _full, so a tree with exactly two is not reported as cut
        // short.
        if (_files.size() - _start >= _limits.maxFiles) {
          if (!_full)
            Incomplete(_root, "more than " + std::to_string(_limits.maxFiles) + " part files under " + Quoted(_root) +
                                  ": the rest are left out");
          _full = true;
          return true;
        }
        _files.push_back(
            FoundFile{Join(path, utf8), StateOf(entry.nFileSizeHigh, entry.nFileSizeLow, entry.ftLastWriteTime)});
        if (_events.found) _events.found(_files.size() - _start);
      }
    }
    // Read straight after the loop, before another call can replace the code that ended it. After
    // a failure the files already added stay, and the subfolders found so far are still visited.
    const DWORD end = ::GetLastError();
    if (end != ERROR_NO_MORE_FILES && end != ERROR_SUCCESS)
      Incomplete(path, "cannot read the folder " + Quoted(path) + ": " + ErrorText(end));
    // Closed before going down, so that a deep tree does not hold one open search per level.
    listing.reset();
    for (const std::string& name : folders) {
      const std::string child = Join(path, name);
      // The root is at depth 0. With maxDepth 1 its direct subfolders are listed, and a folder
      // inside those, at depth 2, is left out. Such folders do not count towards maxFolders.
      if (depth + 1 > _limits.maxDepth) {
        Incomplete(child, "the folder " + Quoted(child) + " is more than " + std::to_string(_limits.maxDepth) +
                              " folders deep: it is left out");
        continue;
      }
      // The root is not counted. With maxFolders 3 the fourth subfolder ends the whole walk, while
      // the depth limit skips just one branch.
      if (++_folders > _limits.maxFolders) {
        Incomplete(_root, "more than " + std::to_string(_limits.maxFolders) + " folders under " + Quoted(_root) +
                              ": the rest are left out");
        _full = true;
        return true;
      }
      if (!Folder(child, depth + 1)) return false;
      if (_full) return true;
    }
    return true;
  }

 private:
  // The folder must not be empty, since its last character is read. C:/parts and a give
  // C:/parts\a.
  static std::string Join(const std::string& folder, const std::string& name) {
    return folder + (folder.back() == '\\' || folder.back() == '/' ? "" : "\\") + name;
  }
  void Incomplete(const std::string& folder, const std::string& line) {
    if (_events.incomplete) _events.incomplete(folder, line);
  }

  const WalkLimits& _limits;
  const WalkEvents& _events;
  std::vector<FoundFile>& _files;
  const std::string _root;
  const size_t _start;
  size_t _folders = 0;
  // Ends the walk at every level while Folder still returns true, which keeps a cut-short result
  // apart from a stopped one.
  bool _full = false;
};

// SHA-256 through the system's own provider.
class Sha256 {
 public:
  // A failure leaves _hash null, and Update and Finish then return false, so the caller needs no
  // separate check after construction.
  Sha256() {
    if (BCryptOpenAlgorithmProvider(&_algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) _algorithm = nullptr;
    if (_algorithm && BCryptCreateHash(_algorithm, &_hash, nullptr, 0, nullptr, 0, 0) != 0) _hash = nullptr;
  }
  // The hash goes first, since it was made from the provider closed after it.
  ~Sha256() {
    if (_hash) BCryptDestroyHash(_hash);
    if (_algorithm) BCryptCloseAlgorithmProvider(_algorithm, 0);
  }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  bool Update(const unsigned char* bytes, DWORD size) {
    return _hash && BCryptHashData(_hash, const_cast<unsigned char*>(bytes), size, 0) == 0;
  }
  // Ends the hash, so one object serves one digest. Each byte gives two lower-case digits, high
  // half first: 0xAF becomes af, and 32 bytes become 64 characters.
  bool Finish(std::string& hex) {
    unsigned char sum[32];
    if (!_hash || BCryptFinishHash(_hash, sum, sizeof sum, 0) != 0) return false;
    static const char kDigits[] = "0123456789abcdef";
    hex.clear();
    for (unsigned char c : sum) {
      hex += kDigits[c >> 4];
      hex += kDigits[c & 15];
    }
    return true;
  }

 private:
  BCRYPT_ALG_HANDLE _algorithm = nullptr;
  BCRYPT_HASH_HANDLE _hash = nullptr;
};

}  // namespace

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Makes the path absolute against the current directory: in C:\parts, a becomes C:\parts\a. When a
// step fails the path comes back as it was given, with no error told.
std::string FullPath(const std::string& path) {
  std::wstring wide;
  std::string full;
  if (path.compare(0, 4, "\\\\?\\") == 0 || path.compare(0, 4, "//?/") == 0) {
    // The long form names what it names as it is written: only its separators are the system's.
    return standalone_host::ToLongPath(path, wide) && ToUtf8(wide, full) ? full : path;
  }
  if (!ToWide(path, wide) || wide.empty()) return path;
  std::wstring absolute(MAX_PATH, L'\0');
  // The length needed can change between calls if the current directory does, so a larger buffer
  // may be too small again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD length =
        ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(absolute.size()), absolute.data(), nullptr);
    if (length == 0) return path;
    // On success the length leaves out the ending null. Otherwise it is the size needed with the
    // null: 300 for a buffer of 260 leads to a new one of 301.
    if (length < absolute.size()) {
      absolute.resize(length);
      return ToUtf8(absolute, full) ? full : path;
    }
    absolute.assign(length + 1, L'\0');
  }
  return path;
}

bool IsFolder(const std::string& path, std::string& reason) {
  std::wstring wide;
  if (!Wide(path, wide, reason)) return false;
  // The named folder may be reached through a link: the user's own choice.
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    reason = ErrorText(::GetLastError());
    return false;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    reason = "not a folder";
    return false;
  }
  return true;
}

// Adds to files without clearing it. True does not promise a complete list, as what was left out
// is told only through the events. After false, the files found so far stay in the vector.
bool Walk(const std::string& root, const WalkLimits& limits, const WalkEvents& events, std::vector<FoundFile>& files) {
  Walker walker(limits, events, files, root);
  return walker.Folder(root, 0);
}

bool Look(const std::string& path, FileState& state, std::string& reason) {
  std::wstring wide;
  if (!Wide(path, wide, reason)) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    reason = ErrorText(::GetLastError());
    return false;
  }
  state = StateOf(data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);
  return true;
}

// The outputs count only when this returns true: digest and state are already written when the
// last check finds a change.
bool Digest(const std::string& path, std::string& digest, FileState& state, std::string& reason) {
  std::wstring wide;
  if (!Wide(path, wide, reason)) return false;
  // Sharing is fully open, so other programs may write to, rename or delete the file meanwhile;
  // hence the comparison of its size and time before and after.
  UniqueHandle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) {
    reason = ErrorText(::GetLastError());
    return false;
  }
  // Never a pipe or a device put at the path.
  BY_HANDLE_FILE_INFORMATION before, after;
  if (::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.get(), &before) ||
      (before.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    reason = "not a regular file";
    return false;
  }
  Sha256 sha;
  std::vector<unsigned char> buffer(1 << 16);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      reason = ErrorText(::GetLastError());
      return false;
    }
    // A successful read of zero bytes is the end of the file. An empty file stops here at once and
    // gets the digest of no data.
    if (got == 0) break;
    if (!sha.Update(buffer.data(), got)) {
      reason = "the digest could not be computed";
      return false;
    }
  }
  if (!sha.Finish(digest) || !::GetFileInformationByHandle(file.get(), &after)) {
    reason = "the digest could not be computed";
    return false;
  }
  state = StateOf(before.nFileSizeHigh, before.nFileSizeLow, before.ftLastWriteTime);
  const FileState later = StateOf(after.nFileSizeHigh, after.nFileSizeLow, after.ftLastWriteTime);
  if (later.size != state.size || later.modified != state.modified) {
    reason = "the file changed while it was read";
    return false;
  }
  return true;
}

// Tells what is at the path and, with create, makes the file if it is missing. The value of found
// is set only when this returns true.
bool PrepareIndexFile(const std::string& path, bool create, IndexFile& found, std::string& reason) {
  std::wstring wide;
  if (!Wide(path, wide, reason)) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    // Tested before the folder flag, because a junction carries both. The attributes are those of
    // the link itself, not of its target.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      reason = "it is a symbolic link";
      return false;
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      reason = "it is not a regular file";
      return false;
    }
    found = Size(data.nFileSizeHigh, data.nFileSizeLow) == 0 ? IndexFile::kEmpty : IndexFile::kFile;
    return true;
  }
  const DWORD code = ::GetLastError();
  // Only a missing file goes on. A missing parent folder gives ERROR_PATH_NOT_FOUND and is a
  // failure, with or without create.
  if (code != ERROR_FILE_NOT_FOUND) {
    reason = ErrorText(code);
    return false;
  }
  if (!create) {
    found = IndexFile::kMissing;
    return true;
  }
  // Made new, never through a reparse point, with an access list for the user alone.
  UniqueHandle file(::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  // CREATE_NEW also fails if something appeared at the path since the look above, so kMade stands
  // for a file made by this call. Share mode 0 keeps others from opening it until the access list
  // is set, which needs WRITE_DAC.
  if (!file) {
    reason = ErrorText(::GetLastError());
    return false;
  }
  if (!standalone_host::SetOwnerOnly(file.get(), false)) {
    // Saved first, as the clean-up calls can overwrite it. The handle is closed before the delete,
    // which share mode 0 would otherwise block.
    const DWORD error = ::GetLastError();
    file.reset();
    ::DeleteFileW(wide.c_str());
    reason = ErrorText(error);
    return false;
  }
  found = IndexFile::kMade;
  return true;
}

}  // namespace files
}  // namespace catalogue
