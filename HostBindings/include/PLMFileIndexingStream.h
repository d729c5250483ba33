// The host's indexing stream, into which the derivation operator writes its output.
#ifndef PLMFileIndexingStream_h
#define PLMFileIndexingStream_h

#include <string>

#include "VOKTypes.h"

class HB_API PLMFileIndexingStream {
 public:
  PLMFileIndexingStream();
  PLMFileIndexingStream(const PLMFileIndexingStream& other);
  PLMFileIndexingStream& operator=(const PLMFileIndexingStream& other);
  virtual ~PLMFileIndexingStream();

  /** Empties the stream. */
  void reset();
  /** Switches packing on (1) or off (0) for what is written from now on. */
  void setZipMode(int mode);
  int getZipMode() const;

  /** Writes `length` bytes into the stream. */
  void write(const char* bytes, size_t length);
  /** Everything written since the last reset. */
  const std::string& content() const;

  /** Reads the whole file at `path` into a new buffer (release it with free) and gives its
   * size; null when the file cannot be read or is larger than an int can count. */
  static char* extractData(const char* path, int& size);

 private:
  std::string _content;
  int _zipMode;
};

#endif
