// The host's connections to PLM providers.
#ifndef VOKAdpConnectionServices_h
#define VOKAdpConnectionServices_h

#include "VOKListVal.h"
#include "VOKTypes.h"

class HB_API VOKAdpConnectionServices {
 public:
  /** `providers` becomes the names of the connected providers, in order (none: empty). */
  static HRESULT GetConnectedProviders(VOKListValVOKString& providers);
};

#endif
