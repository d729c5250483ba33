#include "PLMFileIndexingStream.h"

#ifdef _WIN32
#include "StandaloneWindows.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "StandaloneFileRead.h"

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
  return vok_standalone::ReadRegularFile(path, INT_MAX, size);
}

namespace vok_standalone {

#ifdef _WIN32

char* ReadRegularFile(const char* path, size_t limit, int& size) {
  size = 0;
  std::wstring wide;
  if (!path || !*path || !ToWide(path, wide)) return nullptr;
  // A directory does not open without FILE_FLAG_BACKUP_SEMANTICS; a pipe or a device is refused by
  // its type on the handle, so that what is checked is what is read.
  UniqueHandle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return nullptr;
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return nullptr;
  const unsigned long long fileSize = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (fileSize > std::min<unsigned long long>(limit, INT_MAX)) return nullptr;
  const size_t length = static_cast<size_t>(fileSize);
  // One byte more, so that an empty file still gives a buffer.
  char* buffer = static_cast<char*>(std::malloc(length + 1));
  if (!buffer) return nullptr;
  size_t done = 0;
  while (done < length) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(length - done, 1u << 30));
    if (!::ReadFile(file.get(), buffer + done, want, &got, nullptr) || got == 0) break;
    done += got;
  }
  if (done != length) {
    std::free(buffer);
    return nullptr;
  }
  buffer[length] = 0;
  size = static_cast<int>(length);
  return buffer;
}

#else

char* ReadRegularFile(const char* path, size_t limit, int& size) {
  size = 0;
  if (!path) return nullptr;
  // Opened without blocking and checked on the descriptor: a named pipe or a device at the path
  // is refused at once instead of hanging the read, and what is checked is what is read.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<unsigned long long>(info.st_size) > std::min<unsigned long long>(limit, INT_MAX)) {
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

#endif

}  // namespace vok_standalone
