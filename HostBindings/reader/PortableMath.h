// The functions of the view descriptor that the C runtimes' math libraries give
// differently (glibc and msvcrt differ in the last bits of sine, cosine and
// arc tangent): computed here from additions, multiplications and divisions
// alone, which IEEE arithmetic rounds the same everywhere, so that a part's
// descriptor has the same bits on every platform. Accurate to a few units in
// the last place for the arguments the descriptor takes (angles of a few turns).
#ifndef ReaderPortableMath_h
#define ReaderPortableMath_h

#include <cmath>
#include <complex>
#include <cstdint>

namespace part_views {
namespace portable {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kHalfPi = 1.57079632679489661923;

/** 1/n! for n up to 20 (each n! is a whole number that a double holds exactly). */
inline double InverseFactorial(int n) {
  static const struct Table {
    double values[21];
    Table() {
      double f = 1;
      for (int i = 0; i <= 20; ++i) {
        if (i > 1) f *= i;
        values[i] = 1 / f;
      }
    }
  } table;
  return table.values[n];
}

/** The sine and cosine of `x`: reduced by multiples of pi/2 (pi/2 in two parts, the first exact in
 * 33 bits, so that the reduction loses nothing for the angles of a few turns), then the Taylor
 * series on [-pi/4, pi/4], to the 19th and 20th powers. */
inline void SinCos(double x, double& sine, double& cosine) {
  const double kHalfPiHigh = 1.57079632673412561417e+00;
  const double kHalfPiLow = 6.07710050650619224932e-11;
  const double k = std::floor(x / kHalfPi + 0.5);
  const double r = (x - k * kHalfPiHigh) - k * kHalfPiLow;
  const double r2 = r * r;
  // Horner's rule from the highest term: sin r = r - r^3 (1/3! - r^2 (1/5! - ...)), and so cos.
  double s = 0, c = 0;
  for (int n = 19; n >= 3; n -= 2) s = InverseFactorial(n) - r2 * s;
  for (int n = 20; n >= 2; n -= 2) c = InverseFactorial(n) - r2 * c;
  s = r - r * r2 * s;
  c = 1 - r2 * c;
  switch (static_cast<std::int64_t>(k) & 3) {
    case 0:
      sine = s, cosine = c;
      break;
    case 1:
      sine = c, cosine = -s;
      break;
    case 2:
      sine = -s, cosine = -c;
      break;
    default:
      sine = -c, cosine = s;
      break;
  }
}

/** The arc tangent of `t`, 0 <= t <= 1: beyond tan(pi/12) through atan(t) = pi/6 + atan((t sqrt 3
 * - 1) / (sqrt 3 + t)), then the Taylor series; 1 gives pi/4 exactly rounded. */
inline double ArcTangentOfFraction(double t) {
  if (t == 1) return kPi / 4;
  const double kSqrt3 = 1.73205080756887729353;
  const double kTanTwelfth = 0.26794919243112270647;
  double base = 0;
  if (t > kTanTwelfth) {
    base = kPi / 6;
    t = (t * kSqrt3 - 1) / (kSqrt3 + t);
  }
  const double t2 = t * t;
  double sum = 1.0 / 33;
  for (int n = 31; n >= 3; n -= 2) sum = 1.0 / n - t2 * sum;
  return base + (t - t * t2 * sum);
}

/** atan2(y, x): the angle of (x, y), in [-pi, pi]; 0 for the origin. */
inline double ArcTangent2(double y, double x) {
  const double ax = std::fabs(x), ay = std::fabs(y);
  if (ax == 0 && ay == 0) return 0;
  double a = ay <= ax ? ArcTangentOfFraction(ay / ax) : kHalfPi - ArcTangentOfFraction(ax / ay);
  if (x < 0) a = kPi - a;
  return y < 0 ? -a : a;
}

/** e^(i x). */
inline std::complex<double> Polar(double x) {
  double s, c;
  SinCos(x, s, c);
  return {c, s};
}

/** |z| (the descriptor's values are far from overflow, which std::abs guards against). */
inline double Magnitude(const std::complex<double>& z) { return std::sqrt(z.real() * z.real() + z.imag() * z.imag()); }

/** The angle of z, in [-pi, pi]. */
inline double Angle(const std::complex<double>& z) { return ArcTangent2(z.imag(), z.real()); }

/** n! for n up to 20, exact. */
inline double Factorial(int n) {
  double f = 1;
  for (int i = 2; i <= n; ++i) f *= i;
  return f;
}

/** x to the whole power n >= 0, by multiplication. */
inline double WholePower(double x, int n) {
  double p = 1;
  for (int i = 0; i < n; ++i) p *= x;
  return p;
}

}  // namespace portable
}  // namespace part_views

#endif
