// The host's writing of a new private file: what a component hands over as the
// whole content of a file that only the user may read.
#ifndef VOKPrivateFile_h
#define VOKPrivateFile_h

#include <cstddef>

#include "HostBindingsExport.h"

class HB_API VOKPrivateFile {
 public:
  enum class Result {
    Written,    // the file holds the bytes, whole
    NotOpened,  // nothing could be opened for writing at the path; nothing was changed there
    NotWritten  // the file was opened but not written whole; it is removed
  };

  /** Writes `bytes` as the whole content of the file at `path` (narrow characters), owner-only.
   * Never writes through a link placed at the path, never opens anything there but a regular
   * file (a pipe or a device is not opened, and the call never waits for one), and removes a
   * file it could not write whole. */
  static Result Write(const char* path, const unsigned char* bytes, size_t length);
};

#endif
