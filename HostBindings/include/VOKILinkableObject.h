// An object held by a document.
#ifndef VOKILinkableObject_h
#define VOKILinkableObject_h

#include "VOKBaseUnknown.h"
#include "VOKBaseUnknown_var.h"
#include "VOKDocument.h"

extern HB_API const IID IID_VOKILinkableObject;

class HB_API VOKILinkableObject : public VOKBaseUnknown {
  VOK_DECLARE_META(VOKILinkableObject)
 public:
  /** The document that holds the object, or null; not a new reference. */
  virtual VOKDocument* GetDocument() = 0;
};

typedef VOKTypedVar<VOKILinkableObject> VOKILinkableObject_var;

#endif
