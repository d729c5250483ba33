// The identifier of a PLM object: its physical id as bytes.
#ifndef VOKPLMID_h
#define VOKPLMID_h

#include "VOKIAdpPLMIdentificator.h"
#include "VOKOmxBaseVector.h"
#include "VOKUnicodeString.h"

class HB_API VOKPLMID : public VOKOmxBaseVector {
 public:
  VOKPLMID();
  /** An id holding the bytes of `text`. */
  explicit VOKPLMID(const char* text);
  ~VOKPLMID() override;

  /** The id as text (its bytes). */
  VOKUnicodeString ToText() const;
  bool operator==(const VOKPLMID& other) const;
  bool operator!=(const VOKPLMID& other) const;

  /** Fills `plmID` from the identificator. On failure `plmID` is left as it was. */
  static HRESULT GetPLMIDFromAdpIdentificator(VOKIAdpPLMIdentificator* identificator, VOKPLMID& plmID);
};

#endif
