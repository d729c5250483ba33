// The standalone host's portable calls to its operating system: the
// environment, the shape of paths, whole regular files, atomic writes, digests
// and memory advice. platform/posix/ and platform/windows/ hold their two
// forms, of which the build takes one; the shared sources call only these (and
// the platform forms of their own concern, under CONCERN/posix/ and
// CONCERN/windows/). Names are UTF-8 here on every system. Not part of any
// interface.
#ifndef StandalonePlatform_h
#define StandalonePlatform_h

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace standalone_host {
namespace platform {

// ---- the environment ----

/** The value of the environment variable `name` in UTF-8, read from the process's own environment
 * every time (on Windows GetEnvironmentVariableW: a variable that the application set with
 * SetEnvironmentVariableW is seen, and no value passes through the ANSI code page). False when the
 * variable is not set, or its value is not text. */
bool GetEnvironment(const char* name, std::string& value);

// ---- paths ----

/** Whether `c` separates the components of a path ('/'; on Windows the backslash too). */
bool IsSeparator(char c);
/** Whether a single entry name cannot hold `c`: a separator, and on Windows the ':' of a drive or
 * a stream. */
bool BreaksEntryName(char c);
/** The part of `path` that names where it starts, as written ("" for a relative path): "/"; on
 * Windows a drive ("C:" or "C:\"), a share ("\\server\share\"), a long-form root ("\\?\C:\") or
 * the root of the current drive ("\"). */
std::string RootOf(const std::string& path);
/** The user's cache directory as the system names it (the XDG cache directory, else ~/.cache; on
 * Windows the local application data folder); false when it names none. */
bool UserCacheDirectory(std::string& directory);

// ---- files ----

/** A regular file opened for reading. A named pipe, a device or a directory at the path is
 * refused at once, never waited for; what is checked is what is read. */
class RegularFile {
 public:
  RegularFile() = default;
  ~RegularFile() { Close(); }
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  /** Opens the regular file `path` (links followed); false for anything else or a failure. */
  bool Open(const char* path);
  bool IsOpen() const { return _native != -1; }
  /** Its size when it was opened. */
  std::uint64_t Size() const { return _size; }
  /** Up to `length` bytes from the current position: how many were read (0 at the end), or -1. */
  long long Read(char* data, size_t length);
  /** Up to `length` bytes at `offset`, the position left alone (so that threads may share the
   * file): how many were read (0 at the end), or -1 with the system's error code in `error`. */
  long long ReadAt(char* data, size_t length, std::uint64_t offset, int& error) const;
  void Close();

 private:
  std::intptr_t _native = -1;  // the platform's descriptor or handle; -1 when closed
  std::uint64_t _size = 0;
};

/** Whether `path` names a regular file on a disk (links followed): not a directory, a pipe or a
 * device. */
bool IsRegularFile(const char* path);
/** Removes the file `path` (a link itself, never what it points at). */
bool RemoveFile(const char* path);
/** Makes the file `path` owner-only (on Windows a protected access list for the user alone). */
bool MakeFileOwnerOnly(const std::string& path);
/** Whether the entry at `path` is a link or another redirection of the platform that a status
 * does not tell (on Windows a reparse point: a junction, say); false with `ok` false when it
 * cannot be told. */
bool IsRedirection(const std::filesystem::path& path, bool& ok);
/** Writes `bytes` to `path` through a new owner-only file of a name of its own beside it, then
 * renamed onto it, so that a reader sees the old content or the new one, never a part, and a link
 * at the path is replaced, never written through. Nothing is forced to the disk: what is written
 * so is derived, and a derivation makes it again. On failure false with errno set. */
bool WriteFileAtomically(const std::string& path, const std::string& bytes);

// ---- digests ----

/** The MD5 digest of `length` bytes (OpenSSL's; on Windows the system's own, CNG); false when it
 * cannot be computed. */
bool Md5(const char* bytes, size_t length, unsigned char (&digest)[16]);

// ---- memory ----

/** Runs `meanwhile` while the `length` bytes at `buffer`, fresh memory about to be written whole,
 * are made ready where the system can be advised to (large pages faulted in by helper threads);
 * advice only: the content is untouched and a refusal changes nothing. */
void PrepareForCopy(const char* buffer, size_t length, const std::function<void()>& meanwhile);

}  // namespace platform
}  // namespace standalone_host

#endif
