// A representation instance: the link from an occurrence to a representation reference.
#ifndef VOKIPLMNavRepInstance_h
#define VOKIPLMNavRepInstance_h

#include "VOKBaseUnknown.h"
#include "VOKBaseUnknown_var.h"

extern HB_API const IID IID_VOKIPLMNavRepInstance;

class HB_API VOKIPLMNavRepInstance : public VOKBaseUnknown {
  VOK_DECLARE_META(VOKIPLMNavRepInstance)
 public:
  /** The representation reference, as a new reference that offers VOKIPsiRepresentationReference. */
  virtual HRESULT GetRepReference(VOKBaseUnknown*& repReference) = 0;
};

typedef VOKTypedVar<VOKIPLMNavRepInstance> VOKIPLMNavRepInstance_var;

#endif
