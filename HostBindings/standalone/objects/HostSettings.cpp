#include "objects/HostSettings.h"

#include <limits>

#include "VOKGetEnv.h"

namespace standalone_host {

unsigned long long WholeSetting(const char* name, unsigned long long fallback, unsigned long long least,
                                unsigned long long most) {
  const char* text = VOKGetEnv(name);
  if (!text || !*text) return fallback;
  unsigned long long value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return fallback;
    const unsigned digit = static_cast<unsigned>(*p - '0');
    if (value > (std::numeric_limits<unsigned long long>::max() - digit) / 10) return fallback;
    value = value * 10 + digit;
  }
  return value >= least && value <= most ? value : fallback;
}

double DecimalSetting(const char* name, double fallback, double least, double most) {
  const char* text = VOKGetEnv(name);
  if (!text || !*text) return fallback;
  // Digits, then at most one point followed by digits: no sign, exponent, space or name ("inf",
  // "nan"), and read by hand rather than by strtod, which follows the process's locale.
  double value = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + (*p - '0');
  if (p == text) return fallback;
  if (*p == '.') {
    const char* fraction = ++p;
    double scale = 0.1;
    for (; *p >= '0' && *p <= '9'; ++p, scale /= 10) value += (*p - '0') * scale;
    if (p == fraction) return fallback;
  }
  if (*p) return fallback;
  return value >= least && value <= most ? value : fallback;
}

}  // namespace standalone_host
