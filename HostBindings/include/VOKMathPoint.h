// A 3D point of three doubles.
#ifndef VOKMathPoint_h
#define VOKMathPoint_h

#include "VOKTypes.h"

// Keeps its coordinates private, to be set together and read singly or together.
class HB_API VOKMathPoint {
 public:
  // Not explicit, so a lone number converts to a point: 5.0 becomes (5, 0, 0).
  VOKMathPoint(double x = 0, double y = 0, double z = 0);
  void SetCoord(double x, double y, double z);
  void GetCoord(double& x, double& y, double& z) const;
  double GetX() const { return _x; }
  double GetY() const { return _y; }
  double GetZ() const { return _z; }
  VOKMathPoint operator+(const VOKMathPoint& other) const;
  bool operator==(const VOKMathPoint& other) const;

 private:
  double _x, _y, _z;
};

#endif
