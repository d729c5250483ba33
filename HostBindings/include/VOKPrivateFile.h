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

  /** The same writing in pieces, for content made piece by piece: Open, Append each piece in
   * order, then Close. The file is opened as Write opens it, and removed unless every piece was
   * written and Close succeeded (a file given up without Close is removed too), so that a part
   * never passes for the content. One writer holds the area's step lock from Open to Close. */
  VOKPrivateFile();
  ~VOKPrivateFile();
  VOKPrivateFile(const VOKPrivateFile&) = delete;
  VOKPrivateFile& operator=(const VOKPrivateFile&) = delete;

  /** True when the file is open and empty, ready for its pieces; false where Write would give
   * NotOpened (nothing was changed at the path). One file per writer. */
  bool Open(const char* path);
  /** Writes the next piece; false when it could not be written whole (the file is then removed,
   * and Close gives NotWritten). */
  bool Append(const unsigned char* bytes, size_t length);
  /** Written when the file holds every piece; NotWritten when it does not (it is removed);
   * NotOpened when no file was open. */
  Result Close();

 private:
  struct State;
  State* _state;
};

#endif
