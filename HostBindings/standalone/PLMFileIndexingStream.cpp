#include "PLMFileIndexingStream.h"

#include <sys/stat.h>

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
  FILE* file = std::fopen(path, "rb");
  if (!file) return nullptr;
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > INT_MAX) {
    std::fclose(file);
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
