// The portable calls on files on POSIX systems: descriptors opened without
// waiting, checked on the descriptor, closed on exec.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/Platform.h"

namespace standalone_host {
namespace platform {

bool RegularFile::Open(const char* path) {
  Close();
  if (!path || !*path) return false;
  // O_NONBLOCK: a named pipe at the path must not wait for a writer before it can be refused;
  // a regular file is then read in the ordinary blocking way.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  _native = fd;
  struct stat info;
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    Close();
    return false;
  }
  _size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

long long RegularFile::Read(char* data, size_t length) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(_native), data, length);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

long long RegularFile::ReadAt(char* data, size_t length, std::uint64_t offset, int& error) const {
  for (;;) {
    const ssize_t n = ::pread(static_cast<int>(_native), data, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    return n;
  }
}

void RegularFile::Close() {
  if (_native != -1) ::close(static_cast<int>(_native));
  _native = -1;
  _size = 0;
}

bool IsRegularFile(const char* path) {
  struct stat info;
  return path && *path && ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool RemoveFile(const char* path) { return path && *path && ::unlink(path) == 0; }

bool MakeFileOwnerOnly(const std::string& path) { return ::chmod(path.c_str(), 0600) == 0; }

bool IsRedirection(const std::filesystem::path&, bool& ok) {
  // A symbolic link is told by its status; there is nothing else.
  ok = true;
  return false;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
  std::string pattern = path + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());  // owner-only
  if (fd < 0) return false;
  const char* p = bytes.data();
  size_t left = bytes.size();
  bool ok = true;
  while (left > 0) {
    const ssize_t written = ::write(fd, p, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += written;
    left -= static_cast<size_t>(written);
  }
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(name.data(), path.c_str()) != 0) ok = false;
  if (!ok) {
    const int error = errno;
    ::unlink(name.data());
    errno = error;
  }
  return ok;
}

}  // namespace platform
}  // namespace standalone_host
