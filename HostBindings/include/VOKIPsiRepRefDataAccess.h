// Access to the loaded data of a representation reference.
#ifndef VOKIPsiRepRefDataAccess_h
#define VOKIPsiRepRefDataAccess_h

#include "VOKBaseUnknown.h"
#include "VOKBaseUnknown_var.h"

extern HB_API const IID IID_VOKIPsiRepRefDataAccess;

class HB_API VOKIPsiRepRefDataAccess : public VOKBaseUnknown {
  VOK_DECLARE_META(VOKIPsiRepRefDataAccess)
 public:
  /** The loaded data of the representation, as a new reference, or null when it is not loaded. */
  virtual HRESULT GetLoadedData(VOKBaseUnknown*& data) = 0;
};

typedef VOKTypedVar<VOKIPsiRepRefDataAccess> VOKIPsiRepRefDataAccess_var;

#endif
