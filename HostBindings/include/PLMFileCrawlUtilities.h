// Directory utilities of the indexing framework.
#ifndef PLMFileCrawlUtilities_h
#define PLMFileCrawlUtilities_h

#include "VOKListVal.h"
#include "VOKUnicodeString.h"

class HB_API PLMFileCrawlUtilities {
 public:
  /** The names of every file and directory under `directory`, relative to it, each directory
   * followed by what it holds; links are listed, never entered. Fails, with what it could list,
   * when a name would reach the platform's path limit (that name and what lies below it are left
   * out) or a directory cannot be read. */
  static HRESULT getAllFilesAndDirectories(const VOKUnicodeString& directory, VOKListValVOKUnicodeString& list);
  /** The extension of `name` without the dot (empty when it has none). */
  static HRESULT getExtension(const VOKUnicodeString& name, VOKUnicodeString& extension);
  /** Empties `directory`, never following a symbolic link; fails when anything stays. */
  static HRESULT removeDirectoryContent(const VOKUnicodeString& directory);
};

#endif
