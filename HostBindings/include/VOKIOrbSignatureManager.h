// The host's geometric-signature component: made by name
// ("VOKOrbSignatureManagerImpl"), it gives the signature interface.
#ifndef VOKIOrbSignatureManager_h
#define VOKIOrbSignatureManager_h

#include "VOKBaseUnknown.h"

class VOKIOrbSignature;

extern HB_API const IID IID_VOKIOrbSignatureManager;

class HB_API VOKIOrbSignatureManager : public VOKBaseUnknown {
  VOK_DECLARE_META(VOKIOrbSignatureManager)
 public:
  /** The signature interface with one reference for the caller; a negative result or a null
   * interface when there is none. */
  virtual HRESULT GetSignature(VOKIOrbSignature** signature) = 0;
};

#endif
