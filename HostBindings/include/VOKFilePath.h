// A file path of the host: text composed with the platform's separator.
#ifndef VOKFilePath_h
#define VOKFilePath_h

#include "VOKUnicodeString.h"

class HB_API VOKFilePath {
 public:
  VOKFilePath();
  VOKFilePath(const char* path);
  VOKFilePath(const VOKUnicodeString& path);
  VOKFilePath(const VOKFilePath& other);
  VOKFilePath& operator=(const VOKFilePath& other);
  VOKFilePath& operator=(const VOKUnicodeString& path);
  ~VOKFilePath();

  /** Appends the file name `name` to this directory path, with VOK_PATH_SEPARATOR between them. */
  VOKFilePath& operator+=(const VOKUnicodeString& name);
  VOKFilePath& operator+=(const char* name);

  bool operator==(const VOKFilePath& other) const;
  bool operator!=(const VOKFilePath& other) const;

  bool IsEmpty() const;
  /** The path as text. */
  const VOKUnicodeString& GetText() const;
  /** The path as narrow characters, valid while the path lives unchanged. */
  const char* ConvertToChar() const;
  operator const char*() const;

 private:
  VOKUnicodeString _path;
};

/** Deletes the file (never a directory; a symbolic link itself, not its target). */
HB_API HRESULT _VOKDeleteFile(const VOKFilePath& path);

#endif
