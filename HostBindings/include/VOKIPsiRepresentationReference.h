// A representation reference: what kind of representation it is.
#ifndef VOKIPsiRepresentationReference_h
#define VOKIPsiRepresentationReference_h

#include "VOKBaseUnknown.h"
#include "VOKBaseUnknown_var.h"
#include "VOKUnicodeString.h"

extern HB_API const IID IID_VOKIPsiRepresentationReference;

class HB_API VOKIPsiRepresentationReference : public VOKBaseUnknown {
  VOK_DECLARE_META(VOKIPsiRepresentationReference)
 public:
  /** The type name of the representation ("VOKPart" for a part). */
  virtual HRESULT GetRepType(VOKUnicodeString& typeName) = 0;
  /** True (non-zero) when the representation is a 3D shape. */
  virtual unsigned char Is3DShape() = 0;
};

typedef VOKTypedVar<VOKIPsiRepresentationReference> VOKIPsiRepresentationReference_var;

#endif
