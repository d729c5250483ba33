// A component of the PLM platform: an object that has a PLM identity.
#ifndef VOKIPLMComponent_h
#define VOKIPLMComponent_h

#include "VOKBaseUnknown.h"
#include "VOKBaseUnknown_var.h"
#include "VOKIAdpPLMIdentificator.h"

extern HB_API const IID IID_VOKIPLMComponent;

class HB_API VOKIPLMComponent : public VOKBaseUnknown {
  VOK_DECLARE_META(VOKIPLMComponent)
 public:
  /** The component's identificator, as a new reference. */
  virtual HRESULT GetAdpIdentificator(VOKIAdpPLMIdentificator*& identificator) = 0;
};

typedef VOKTypedVar<VOKIPLMComponent> VOKIPLMComponent_var;

#endif
