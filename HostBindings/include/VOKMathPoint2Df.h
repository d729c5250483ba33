// A 2D point in single precision.
#ifndef VOKMathPoint2Df_h
#define VOKMathPoint2Df_h

#include "VOKTypes.h"

// Leaves both coordinates public, so callers can change one without SetCoord.
class HB_API VOKMathPoint2Df {
 public:
  // A lone float converts implicitly: 2.f becomes (2, 0).
  VOKMathPoint2Df(float x = 0.f, float y = 0.f);
  void SetCoord(float x, float y);
  void GetCoord(float& x, float& y) const;
  bool operator==(const VOKMathPoint2Df& other) const;
  float x;
  float y;
};

#endif
