// A PLM object of the product structure, with named attributes.
#ifndef VOKIPLMNavEntity_h
#define VOKIPLMNavEntity_h

#include "VOKBaseUnknown.h"
#include "VOKBaseUnknown_var.h"
#include "VOKListVal.h"

extern HB_API const IID IID_VOKIPLMNavEntity;

class HB_API VOKIPLMNavEntity : public VOKBaseUnknown {
  VOK_DECLARE_META(VOKIPLMNavEntity)
 public:
  /** Appends to `values` the values of each attribute of `names` that the object has. */
  virtual HRESULT GetAttributesValues(const VOKListValVOKUnicodeString& names, VOKListValVOKUnicodeString& values) = 0;
};

typedef VOKTypedVar<VOKIPLMNavEntity> VOKIPLMNavEntity_var;

#endif
