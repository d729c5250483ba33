// A part document of the application: here, a part file on disk (STEP, or STL
// in ASCII or binary form).
#ifndef VOKDocument_h
#define VOKDocument_h

#include "VOKBaseUnknown.h"
#include "VOKUnicodeString.h"

class HB_API VOKDocument : public VOKBaseUnknown {
  VOK_DECLARE_META(VOKDocument)
 public:
  explicit VOKDocument(const VOKUnicodeString& path);
  ~VOKDocument() override;
  /** The part file. */
  const VOKUnicodeString& GetPath() const;
  /** The name the application shows: the part file's path. */
  VOKUnicodeString GetDisplayName() const;

 private:
  VOKUnicodeString _path;
};

#endif
