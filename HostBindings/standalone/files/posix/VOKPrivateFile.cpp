#include "VOKPrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/StandaloneInternal.h"

VOKPrivateFile::Result VOKPrivateFile::Write(const char* path, const unsigned char* bytes, size_t length) {
  if (!path || !*path || (length > 0 && !bytes)) return Result::NotOpened;
  // Another process of the user works in the same area one flow at a time.
  standalone_host::AreaStepLock step;
  // Not blocking: a pipe planted at the path must not make the call wait for a reader. Not
  // truncating yet: whatever is there is checked before it is changed.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return Result::NotOpened;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    ::close(fd);
    return Result::NotOpened;
  }
  int flags = ::fcntl(fd, F_GETFL);
  bool ok = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 && ::ftruncate(fd, 0) == 0 &&
            ((info.st_mode & 07777) == 0600 || ::fchmod(fd, 0600) == 0);
  while (ok && length > 0) {
    ssize_t n = ::write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    // A partial file must not pass for the content.
    ::unlink(path);
    return Result::NotWritten;
  }
  return Result::Written;
}
