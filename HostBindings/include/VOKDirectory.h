// Directory listings, file information and deletion on the platform's file
// system, in the manner of a C directory API. Every function gives 0 on
// success and -1 on failure.
//
// Symbolic links are never followed: a listing is never opened through a
// link, file information describes the link itself (mode 0xA000), and a link
// is deleted as an entry.
#ifndef VOKDirectory_h
#define VOKDirectory_h

#include <cstddef>

#include "VOKTypes.h"

/** Longest entry name, its terminating NUL included. */
#define VOK_MAX_NAME 256

/** File type bits of VOKFileInfo::mode. */
#define VOK_MODE_TYPE 0xF000
#define VOK_MODE_REGULAR 0x8000
#define VOK_MODE_DIRECTORY 0x4000
#define VOK_MODE_LINK 0xA000

/** An open listing of a directory. */
typedef struct VOKDirectoryListing* VOKDirectory;

struct VOKDirectoryEntry {
  char name[VOK_MAX_NAME];
};

struct VOKFileInfo {
  unsigned short mode;  // file type and permission bits
  long long size;       // in bytes
  long long modified;   // seconds since 1970-01-01 UTC
};

/** Opens a listing of `path` into `*handle`; fails on a symbolic link or a non-directory. */
HB_API int VOKOpenDirectory(const char* path, VOKDirectory* handle);
/** Reads the next entry into `*entry`. At the end gives 0 with `*endOfDirectory` set to 1. */
HB_API int VOKReadDirectory(VOKDirectory handle, VOKDirectoryEntry* entry, int* endOfDirectory);
/** Closes the listing (a null handle is refused). */
HB_API int VOKCloseDirectory(VOKDirectory handle);

/** `directory`, the path separator and `name` into `out` (`outSize` bytes, NUL included);
 * fails when the result does not fit. An empty directory gives `name` alone. */
HB_API int VOKMakePath(const char* directory, const char* name, char* out, size_t outSize);
/** Information on `path` itself, a symbolic link included. */
HB_API int VOKGetFileInfo(const char* path, VOKFileInfo* info);
/** Deletes the file or the symbolic link `path`. */
HB_API int VOKDeleteFile(const char* path);
/** Deletes the empty directory `path`. */
HB_API int VOKDeleteDirectory(const char* path);

// The same operations on an entry `name` of an open listing. A walk over a
// tree uses these so that no path is resolved again: an entry replaced by a
// link while the walk runs is met as the link, never followed. `name` must be
// a single entry name (no separator, not "." or "..").
HB_API int VOKOpenDirectoryAt(VOKDirectory parent, const char* name, VOKDirectory* handle);
HB_API int VOKGetFileInfoAt(VOKDirectory parent, const char* name, VOKFileInfo* info);
HB_API int VOKDeleteFileAt(VOKDirectory parent, const char* name);
HB_API int VOKDeleteDirectoryAt(VOKDirectory parent, const char* name);

/** Opens a listing of the directory that `child` was opened from with VOKOpenDirectoryAt (or
 * that a listing given by this function climbed to), through `child` itself, never by a path.
 * Fails for a listing opened by path, and when that directory is no longer the one above
 * `child` (moved since). A walk over a deep tree climbs back with it and so keeps only one
 * listing open, whatever the depth. */
HB_API int VOKOpenParentDirectory(VOKDirectory child, VOKDirectory* handle);

#endif
