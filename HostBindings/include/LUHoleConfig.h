// The host's hole configuration of a part.
#ifndef LUHoleConfig_h
#define LUHoleConfig_h

#include "PLMHoleSpec.h"

class HB_API LUHoleConfig {
 public:
  LUHoleConfig();
  LUHoleConfig(const LUHoleConfig& other);
  LUHoleConfig(LUHoleConfig&& other) noexcept;
  LUHoleConfig& operator=(const LUHoleConfig& other);
  LUHoleConfig& operator=(LUHoleConfig&& other) noexcept;
  ~LUHoleConfig();
  /** Keeps a copy of the list. */
  void setHoleList(VOKListValPLMHoleSpec& holes);
  /** Takes the list over; `holes` is left empty. */
  void setHoleList(VOKListValPLMHoleSpec&& holes);
  const VOKListValPLMHoleSpec& getHoleList() const;

 private:
  VOKListValPLMHoleSpec _holes;
};

#endif
