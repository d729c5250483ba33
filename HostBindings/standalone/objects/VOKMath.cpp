// The host's math records: points, boxes and transformations.
#include <algorithm>
#include <cstring>

#include "VOKMathBox.h"
#include "VOKMathPoint.h"
#include "VOKMathTransformation.h"

VOKMathPoint::VOKMathPoint(double x, double y, double z) : _x(x), _y(y), _z(z) {}
void VOKMathPoint::SetCoord(double x, double y, double z) {
  _x = x;
  _y = y;
  _z = z;
}
void VOKMathPoint::GetCoord(double& x, double& y, double& z) const {
  x = _x;
  y = _y;
  z = _z;
}
VOKMathPoint VOKMathPoint::operator+(const VOKMathPoint& o) const {
  return VOKMathPoint(_x + o._x, _y + o._y, _z + o._z);
}
// Exact comparison without a tolerance: a coordinate computed as 0.1 + 0.2 does not equal 0.3.
bool VOKMathPoint::operator==(const VOKMathPoint& o) const { return _x == o._x && _y == o._y && _z == o._z; }

VOKMathBox::VOKMathBox() : _empty(true) {}
// With ordered set, the corners are sorted axis by axis: (5,0,2) and (1,3,2) give low (1,0,2) and
// high (5,3,2). Otherwise they are kept as given, and low may exceed high.
VOKMathBox::VOKMathBox(const VOKMathPoint& a, const VOKMathPoint& b, unsigned char ordered) : _empty(false) {
  if (ordered) {
    _low.SetCoord(std::min(a.GetX(), b.GetX()), std::min(a.GetY(), b.GetY()), std::min(a.GetZ(), b.GetZ()));
    _high.SetCoord(std::max(a.GetX(), b.GetX()), std::max(a.GetY(), b.GetY()), std::max(a.GetZ(), b.GetZ()));
  } else {
    _low = a;
    _high = b;
  }
}
const VOKMathPoint& VOKMathBox::GetLow() const { return _low; }
const VOKMathPoint& VOKMathBox::GetHigh() const { return _high; }
bool VOKMathBox::IsEmpty() const { return _empty; }

VOKMathTransformation::VOKMathTransformation() {
  // The first nine values are a 3x3 matrix stored row by row, the last three a translation.
  static const double identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  std::memcpy(_coefficients, identity, sizeof _coefficients);
}
HRESULT VOKMathTransformation::SetCoefficients(const double* coefficients, int count) {
  // On failure the present coefficients stay unchanged.
  if (!coefficients || count != 12) return E_FAIL;
  std::memcpy(_coefficients, coefficients, sizeof _coefficients);
  return S_OK;
}
void VOKMathTransformation::GetCoefficients(double coefficients[12]) const {
  std::memcpy(coefficients, _coefficients, sizeof _coefficients);
}
VOKMathPoint VOKMathTransformation::Apply(const VOKMathPoint& p) const {
  const double* c = _coefficients;
  // With the identity matrix and a translation of (10,0,0), the point (1,2,3) becomes (11,2,3).
  return VOKMathPoint(c[0] * p.GetX() + c[1] * p.GetY() + c[2] * p.GetZ() + c[9],
                      c[3] * p.GetX() + c[4] * p.GetY() + c[5] * p.GetZ() + c[10],
                      c[6] * p.GetX() + c[7] * p.GetY() + c[8] * p.GetZ() + c[11]);
}
bool VOKMathTransformation::IsIdentity() const { return *this == VOKMathTransformation(); }
bool VOKMathTransformation::operator==(const VOKMathTransformation& o) const {
  // Compares bytes, not numbers: 0.0 and -0.0 differ here, so a matrix holding -0.0 is not
  // reported as the identity.
  return std::memcmp(_coefficients, o._coefficients, sizeof _coefficients) == 0;
}
