// A representation occurrence of the product structure: a representation
// (geometry, a part) as it appears at one place of the product.
#ifndef VOKIPLMNavRepOccurrence_h
#define VOKIPLMNavRepOccurrence_h

#include "VOKBaseUnknown.h"
#include "VOKBaseUnknown_var.h"
#include "VOKListVal.h"

extern HB_API const IID IID_VOKIPLMNavRepOccurrence;

class HB_API VOKIPLMNavRepOccurrence : public VOKBaseUnknown {
  VOK_DECLARE_META(VOKIPLMNavRepOccurrence)
 public:
  /** The representation instance, as a new reference that offers VOKIPLMNavRepInstance. */
  virtual HRESULT GetRepInstance(VOKBaseUnknown*& repInstance) = 0;
  /** The representation reference, as a new reference that offers VOKIPsiRepRefDataAccess, or null. */
  virtual HRESULT GetRepReference(VOKBaseUnknown*& repReference) = 0;
};

typedef VOKTypedVar<VOKIPLMNavRepOccurrence> VOKIPLMNavRepOccurrence_var;

/** Representation occurrences as handed out by a query: each entry is a new
 * reference (or null) that the receiver releases. */
typedef VOKListVal<VOKIPLMNavRepOccurrence*> VOKListPtrVOKIPLMNavRepOccurrence;

#endif
