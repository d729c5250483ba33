// An axis-aligned 3D box.
#ifndef VOKMathBox_h
#define VOKMathBox_h

#include "VOKMathPoint.h"

class HB_API VOKMathBox {
 public:
  /** An empty box. */
  VOKMathBox();
  /** The box of corners `a` and `b`; with `ordered` 1 the corners are ordered coordinate by
   * coordinate, so that GetLow() <= GetHigh(); with 0 they are taken as low and high as given. */
  VOKMathBox(const VOKMathPoint& a, const VOKMathPoint& b, unsigned char ordered);
  const VOKMathPoint& GetLow() const;
  const VOKMathPoint& GetHigh() const;
  bool IsEmpty() const;

 private:
  VOKMathPoint _low, _high;
  bool _empty;
};

#endif
