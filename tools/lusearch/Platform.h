// What lusearch needs of the operating system: its standard streams, its
// environment, its command line and a few file operations in their safe forms.
// posix/Platform.cpp implements it on POSIX systems, windows/Platform.cpp on Windows.
// Names cross this interface in UTF-8.
#ifndef LUSEARCH_PLATFORM_H
#define LUSEARCH_PLATFORM_H

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lusearch {
namespace platform {

/** The file system's path of the UTF-8 name `name`, and the UTF-8 name of `path`. */
inline std::filesystem::path Path(const std::string& name) { return std::filesystem::u8path(name); }
inline std::string Name(const std::filesystem::path& path) { return path.u8string(); }

/** Whether `c` ends the directory part of a path: "/" (on Windows "\\" and the ":" of a drive too). */
bool EndsDirectoryPart(char c);

/** The program's arguments in UTF-8 (argv[0] first); standard input, output and error carry bytes
 * as they are (no line-end translation). Called first. */
std::vector<std::string> Arguments(int argc, char** argv);

/** Sets the variable `name` of the process's environment (and of the programs it starts). */
bool SetEnvironment(const char* name, const char* value);

/** Starts this program again with the same command line and the current environment, and ends
 * with its exit status; returns (false) only when it could not be started. */
bool StartAgain(char** argv);

/** A stream on a copy of standard output, which from then on points at standard error; the copy
 * is not handed on to programs started later. Null when standard output cannot be so moved (it is
 * then left as it was). */
std::FILE* MoveStandardOutputAside();

/** Writes `size` bytes on standard error as they are, through no buffer (safe in a failing
 * program). */
void WriteStandardError(const char* text, size_t size);

/** From now on the first SIGINT or SIGTERM (on Windows Ctrl-C, Ctrl-Break or the console's
 * close) sets `flag` instead of ending the program, so that a long command ends at its next step
 * with its work consistent; a second one ends the program at once. */
void StopOnInterrupt(std::atomic<bool>* flag);

/** True when standard error is a terminal. */
bool StandardErrorIsTerminal();

/** The directory for temporary files: true and `directory`, or false, the variable that names
 * it (`variable`, its value `value`) and the system's `reason`. */
bool TemporaryDirectory(std::string& directory, std::string& variable, std::string& value, std::string& reason);

/** Makes a new owner-only directory `under/<prefix><unique suffix>`: true and its name `made`, or
 * false and the system's `reason`. */
bool MakePrivateDirectory(const std::string& under, const std::string& prefix, std::string& made, std::string& reason);

/** Makes the directory `path` and its missing parents: true, or false and the system's `reason`
 * (a drive that is not there is named so). */
bool MakeDirectories(const std::string& path, std::string& reason);

/** What stands at an input's path. */
enum class InputKind { kReadableFile, kNotRegular, kUnreadable };

/** Whether `path` names a regular file this program can read (links are followed); `reason` is
 * the system's when it cannot be read. */
InputKind CheckInputFile(const std::string& path, std::string& reason);

/** Writes `content` whole as a new owner-only file (named by `freshName`, beside `path`) and
 * renames it onto `path`: whatever stood there (a file of any mode, a link) is replaced, never
 * written through, and no half file is left. False with the system's `reason` otherwise. */
bool ReplaceWithNewFile(const std::string& path, const std::string& content,
                        const std::function<std::string()>& freshName, std::string& reason);

/** Fills `bytes` with `size` bytes from the system's cryptographic random source; false when it
 * cannot give them. */
bool RandomBytes(unsigned char* bytes, size_t size);

/** From now on an interruption (SIGINT, SIGTERM and SIGHUP; on Windows Ctrl-C, Ctrl-Break and the
 * closing of the console) no longer ends the program: `onStop` runs once instead, on a thread of
 * its own, and should make the program end soon. Call once, before other threads start. */
bool CatchStopRequests(std::function<void()> onStop);

/** Hands the web address `url` to the desktop's opener (xdg-open; on Windows the shell's default
 * browser), as one argument and through no shell, without waiting for it; false with the
 * system's `reason` when the opener could not be started. */
bool OpenAddress(const std::string& url, std::string& reason);

}  // namespace platform
}  // namespace lusearch

#endif
