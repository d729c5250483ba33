// The file layer of the zip extraction: the extraction directory, walks through
// it that make and enter its directories and make new files there, one
// component at a time and never through a link (on Windows a reparse point),
// and the platform's bounds and rules on the names it can hold.
// archives/posix/ZipFiles.cpp and archives/windows/ZipFiles.cpp are its two
// forms; the build takes one. Not part of any interface.
#ifndef ZipFiles_h
#define ZipFiles_h

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace standalone_host {
namespace zip_files {

/** The most bytes of one component of an entry's name. */
size_t ComponentLimit();
/** The most bytes of the extraction directory's path and an entry's name below it, joined. */
size_t PathLimit();

/** Whether the platform's file system holds the component `name` as a file or directory of that
 * very name (never a device, a stream of another file, or a name it would shorten). */
bool HoldsName(const std::string& name);

/** An entry name in one directory of the extraction (`parent` tells the directory). */
struct SiblingName {
  size_t parent;
  const std::string* name;
};
/** Whether the platform holds every name of `names` beside the others of its directory as an
 * entry of its own (never one that the file system would take for another, as names equal but
 * for letter case are on Windows). May reorder `names`. */
bool HoldsSideBySide(std::vector<SiblingName>& names);

/** The extraction directory itself, never a link standing at its path. */
class RootDirectory {
 public:
  RootDirectory();
  ~RootDirectory();
  RootDirectory(const RootDirectory&) = delete;
  RootDirectory& operator=(const RootDirectory&) = delete;
  bool Open(const char* path);

 private:
  friend class DirectoryWalk;
  struct State;
  std::unique_ptr<State> _state;
};

/** A new file that a walk made: removed again unless kept and closed. */
class OutputFile {
 public:
  OutputFile();
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  bool Write(const char* data, size_t length);
  /** Closes the file, which stays only when `keep` and it closed well; true when it stays. */
  bool Close(bool keep);

 private:
  friend class DirectoryWalk;
  struct State;
  std::unique_ptr<State> _state;
};

/** A walk through the extraction directory, one component at a time from its root. */
class DirectoryWalk {
 public:
  explicit DirectoryWalk(const RootDirectory& root);
  ~DirectoryWalk();
  DirectoryWalk(const DirectoryWalk&) = delete;
  DirectoryWalk& operator=(const DirectoryWalk&) = delete;

  /** Back to the root. */
  bool Reset();
  /** Makes the directory `name` here, owner-only; an existing directory is fine, anything else
   * (a link among them) is not. */
  bool Make(const std::string& name);
  /** Goes into the directory `name` here, never through a link. */
  bool Enter(const std::string& name);
  /** Goes back to the directory the walk came from. */
  bool Leave();
  /** Makes the new file `leaf` here: never replaces or follows what stands there. */
  bool Create(const std::string& leaf, OutputFile& out);

 private:
  struct State;
  std::unique_ptr<State> _state;
};

}  // namespace zip_files
}  // namespace standalone_host

#endif
