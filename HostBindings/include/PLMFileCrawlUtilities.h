// Directory utilities of the indexing framework.
#ifndef PLMFileCrawlUtilities_h
#define PLMFileCrawlUtilities_h

#include "VOKListVal.h"
#include "VOKUnicodeString.h"

class HB_API PLMFileCrawlUtilities {
 public:
  /** The names of every file and directory under `directory`, relative to it. */
  static HRESULT getAllFilesAndDirectories(const VOKUnicodeString& directory, VOKListValVOKUnicodeString& list);
  /** The extension of `name` without the dot (empty when it has none). */
  static HRESULT getExtension(const VOKUnicodeString& name, VOKUnicodeString& extension);
  /** Empties `directory`, never following a symbolic link. */
  static HRESULT removeDirectoryContent(const VOKUnicodeString& directory);
};

#endif
