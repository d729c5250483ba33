// A 3D transformation: a 3x3 matrix and a translation.
//
// Its twelve coefficients are, in order: the matrix row by row (a11 a12 a13
// a21 a22 a23 a31 a32 a33), then the translation (tx ty tz). A point p maps
// to M p + t. The default transformation is the identity.
#ifndef VOKMathTransformation_h
#define VOKMathTransformation_h

#include "VOKMathPoint.h"

class HB_API VOKMathTransformation {
 public:
  VOKMathTransformation();
  /** Sets the transformation from `count` coefficients; S_OK for 12, E_FAIL otherwise (unchanged). */
  HRESULT SetCoefficients(const double* coefficients, int count);
  void GetCoefficients(double coefficients[12]) const;
  VOKMathPoint Apply(const VOKMathPoint& point) const;
  bool IsIdentity() const;
  bool operator==(const VOKMathTransformation& other) const;

 private:
  double _coefficients[12];
};

#endif
