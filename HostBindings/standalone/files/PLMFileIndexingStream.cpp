#include "PLMFileIndexingStream.h"

#ifdef _WIN32
#include "common/windows/StandaloneWindows.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/StandaloneFileRead.h"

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
  return standalone_host::ReadRegularFile(path, INT_MAX, size);
}

namespace standalone_host {

#ifdef _WIN32

UniqueHandle OpenRegularFile(const char* path, unsigned long long& size) {
  size = 0;
  std::wstring wide;
  if (!path || !*path || !ToWide(path, wide)) return UniqueHandle();
  // A directory does not open without FILE_FLAG_BACKUP_SEMANTICS; a pipe or a device is refused by
  // its type on the handle, so that what is checked is what is read.
  UniqueHandle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!file || ::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return UniqueHandle();
  size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return file;
}

namespace {

using File = UniqueHandle;

bool Open(const char* path, File& file, unsigned long long& size) {
  file = OpenRegularFile(path, size);
  return static_cast<bool>(file);
}

bool ReadAll(File& file, char* buffer, size_t length) {
  size_t done = 0;
  while (done < length) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(length - done, 1u << 30));
    if (!::ReadFile(file.get(), buffer + done, want, &got, nullptr) || got == 0) return false;
    done += got;
  }
  return true;
}

}  // namespace

#else

namespace {

// The descriptor, closed when it goes away.
struct File {
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int fd = -1;
  ~File() {
    if (fd >= 0) close(fd);
  }
};

bool Open(const char* path, File& file, unsigned long long& size) {
  if (!path) return false;
  // Opened without blocking and checked on the descriptor: a named pipe or a device at the path
  // is refused at once instead of hanging the read, and what is checked is what is read.
  file.fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info;
  if (file.fd < 0 || fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  size = static_cast<unsigned long long>(info.st_size);
  return true;
}

bool ReadAll(File& file, char* buffer, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t got = read(file.fd, buffer + done, length - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

#endif

char* ReadRegularFile(const char* path, size_t limit, int& size) {
  size = 0;
  File file;
  unsigned long long fileSize = 0;
  if (!Open(path, file, fileSize) || fileSize > std::min<unsigned long long>(limit, INT_MAX)) return nullptr;
  const size_t length = static_cast<size_t>(fileSize);
  // One byte more, so that an empty file still gives a buffer.
  char* buffer = static_cast<char*>(std::malloc(length + 1));
  if (!buffer) return nullptr;
  if (!ReadAll(file, buffer, length)) {
    std::free(buffer);
    return nullptr;
  }
  buffer[length] = 0;
  size = static_cast<int>(length);
  return buffer;
}

}  // namespace standalone_host
