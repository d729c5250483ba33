// The identification of a PLM object as the PLM adapter gives it.
#ifndef VOKIAdpPLMIdentificator_h
#define VOKIAdpPLMIdentificator_h

#include "VOKBaseUnknown.h"
#include "VOKBaseUnknown_var.h"
#include "VOKUnicodeString.h"

extern HB_API const IID IID_VOKIAdpPLMIdentificator;

class HB_API VOKIAdpPLMIdentificator : public VOKBaseUnknown {
  VOK_DECLARE_META(VOKIAdpPLMIdentificator)
 public:
  /** The physical identifier of the object, as text. */
  virtual HRESULT GetPhysicalId(VOKUnicodeString& physicalId) = 0;
};

typedef VOKTypedVar<VOKIAdpPLMIdentificator> VOKIAdpPLMIdentificator_var;

#endif
