#include "VOKPrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "common/StandaloneInternal.h"

struct VOKPrivateFile::State {
  // Another process of the user works in the same area one flow at a time.
  standalone_host::AreaStepLock step;
  std::string path;
  int fd = -1;
  bool ok = true;  // every step so far went well
};

VOKPrivateFile::VOKPrivateFile() : _state(nullptr) {}

VOKPrivateFile::~VOKPrivateFile() {
  if (!_state) return;
  _state->ok = false;  // given up before Close: not the whole content
  Close();
}

bool VOKPrivateFile::Open(const char* path) {
  if (_state || !path || !*path) return false;
  State* state = new (std::nothrow) State;
  if (!state) return false;
  try {
    state->path = path;
  } catch (...) {
    delete state;
    return false;
  }
  // Not blocking: a pipe planted at the path must not make the call wait for a reader. Not
  // truncating yet: whatever is there is checked before it is changed.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  struct stat info;
  if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    delete state;
    return false;
  }
  state->fd = fd;
  int flags = ::fcntl(fd, F_GETFL);
  // Once opened, what goes wrong removes the file: Append and Close then fail. A new file is
  // left as it is: truncating even an empty file makes some file systems (ext4) start writing
  // it to the disk when it is closed, which the caller would wait for.
  state->ok = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 &&
              (info.st_size == 0 || ::ftruncate(fd, 0) == 0) &&
              ((info.st_mode & 07777) == 0600 || ::fchmod(fd, 0600) == 0);
  _state = state;
  return true;
}

bool VOKPrivateFile::Append(const unsigned char* bytes, size_t length) {
  if (!_state || !_state->ok) return false;
  if (length > 0 && !bytes) _state->ok = false;
  while (_state->ok && length > 0) {
    ssize_t n = ::write(_state->fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      _state->ok = false;
      break;
    }
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return _state->ok;
}

VOKPrivateFile::Result VOKPrivateFile::Close() {
  if (!_state) return Result::NotOpened;
  State* state = _state;
  _state = nullptr;
  bool ok = state->ok;
  if (::close(state->fd) != 0) ok = false;
  // A partial file must not pass for the content.
  if (!ok) ::unlink(state->path.c_str());
  delete state;
  return ok ? Result::Written : Result::NotWritten;
}

VOKPrivateFile::Result VOKPrivateFile::Write(const char* path, const unsigned char* bytes, size_t length) {
  if (!path || !*path || (length > 0 && !bytes)) return Result::NotOpened;
  VOKPrivateFile file;
  if (!file.Open(path)) return Result::NotOpened;
  file.Append(bytes, length);
  return file.Close();
}
