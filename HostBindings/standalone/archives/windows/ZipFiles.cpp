// The zip extraction's file layer on Windows: paths in their long form from the
// extraction directory's own name, every directory on the way held open as
// itself (never through a reparse point), files made with CREATE_NEW; and the
// names Windows cannot hold safely, refused before anything is written.
#include "archives/ZipFiles.h"

#include <algorithm>
#include <cstring>

#include "common/windows/StandaloneWindows.h"

namespace standalone_host {
namespace zip_files {

// Windows holds a component of 255 UTF-16 units (never fewer than 255 bytes of UTF-8) and, in the
// long form of paths, far longer paths: the bounds of Linux keep an archive extracting alike on both.
size_t ComponentLimit() { return 255; }
size_t PathLimit() { return 4096; }

namespace {

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The characters of a short (8.3) name besides letters and digits (and those beyond ASCII, which
// the code page decides on: taken as short here).
bool IsShortNameCharacter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c >= 0x80 ||
         std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

// Whether `name` fits the short form as it is: a base of 1 to 8 characters, and at most one dot
// followed by 1 to 3; the file system gives any other name a short alias of its own.
bool IsShortName(const std::string& name) {
  const size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3 || extension.find('.') != std::string::npos) return false;
  if (dot != std::string::npos && extension.empty()) return false;
  for (unsigned char c : name)
    if (c != '.' && !IsShortNameCharacter(c)) return false;
  return true;
}

// Whether the file system may give `name` a short alias of its own: a name that is not a short name
// written in upper case (a short name in lower or mixed case gets one on some file systems).
bool MayHaveAlias(const std::string& name) {
  if (!IsShortName(name)) return true;
  for (char c : name)
    if (c >= 'a' && c <= 'z') return true;
  return false;
}

// Whether `name` has the form of an alias that the file system makes for a long name: a short
// name whose base ends in "~" and a number ("LONGNA~1.TXT", "LO1F2A~12").
bool IsAliasForm(const std::string& name) {
  if (!IsShortName(name)) return false;
  const std::string base = name.substr(0, name.find('.'));
  const size_t tilde = base.rfind('~');
  if (tilde == std::string::npos || tilde == 0 || tilde + 1 >= base.size() || base[tilde + 1] == '0') return false;
  for (size_t i = tilde + 1; i < base.size(); ++i)
    if (base[i] < '0' || base[i] > '9') return false;
  return true;
}

}  // namespace

// Whether Windows can hold the component safely: ':' would open an alternate stream of a file,
// the characters <>"|?* and the control characters are refused there, a trailing dot or space
// is dropped (so that "a." would be "a"), and the device names (CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, COM0 to COM9, LPT0 to LPT9, their digit also as the superscript ¹, ² or ³), in any
// letter case, with or without an extension, name a device rather than a file.
bool HoldsName(const std::string& part) {
  for (unsigned char c : part)
    if (c < 0x20 || std::strchr("<>:\"|?*", c)) return false;
  if (part.empty() || part.back() == '.' || part.back() == ' ') return false;
  std::string base = part.substr(0, part.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();  // "NUL .txt" is the device too
  base = Upper(base);
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
    return false;
  if (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) {
    const std::string digit = base.substr(3);
    if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') return false;
    if (digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3") return false;
  }
  return true;
}

// Two kinds of names of one directory meet in one entry on Windows:
//  - names equal but for letter case, compared as the file system compares them, ordinally through
//    the system's upper-case table (CompareStringOrdinal), letters beyond ASCII included;
//  - a name of the form of a short alias ("LONGNA~1.TXT") beside a name that the file system may
//    give an alias of its own ("LONGNAME.txt", "Program Files": any name but a short one in upper
//    case): which alias that name gets depends on the order of creation and on the file system,
//    so a name of an alias's form is refused whenever its directory holds such a name.
// False also for a name that has no UTF-16 form.
bool HoldsSideBySide(std::vector<SiblingName>& names) {
  struct Spelling {
    size_t parent;
    std::wstring name;
    const std::string* text;
  };
  std::vector<Spelling> spellings;
  spellings.reserve(names.size());
  for (const SiblingName& entry : names) {
    spellings.push_back({entry.parent, std::wstring(), entry.name});
    if (!ToWide(*entry.name, spellings.back().name) || spellings.back().name.empty()) return false;
  }
  auto compare = [](const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE);
  };
  std::sort(spellings.begin(), spellings.end(), [&compare](const Spelling& a, const Spelling& b) {
    if (a.parent != b.parent) return a.parent < b.parent;
    const int order = compare(a.name, b.name);
    return order != CSTR_EQUAL ? order == CSTR_LESS_THAN : a.name < b.name;
  });
  for (size_t k = 1; k < spellings.size(); ++k) {
    const Spelling& a = spellings[k - 1];
    const Spelling& b = spellings[k];
    if (a.parent == b.parent && a.name != b.name && compare(a.name, b.name) == CSTR_EQUAL) return false;
  }
  for (size_t start = 0; start < spellings.size();) {
    size_t end = start;
    bool alias = false, longName = false;
    for (; end < spellings.size() && spellings[end].parent == spellings[start].parent; ++end) {
      alias = alias || IsAliasForm(*spellings[end].text);
      longName = longName || MayHaveAlias(*spellings[end].text);
    }
    if (alias && longName) return false;
    start = end;
  }
  return true;
}

namespace {

// A directory is held with the right to list it, which counts in the sharing checks, and a
// sharing that leaves deletion out: while the handle lives, nobody can rename, remove or replace
// the directory.
constexpr DWORD kDirectoryAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
constexpr DWORD kDirectoryShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The directory at `path` itself, never a reparse point (link or junction) standing there; no
// handle when it is anything else.
UniqueHandle OpenDirectory(const std::wstring& path) {
  UniqueHandle handle(::CreateFileW(path.c_str(), kDirectoryAccess, kDirectoryShare, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (handle &&
      (!::GetFileInformationByHandle(handle.get(), &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
       (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)))
    handle.reset();
  return handle;
}

}  // namespace

struct RootDirectory::State {
  UniqueHandle handle;
  std::wstring path;
};

RootDirectory::RootDirectory() = default;
RootDirectory::~RootDirectory() = default;

bool RootDirectory::Open(const char* path) {
  _state = std::make_unique<State>();
  std::wstring wide;
  if (!ToLongPath(path, wide)) return false;
  _state->handle = OpenDirectory(wide);
  if (!_state->handle) return false;
  // The walks name everything from the directory's own full name in its long form ("\\?\..."),
  // so that the depth of the tree is not bound by the short path limit.
  std::wstring name;
  if (!FinalPath(_state->handle.get(), name) || name.compare(0, 4, L"\\\\?\\") != 0) return false;
  if (name.back() == L'\\') name.pop_back();  // the root of a drive
  _state->path = std::move(name);
  return true;
}

struct OutputFile::State {
  UniqueHandle handle;
  std::wstring path;
};

OutputFile::OutputFile() = default;
OutputFile::~OutputFile() { Close(false); }

bool OutputFile::Write(const char* data, size_t length) {
  if (!_state) return false;
  while (length > 0) {
    DWORD written = 0;
    if (!::WriteFile(_state->handle.get(), data, static_cast<DWORD>(std::min<size_t>(length, 1u << 30)), &written,
                     nullptr) ||
        written == 0)
      return false;
    data += written;
    length -= written;
  }
  return true;
}

bool OutputFile::Close(bool keep) {
  if (!_state || !_state->handle) return false;
  if (!keep) {
    // Removed through the handle: the name may no longer be the file's.
    FILE_DISPOSITION_INFO gone{TRUE};
    ::SetFileInformationByHandle(_state->handle.get(), FileDispositionInfo, &gone, sizeof gone);
  }
  const bool closed = ::CloseHandle(_state->handle.release()) != 0;
  if (keep && !closed) ::DeleteFileW(_state->path.c_str());
  return keep && closed;
}

// The walk names what it makes by path from the extraction directory; every directory on that
// path is held open as itself (never through a reparse point) and cannot be renamed or replaced
// while it is, so that the path keeps meaning the directories the walk checked.
struct DirectoryWalk::State {
  explicit State(const RootDirectory::State* r) : root(r) {}
  const RootDirectory::State* root;
  std::wstring path;
  std::vector<UniqueHandle> held;  // the directories below the root down to the current one
  std::vector<size_t> lengths;     // the length of `path` in each directory above the current one

  bool ChildPath(const std::string& name, std::wstring& child) const {
    std::wstring wide;
    if (path.empty() || !ToWide(name, wide) || wide.empty()) return false;
    child.reserve(path.size() + 1 + wide.size());
    child = path;
    child += L'\\';
    child += wide;
    return true;
  }
};

DirectoryWalk::DirectoryWalk(const RootDirectory& root) : _state(std::make_unique<State>(root._state.get())) {}
DirectoryWalk::~DirectoryWalk() = default;

bool DirectoryWalk::Reset() {
  State& s = *_state;
  s.held.clear();
  s.lengths.clear();
  s.path = s.root ? s.root->path : std::wstring();
  return !s.path.empty();
}

// Made here with its access inherited from the extraction directory; what stands there once made
// must be a directory, not a reparse point.
bool DirectoryWalk::Make(const std::string& name) {
  std::wstring path;
  if (!_state->ChildPath(name, path)) return false;
  if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return false;
  return static_cast<bool>(OpenDirectory(path));
}

bool DirectoryWalk::Enter(const std::string& name) {
  State& s = *_state;
  std::wstring path;
  if (!s.ChildPath(name, path)) return false;
  UniqueHandle handle = OpenDirectory(path);
  if (!handle) return false;
  s.held.push_back(std::move(handle));
  s.lengths.push_back(s.path.size());
  s.path = std::move(path);
  return true;
}

bool DirectoryWalk::Leave() {
  State& s = *_state;
  if (s.held.empty()) return false;
  s.held.pop_back();
  s.path.resize(s.lengths.back());
  s.lengths.pop_back();
  return true;
}

// A new file only: CREATE_NEW refuses whatever stands there, a link included.
bool DirectoryWalk::Create(const std::string& leaf, OutputFile& out) {
  std::wstring path;
  if (!_state->ChildPath(leaf, path)) return false;
  out.Close(false);
  out._state = std::make_unique<OutputFile::State>();
  out._state->handle.reset(::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!out._state->handle) return false;
  out._state->path = std::move(path);
  return true;
}

}  // namespace zip_files
}  // namespace standalone_host
