#include "PLMFileIndexingStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

PLMFileIndexingStream::PLMFileIndexingStream() : _zipMode(0) {}
PLMFileIndexingStream::PLMFileIndexingStream(const PLMFileIndexingStream& other) = default;
PLMFileIndexingStream& PLMFileIndexingStream::operator=(const PLMFileIndexingStream& other) = default;
PLMFileIndexingStream::~PLMFileIndexingStream() = default;

void PLMFileIndexingStream::reset() { _content.clear(); }
void PLMFileIndexingStream::setZipMode(int mode) { _zipMode = mode ? 1 : 0; }
int PLMFileIndexingStream::getZipMode() const { return _zipMode; }
void PLMFileIndexingStream::write(const char* bytes, size_t length) {
  if (bytes && length) _content.append(bytes, length);
}
const std::string& PLMFileIndexingStream::content() const { return _content; }

char* PLMFileIndexingStream::extractData(const char* path, int& size) {
  size = 0;
  if (!path) return nullptr;
  // Opened without blocking and checked on the descriptor: a named pipe or a device at the path
  // is refused at once instead of hanging the read, and what is checked is what is read.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > INT_MAX) {
    close(fd);
    return nullptr;
  }
  FILE* file = fdopen(fd, "rb");
  if (!file) {
    close(fd);
    return nullptr;
  }
  size_t length = static_cast<size_t>(info.st_size);
  // One byte more, so that an empty file still gives a buffer.
  char* buffer = static_cast<char*>(std::malloc(length + 1));
  if (!buffer) {
    std::fclose(file);
    return nullptr;
  }
  size_t read = length ? std::fread(buffer, 1, length, file) : 0;
  std::fclose(file);
  if (read != length) {
    std::free(buffer);
    return nullptr;
  }
  buffer[length] = 0;
  size = static_cast<int>(length);
  return buffer;
}
