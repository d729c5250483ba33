// An occurrence of the product structure: an instance at one place of the
// product, from which its PLM object and its representations are reached.
#ifndef VOKIPLMNavOccurrence_h
#define VOKIPLMNavOccurrence_h

#include "VOKBaseUnknown.h"
#include "VOKBaseUnknown_var.h"
#include "VOKIPLMNavRepOccurrence.h"

extern HB_API const IID IID_VOKIPLMNavOccurrence;

class HB_API VOKIPLMNavOccurrence : public VOKBaseUnknown {
  VOK_DECLARE_META(VOKIPLMNavOccurrence)
 public:
  /** The PLM object behind the occurrence, as a new reference. */
  virtual HRESULT GetRelatedObject(VOKBaseUnknown*& plmObject) = 0;
  /** Appends the occurrence's representation occurrences, each a new reference. */
  virtual HRESULT ListRepOccurrences(VOKListPtrVOKIPLMNavRepOccurrence& repOccurrences) = 0;
};

typedef VOKTypedVar<VOKIPLMNavOccurrence> VOKIPLMNavOccurrence_var;

#endif
