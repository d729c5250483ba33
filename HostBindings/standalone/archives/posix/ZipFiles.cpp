// The zip extraction's file layer on POSIX systems: directories opened by
// descriptor from their parent with O_NOFOLLOW, files made with O_EXCL.
#include "archives/ZipFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace standalone_host {
namespace zip_files {

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : _fd(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { Reset(); }
  int Get() const { return _fd; }
  void Reset(int fd = -1) {
    if (_fd >= 0) ::close(_fd);
    _fd = fd;
  }
  int Release() {
    int fd = _fd;
    _fd = -1;
    return fd;
  }

 private:
  int _fd;
};

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

size_t ComponentLimit() { return NAME_MAX; }
size_t PathLimit() { return PATH_MAX; }

// Every name that stays under the extraction directory is a name of its own here.
bool HoldsName(const std::string&) { return true; }
bool HoldsSideBySide(std::vector<SiblingName>&) { return true; }

struct RootDirectory::State {
  FileDescriptor fd;
};

RootDirectory::RootDirectory() = default;
RootDirectory::~RootDirectory() = default;

bool RootDirectory::Open(const char* path) {
  _state = std::make_unique<State>();
  _state->fd.Reset(::open(path, kDirectoryFlags));
  return _state->fd.Get() >= 0;
}

struct OutputFile::State {
  FileDescriptor fd;
  int parent = -1;  // the walk's directory, open while the file is
  std::string leaf;
};

OutputFile::OutputFile() = default;
OutputFile::~OutputFile() { Close(false); }

bool OutputFile::Write(const char* data, size_t length) {
  if (!_state) return false;
  while (length > 0) {
    ssize_t n = ::write(_state->fd.Get(), data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool OutputFile::Close(bool keep) {
  if (!_state || _state->fd.Get() < 0) return false;
  const bool closed = ::close(_state->fd.Release()) == 0;
  if (!keep || !closed) ::unlinkat(_state->parent, _state->leaf.c_str(), 0);
  return keep && closed;
}

// Only the directory the walk stands in is open: it climbs back through "..", which must be the
// directory it came from, so that the depth of the tree costs neither descriptors nor stack.
struct DirectoryWalk::State {
  explicit State(const RootDirectory::State* r) : root(r) {}
  const RootDirectory::State* root;
  FileDescriptor current;
  std::vector<struct stat> identities;  // from the root down to the current directory

  bool Arrived() {
    struct stat identity;
    if (current.Get() < 0 || ::fstat(current.Get(), &identity) != 0) {
      current.Reset();
      return false;
    }
    identities.push_back(identity);
    return true;
  }
};

DirectoryWalk::DirectoryWalk(const RootDirectory& root) : _state(std::make_unique<State>(root._state.get())) {}
DirectoryWalk::~DirectoryWalk() = default;

bool DirectoryWalk::Reset() {
  State& s = *_state;
  s.identities.clear();
  s.current.Reset(s.root ? ::dup(s.root->fd.Get()) : -1);
  return s.Arrived();
}

bool DirectoryWalk::Make(const std::string& name) {
  State& s = *_state;
  if (s.current.Get() < 0) return false;
  if (::mkdirat(s.current.Get(), name.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat info;
  return ::fstatat(s.current.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

bool DirectoryWalk::Enter(const std::string& name) {
  State& s = *_state;
  if (s.current.Get() < 0) return false;
  s.current.Reset(::openat(s.current.Get(), name.c_str(), kDirectoryFlags));
  return s.Arrived();
}

bool DirectoryWalk::Leave() {
  State& s = *_state;
  if (s.current.Get() < 0 || s.identities.size() < 2) return false;
  s.identities.pop_back();
  s.current.Reset(::openat(s.current.Get(), "..", kDirectoryFlags));
  struct stat info;
  const struct stat& expected = s.identities.back();
  if (s.current.Get() < 0 || ::fstat(s.current.Get(), &info) != 0 || info.st_dev != expected.st_dev ||
      info.st_ino != expected.st_ino) {
    s.current.Reset();
    return false;
  }
  return true;
}

// Never replaces or follows what is there: O_EXCL also refuses an existing link.
bool DirectoryWalk::Create(const std::string& leaf, OutputFile& out) {
  State& s = *_state;
  if (s.current.Get() < 0) return false;
  out.Close(false);
  out._state = std::make_unique<OutputFile::State>();
  out._state->fd.Reset(
      ::openat(s.current.Get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out._state->fd.Get() < 0) return false;
  out._state->parent = s.current.Get();
  out._state->leaf = leaf;
  return true;
}

}  // namespace zip_files
}  // namespace standalone_host
