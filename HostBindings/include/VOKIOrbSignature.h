// The host's geometric signature of a representation, as a JSON query for the
// search service.
#ifndef VOKIOrbSignature_h
#define VOKIOrbSignature_h

#include "VOKBaseUnknown.h"
#include "VOKUnicodeString.h"

class VOKRep;

extern HB_API const IID IID_VOKIOrbSignature;

class HB_API VOKIOrbSignature : public VOKBaseUnknown {
  VOK_DECLARE_META(VOKIOrbSignature)
 public:
  /** Writes the JSON query of `representation` into `json`; negative on failure, `json` then
   * unchanged. */
  virtual HRESULT GenerateQuery(VOKRep* representation, VOKUnicodeString& json) = 0;
};

#endif
