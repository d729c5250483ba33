// Zip archives of the host: open an archive and unpack it into a directory.
#ifndef VOKSysZipFile_h
#define VOKSysZipFile_h

#include "VOKUnicodeString.h"

/** How OpenZip opens an archive. */
enum VOKSysZipOpenMode {
  VOKSysZipOpenCreate = 1,  // a new archive, to be written
  VOKSysZipOpenAppend = 2,  // an existing archive, to be added to
  VOKSysZipOpenRead = 3     // an existing archive, read only
};

class HB_API VOKSysZipFile {
 public:
  /** `options` is kept for the host's archive flavours; 0 is the plain zip format. */
  explicit VOKSysZipFile(int options = 0);
  VOKSysZipFile(const VOKSysZipFile&) = delete;
  VOKSysZipFile& operator=(const VOKSysZipFile&) = delete;
  ~VOKSysZipFile();

  /** Opens the archive at `path`. Only VOKSysZipOpenRead is offered here; `checkConsistency`
   * non-zero also compares each entry's local header with the central directory. */
  HRESULT OpenZip(const VOKUnicodeString& path, VOKSysZipOpenMode mode, int checkConsistency);

  /** Unpacks every entry of the open archive under `directory` (made, owner-only, when
   * `makeDirectory` is non-zero), recreating the entries' directories. Gives in `count`,
   * when not null, the number of files written. Refuses the whole archive, writing none of
   * a refused entry, when an entry's name is absolute, has a ".." component, is empty or
   * holds a zero byte, is a symbolic link, when the entry count or the total size passes
   * the limits (see StandaloneHost.h), or when an entry's data does not match its header.
   * Never replaces or follows anything already in `directory`. */
  HRESULT ExtractAll(const VOKUnicodeString& directory, int makeDirectory, int* count);

  /** Closes the archive (also done by the destructor). */
  HRESULT Close();

  /** The value the archive was constructed with. */
  int GetOptions() const { return _options; }

 private:
  struct Archive;
  int _options;
  Archive* _archive;
};

#endif
