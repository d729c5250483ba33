// Static file utilities of the indexing framework.
#ifndef PLMBasicFileUtilities_h
#define PLMBasicFileUtilities_h

#include "VOKListVal.h"
#include "VOKUnicodeString.h"

class VOKRep;

class HB_API PLMBasicFileUtilities {
 public:
  /** Makes `path` the index repository (the library passes mode 1). */
  static HRESULT setIndexRepository(const VOKUnicodeString& path, int mode);
  /** The directory of `key` in the index repository when it exists, else empty. */
  static HRESULT getIndexRepository(const VOKUnicodeString& key, VOKUnicodeString& directory);
  /** The current index repository directory: the one set, else the default in the temporary area. */
  static HRESULT getIndexRepository(VOKUnicodeString& directory);
  /** The path of the working directory `name` in the temporary area, made when missing (a real
   * directory of the user, owner-only, never a link). On failure E_FAIL and, when only the
   * directory itself is unusable, the path tried (else empty). */
  static HRESULT getTemporaryDirectory(const VOKUnicodeString& name, VOKUnicodeString& directory);
  /** The MD5 digest of the text as 32 lower-case hexadecimal digits. */
  static HRESULT computeMD5FromString(const VOKUnicodeString& text, VOKUnicodeString& digest);
  /** An identifier computed from a path, usable as a directory name. */
  static HRESULT computeIdFromPath(const VOKUnicodeString& path, VOKUnicodeString& id);
  /** A new buffer (release it with free) holding the standard Base64 text of the bytes. */
  static char* encodeBase64(const char* bytes, int length, int* encodedLength);
  /** The pieces of `text` between occurrences of `separator`, appended to `list` in order. */
  static HRESULT split(const VOKUnicodeString& text, const VOKUnicodeString& separator,
                       VOKListValVOKUnicodeString& list);
  /** The representation stored in the file, or null; destroy it with its Destroy. */
  static VOKRep* readNavRepFromFile(const VOKUnicodeString& path);
};

#endif
