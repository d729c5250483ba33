#include "PLMFileIndexingStream.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/StandaloneFileRead.h"
#include "platform/Platform.h"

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

char* ReadRegularFile(const char* path, size_t limit, int& size) {
  size = 0;
  platform::RegularFile file;
  if (!file.Open(path) || file.Size() > std::min<unsigned long long>(limit, INT_MAX)) return nullptr;
  const size_t length = static_cast<size_t>(file.Size());
  // One byte more, so that an empty file still gives a buffer.
  char* buffer = static_cast<char*>(std::malloc(length + 1));
  if (!buffer) return nullptr;
  for (size_t done = 0; done < length;) {
    const long long got = file.Read(buffer + done, length - done);
    if (got <= 0) {
      std::free(buffer);
      return nullptr;
    }
    done += static_cast<size_t>(got);
  }
  buffer[length] = 0;
  size = static_cast<int>(length);
  return buffer;
}

}  // namespace standalone_host
