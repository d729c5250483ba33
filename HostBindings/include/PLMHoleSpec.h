// The host record of one hole of a part.
#ifndef PLMHoleSpec_h
#define PLMHoleSpec_h

#include "VOKListVal.h"
#include "VOKTypes.h"

class HB_API PLMHoleSpec {
 public:
  PLMHoleSpec();
  PLMHoleSpec(const PLMHoleSpec& other);
  PLMHoleSpec& operator=(const PLMHoleSpec& other);
  virtual ~PLMHoleSpec();
  bool operator==(const PLMHoleSpec& other) const;

  // The fields, in this order; all 0 in a new record.
  double _positionX;
  double _positionY;
  double _positionZ;
  double _directionX;
  double _directionY;
  double _directionZ;
  double _diameter;
  double _depth;
};

typedef VOKListVal<PLMHoleSpec> VOKListValPLMHoleSpec;

#endif
