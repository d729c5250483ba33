// The host's hole configuration of a part.
#ifndef LUHoleConfig_h
#define LUHoleConfig_h

#include "PLMHoleSpec.h"

class HB_API LUHoleConfig {
 public:
  LUHoleConfig();
  LUHoleConfig(const LUHoleConfig& other);
  LUHoleConfig& operator=(const LUHoleConfig& other);
  ~LUHoleConfig();
  /** Keeps a copy of the list. */
  void setHoleList(VOKListValPLMHoleSpec& holes);
  const VOKListValPLMHoleSpec& getHoleList() const;

 private:
  VOKListValPLMHoleSpec _holes;
};

#endif
