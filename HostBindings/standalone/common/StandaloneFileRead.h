// Reading a whole regular file into memory: what the standalone host's services
// that take a file's bytes share.
#ifndef StandaloneFileRead_h
#define StandaloneFileRead_h

#include <cstddef>

namespace standalone_host {

/** The bytes of the regular file at `path` (UTF-8) of at most `limit` bytes (and at most INT_MAX),
 * in a buffer of the C allocator one byte longer that ends with a NUL, its length in `size`; null
 * (and `size` 0) when the path names no such file, or the read fails. A named pipe or a device at
 * the path is refused at once, never waited for. */
char* ReadRegularFile(const char* path, size_t limit, int& size);

}  // namespace standalone_host

#endif
