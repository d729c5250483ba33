// The principal axes of a part, from its inertia tensor.
#include <algorithm>
#include <array>
#include <cmath>
#include <math_Jacobi.hxx>
#include <math_Matrix.hxx>
#include <math_Vector.hxx>
#include <utility>

#include "Geometry.h"

namespace standalone_host {
namespace geometry {

namespace {

// A unit vector normal to `axis`, taken from the first world axis that is far from it.
Vec NormalTo(const Vec& axis) {
  for (int k = 0; k < 3; ++k) {
    Vec e{0, 0, 0};
    e[k] = 1;
    // For a unit axis the squared length left is 1 minus the square of component k, so the test
    // rejects only a component of about 0.866 or more. Two components cannot both be that large,
    // so x or y is taken: (1, 0, 0) gives (0, 1, 0).
    Vec projected = Sub(e, Scale(axis, Dot(e, axis)));
    if (Norm(projected) > 0.5) return Unit(projected);
  }
  return {1, 0, 0};
}

}  // namespace

// Writes a rotation row by row and then a translation, so that a point p maps to rows * p +
// out[9..11] and centre maps to the origin. If the Jacobi solver fails, the rows stay the world
// axes.
void PrincipalOrientation(const double inertia[3][3], const Vec& centre, double out[12]) {
  math_Matrix m(1, 3, 1, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m(i + 1, j + 1) = inertia[i][j];
  math_Jacobi jacobi(m);
  std::array<Vec, 3> rows{Vec{1, 0, 0}, Vec{0, 1, 0}, Vec{0, 0, 1}};
  if (jacobi.IsDone()) {
    std::array<std::pair<double, Vec>, 3> pairs;
    for (int j = 0; j < 3; ++j) {
      math_Vector v(1, 3);
      jacobi.Vector(j + 1, v);
      pairs[j] = {jacobi.Value(j + 1), Unit(Vec{v(1), v(2), v(3)})};
    }
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    double scale = std::max({std::fabs(pairs[0].first), std::fabs(pairs[1].first), std::fabs(pairs[2].first)});
    // Relative to the largest moment, so the part's size does not matter; an all-zero tensor
    // counts as fully symmetric.
    double tolerance = 1e-9 * (scale > 0 ? scale : 1);
    bool low = std::fabs(pairs[0].first - pairs[1].first) <= tolerance;
    bool high = std::fabs(pairs[1].first - pairs[2].first) <= tolerance;
    if (low && high) {
      // every direction is principal: keep the world axes
    } else if (low) {
      // The two smaller moments agree, as for a thin disc: the distinct axis becomes the third
      // row.
      Vec a = CanonicalSign(pairs[2].second);
      Vec b = NormalTo(a);
      rows = {b, Cross(a, b), a};
    } else if (high) {
      // The two larger moments agree, as for a long rod: the distinct axis becomes the first row.
      Vec a = CanonicalSign(pairs[0].second);
      Vec b = NormalTo(a);
      rows = {a, b, Cross(a, b)};
    } else {
      rows = {CanonicalSign(pairs[0].second), CanonicalSign(pairs[1].second), Vec{}};
      // Takes out what is left of the first row, so that the cross product below has unit length.
      rows[1] = Unit(Sub(rows[1], Scale(rows[0], Dot(rows[1], rows[0]))));
    }
    rows[2] = Cross(rows[0], rows[1]);  // right-handed
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out[3 * i + j] = rows[i][j];
    out[9 + i] = -Dot(rows[i], centre);
  }
}

}  // namespace geometry
}  // namespace standalone_host
