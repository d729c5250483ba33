// Directory handles of the Windows standalone host, shared by its directory
// services and its tree walks. An entry is opened relative to the handle of its
// directory (no path resolved again) and always as itself: a reparse point
// (symbolic link, junction) is opened, described and deleted as the link, never
// followed. Built only for Windows; not part of any interface.
#ifndef DirectoryHandles_h
#define DirectoryHandles_h

#include <string>
#include <vector>

#include "common/windows/StandaloneWindows.h"
#include "files/DirectoryShared.h"

namespace standalone_host {

/** What the platform tells of an open file or directory. */
struct HandleFacts {
  FileIdentity identity;
  DWORD attributes = 0;
  unsigned long long size = 0;
  long long modified = 0;  // seconds since 1970-01-01 UTC
  bool IsLink() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
  bool IsDirectory() const { return !IsLink() && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
  /** The type and permission bits of a VOKFileInfo: a reparse point is a link, the read-only
   * attribute takes the write bits away. */
  unsigned short Mode() const;
};

/** Rights a listing or a walk opens a directory with. */
constexpr DWORD kListRights = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

/** Describes the open `handle`. */
bool Describe(HANDLE handle, HandleFacts& facts);

/** How opening an entry went. */
enum class EntryOpen { Opened, Gone, NotADirectory, Failed };

/** Opens `path` (UTF-8) itself with `rights`, a reparse point as the link. */
EntryOpen OpenPath(const std::string& path, DWORD rights, UniqueHandle& handle);
/** Opens the entry `name` (UTF-8, one component) of the directory open at `directory` with
 * `rights`, a reparse point as the link; with `directoryOnly`, anything but a directory (or a
 * reparse point that stands for one) is NotADirectory. */
EntryOpen OpenEntry(HANDLE directory, const std::string& name, DWORD rights, bool directoryOnly, UniqueHandle& handle);

/** Opens, or makes, the entry `name` (UTF-8, one component) of the directory open at `directory`,
 * relative to that handle and a reparse point as itself: `disposition` is FILE_OPEN, FILE_CREATE
 * or FILE_OPEN_IF, `options` adds FILE_DIRECTORY_FILE or FILE_NON_DIRECTORY_FILE, and an entry made
 * gets `security` (null: what it inherits). Gives ERROR_SUCCESS, or the system's error (a Win32
 * code; ERROR_DIRECTORY for an entry that is not of the kind asked). */
DWORD CreateEntry(HANDLE directory, const std::string& name, DWORD rights, DWORD share, ULONG disposition,
                  ULONG options, PSECURITY_DESCRIPTOR security, UniqueHandle& handle);

/** Deletes the file, link or empty directory open at `handle` (opened with DELETE). */
bool DeleteOpen(HANDLE handle);

/** Opens the directory `parent` again, from `child`, an open directory that was its entry
 * `name`: by its identity on the volume, or else by the path above `child`. Fails unless the
 * directory opened is `parent`, a real directory, and its entry `name` is still `child`. */
bool OpenParent(HANDLE child, const FileIdentity& parent, const std::string& name, UniqueHandle& handle);

/** Reads the entries of an open directory, "." and ".." included, a batch at a time. */
class DirectoryReader {
 public:
  /** 1 with the next entry's name (UTF-8), 0 at the end (and after), -1 on failure. */
  int Next(HANDLE directory, std::string& name);

 private:
  std::vector<unsigned char> _buffer;
  size_t _offset = 0;  // of the next entry in the batch
  size_t _filled = 0;  // bytes of the batch; 0: a batch is to be read
  bool _started = false;
  bool _ended = false;
};

}  // namespace standalone_host

#endif
