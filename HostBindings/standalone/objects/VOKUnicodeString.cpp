#include "VOKUnicodeString.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

namespace {

// Length of the well-formed UTF-8 sequence at p, or 1 for a byte that starts none.
size_t SequenceLength(const unsigned char* p, const unsigned char* end) {
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  if (static_cast<size_t>(end - p) < n) return 1;
  if (p[1] < lo || p[1] > hi) return 1;
  for (size_t i = 2; i < n; ++i)
    if (p[i] < 0x80 || p[i] > 0xBF) return 1;
  return n;
}

bool IsContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// Whether byte `offset` of `s` starts a character as the string counts them (the end counts
// too). Only a lead byte up to three bytes back can start a character that covers `offset`,
// and a lead byte always starts one: walking from the nearest of them settles it.
bool IsBoundary(const std::string& s, size_t offset) {
  if (offset == 0 || offset >= s.size()) return true;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  if (!IsContinuation(p[offset])) return true;
  size_t lead = offset;
  for (size_t back = 1; back <= 3 && back <= offset; ++back) {
    if (!IsContinuation(p[offset - back])) {
      lead = offset - back;
      break;
    }
  }
  if (lead == offset) return true;  // only continuation bytes before it: each a character
  const unsigned char* end = p + s.size();
  const unsigned char* q = p + lead;
  while (q < p + offset) q += SequenceLength(q, end);
  return q == p + offset;
}

// Whether `length` bytes at `offset` are whole characters of `s`.
bool IsWholeMatch(const std::string& s, size_t offset, size_t length) {
  return IsBoundary(s, offset) && IsBoundary(s, offset + length);
}

bool AllAscii(const std::string& s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ULL) return false;
  }
  for (; i < n; ++i)
    if (p[i] & 0x80) return false;
  return true;
}

// ---- reading a number as the scan formats of a double do ----
//
// The C library's scanf takes the longest run of characters that can begin a number and then
// converts it with strtod: what it accepts and gives is kept exactly here (as glibc does it),
// without the locale's decimal point and several times faster. std::from_chars converts.

inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsHexDigit(char c) { return IsDigit(c) || (Lower(c) >= 'a' && Lower(c) <= 'f'); }

// Whether `text` starts with the lower-case word `word`, in either case. Stops at the first
// difference, so never reads past a terminating zero.
bool StartsWithWord(const char* text, const char* word) {
  for (; *word; ++text, ++word)
    if (Lower(*text) != *word) return false;
  return true;
}

// Whether the number in [begin, end) (digits, an optional point, an optional exponent; base
// 10 with an "e" exponent of ten, or base 16 with a "p" exponent of two) is at least 1 in
// magnitude. Only asked of a number too large or too small for a double, which is far from 1.
bool AtLeastOne(const char* begin, const char* end, bool hex) {
  const char exponentChar = hex ? 'p' : 'e';
  long position = 0;  // digits of the first non-zero digit before the point, minus zeros after it
  bool point = false, nonZero = false;
  const char* p = begin;
  for (; p < end && Lower(*p) != exponentChar; ++p) {
    if (*p == '.') {
      point = true;
    } else if (!nonZero && *p != '0') {
      nonZero = true;
      if (point) --position;
    } else if (nonZero && !point) {
      ++position;
    } else if (!nonZero && point) {
      --position;
    }
  }
  // position counts digits of the base; the exponent counts tens or twos.
  double magnitude = static_cast<double>(position) * (hex ? 4 : 1);
  if (p < end) {
    ++p;
    bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    double exponent = 0;
    for (; p < end && IsDigit(*p) && exponent < 1e9; ++p) exponent = exponent * 10 + (*p - '0');
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude >= 0;
}

// Reads a number at the start of the zero-terminated `text` as "%le" does; false when it
// reads none (`value` then keeps its value).
bool ScanDouble(const char* text, double& value) {
  const char* p = text;
  while (IsSpace(*p)) ++p;
  const char* start = p;
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    ++p;
  }
  const bool sign = p != start;
  if (Lower(*p) == 'n' || Lower(*p) == 'i') {
    // "nan" (what follows it, a parenthesised payload included, is left), "inf" or "infinity";
    // a word begun and not finished ("na", "infin") reads nothing.
    double special;
    if (StartsWithWord(p, "nan")) {
      special = std::numeric_limits<double>::quiet_NaN();
    } else if (StartsWithWord(p, "inf") && (Lower(p[3]) != 'i' || StartsWithWord(p + 3, "inity"))) {
      special = std::numeric_limits<double>::infinity();
    } else {
      return false;
    }
    value = negative ? -special : special;
    return true;
  }

  // The run scanf takes: digits (hexadecimal ones after "0x"), one point, then an exponent
  // ("e", or "p" after "0x") after a digit, its sign only right after it.
  const char* digits = p;
  bool hex = false, gotDigit = false, gotPoint = false, gotExponent = false;
  char exponentChar = 'e';
  if (*p == '0') {
    ++p;
    if (Lower(*p) == 'x') {
      hex = true;
      exponentChar = 'p';
      ++p;
    } else if (*p) {
      gotDigit = true;
    }
  }
  for (;; ++p) {
    const char c = *p;
    if (IsDigit(c) || (hex && !gotExponent && IsHexDigit(c))) {
      gotDigit = true;
    } else if (gotExponent && Lower(p[-1]) == exponentChar && (c == '-' || c == '+')) {
    } else if (gotDigit && !gotExponent && Lower(c) == exponentChar) {
      gotExponent = gotPoint = true;
    } else if (!gotPoint && c == '.') {
      gotPoint = true;
    } else {
      break;
    }
  }
  const char* end = p;
  // "0x" and nothing of a number after it reads nothing.
  if (hex && end - start == (sign ? 1 : 0) + 2) return false;

  // strtod of the run: its longest prefix that is a number.
  double read = 0;
  const char* from = hex ? digits + 2 : digits;
  std::from_chars_result result =
      std::from_chars(from, end, read, hex ? std::chars_format::hex : std::chars_format::general);
  if (result.ec == std::errc::invalid_argument) {
    if (!hex) return false;  // no digit at all: strtod reads nothing
    read = 0;                // "0x" without hexadecimal digits: strtod reads the "0"
  } else if (result.ec == std::errc::result_out_of_range) {
    read = AtLeastOne(from, result.ptr, hex) ? std::numeric_limits<double>::infinity() : 0.0;
  }
  value = negative ? -read : read;
  return true;
}

bool IsDoubleScan(const char* format) {
  return format[0] == '%' && format[1] == 'l' && format[2] && std::strchr("eEfFgGaA", format[2]) && !format[3];
}

}  // namespace

VOKUnicodeString::VOKUnicodeString() = default;
VOKUnicodeString::VOKUnicodeString(const char* text) : _text(text ? text : "") {}
VOKUnicodeString::VOKUnicodeString(const char* text, int length) {
  if (text && length > 0) _text.assign(text, strnlen(text, static_cast<size_t>(length)));
}
VOKUnicodeString::VOKUnicodeString(const VOKUnicodeString& other) : _text(other._text), _ascii(other._ascii) {}
VOKUnicodeString::VOKUnicodeString(VOKUnicodeString&& other) noexcept
    : _text(std::move(other._text)), _ascii(other._ascii) {
  other._text.clear();
  other._ascii = -1;
}
VOKUnicodeString::~VOKUnicodeString() = default;

VOKUnicodeString& VOKUnicodeString::operator=(const VOKUnicodeString& other) {
  if (this != &other) {
    _text = other._text;
    _ascii = other._ascii;
  }
  return *this;
}
VOKUnicodeString& VOKUnicodeString::operator=(VOKUnicodeString&& other) noexcept {
  if (this != &other) {
    _text = std::move(other._text);
    _ascii = other._ascii;
    other._text.clear();
    other._ascii = -1;
  }
  return *this;
}
VOKUnicodeString& VOKUnicodeString::operator=(const char* text) {
  _text = text ? text : "";
  Changed();
  return *this;
}

bool VOKUnicodeString::operator==(const VOKUnicodeString& other) const { return _text == other._text; }
bool VOKUnicodeString::operator!=(const VOKUnicodeString& other) const { return _text != other._text; }
bool VOKUnicodeString::operator==(const char* text) const { return _text == (text ? text : ""); }
bool VOKUnicodeString::operator!=(const char* text) const { return !(*this == text); }
bool VOKUnicodeString::operator<(const VOKUnicodeString& other) const { return _text < other._text; }

VOKUnicodeString& VOKUnicodeString::operator+=(const VOKUnicodeString& other) {
  Append(other);
  return *this;
}
VOKUnicodeString& VOKUnicodeString::operator+=(const char* text) {
  Append(text);
  return *this;
}
void VOKUnicodeString::Append(const VOKUnicodeString& other) {
  int ascii = (_ascii == 1 && other._ascii == 1) ? 1 : -1;
  _text += other._text;
  _ascii = ascii;
}
void VOKUnicodeString::Append(const char* text) {
  if (!text) return;
  _text += text;
  Changed();
}
void VOKUnicodeString::AppendBytes(const char* bytes, size_t length) {
  if (!bytes || length == 0) return;
  _text.append(bytes, length);
  Changed();
}

int VOKUnicodeString::Compare(const VOKUnicodeString& other) const { return _text == other._text ? 1 : 0; }

bool VOKUnicodeString::IsAscii() const {
  if (_ascii < 0) _ascii = AllAscii(_text) ? 1 : 0;
  return _ascii == 1;
}

int VOKUnicodeString::GetLengthInChar() const {
  if (IsAscii()) return static_cast<int>(_text.size());
  return CharPosition(_text.size());
}
size_t VOKUnicodeString::GetLengthInByte() const { return _text.size(); }
bool VOKUnicodeString::IsEmpty() const { return _text.empty(); }
void VOKUnicodeString::Reserve(size_t bytes) { _text.reserve(bytes); }

char* VOKUnicodeString::GetWritableBuffer(size_t bytes) {
  try {
    _text.resize(bytes);
  } catch (...) {
    return nullptr;  // out of memory, or longer than a string can be: nothing changed
  }
  Changed();  // the caller writes what it likes
  return &_text[0];
}

// Byte offset of character `position` (clamped to the end of the text).
size_t VOKUnicodeString::ByteOffset(int position) const {
  if (position <= 0) return 0;
  if (IsAscii()) return static_cast<size_t>(position) < _text.size() ? static_cast<size_t>(position) : _text.size();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(_text.data());
  const unsigned char* end = p + _text.size();
  const unsigned char* q = p;
  for (int i = 0; i < position && q < end; ++i) q += SequenceLength(q, end);
  return static_cast<size_t>(q - p);
}

// Character position of byte `offset`, which starts a character.
int VOKUnicodeString::CharPosition(size_t offset) const {
  if (IsAscii()) return static_cast<int>(offset);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(_text.data());
  const unsigned char* end = p + _text.size();
  const unsigned char* stop = p + offset;
  int count = 0;
  for (const unsigned char* q = p; q < stop; ++count) q += SequenceLength(q, end);
  return count;
}

VOKUnicodeString VOKUnicodeString::SubString(int start, int length) const {
  VOKUnicodeString result;
  if (start < 0 || length <= 0) return result;
  size_t from = ByteOffset(start);
  if (IsAscii()) {
    result._text = _text.substr(from, static_cast<size_t>(length));
    result._ascii = 1;
    return result;
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(_text.data());
  const unsigned char* end = p + _text.size();
  const unsigned char* q = p + from;
  for (int i = 0; i < length && q < end; ++i) q += SequenceLength(q, end);
  result._text.assign(_text, from, static_cast<size_t>(q - p) - from);
  return result;
}

int VOKUnicodeString::SearchSubString(const VOKUnicodeString& text, int start, int /*mode*/) const {
  if (start < 0) start = 0;
  if (start > GetLengthInChar()) return -1;
  size_t from = ByteOffset(start);
  if (text._text.empty()) return CharPosition(from);
  // A hit inside a character (a needle that starts or ends with bytes of one) is passed by;
  // in ASCII text every byte is a character.
  bool whole = IsAscii();
  while (from < _text.size()) {
#if defined(__GLIBC__)
    // memmem skips ahead on multi-byte needles; find() stops at every match of the first
    // byte, which in a service list (a quote) is every few bytes.
    const void* found = memmem(_text.data() + from, _text.size() - from, text._text.data(), text._text.size());
    if (!found) return -1;
    size_t pos = static_cast<size_t>(static_cast<const char*>(found) - _text.data());
#else
    size_t pos = _text.find(text._text, from);
    if (pos == std::string::npos) return -1;
#endif
    if (whole || IsWholeMatch(_text, pos, text._text.size())) return CharPosition(pos);
    from = pos + 1;
  }
  return -1;
}

int VOKUnicodeString::SearchSubStringBackward(const VOKUnicodeString& text, int start) const {
  if (text._text.size() > _text.size()) return -1;
  size_t limit = _text.size() - text._text.size();
  if (start > 0) {
    size_t back = ByteOffset(start);
    limit = back > limit ? 0 : limit - back;
  }
  bool whole = IsAscii();
  for (size_t pos = _text.rfind(text._text, limit); pos != std::string::npos; pos = _text.rfind(text._text, pos - 1)) {
    if (whole || IsWholeMatch(_text, pos, text._text.size())) return CharPosition(pos);
    if (pos == 0) break;
  }
  return -1;
}

int VOKUnicodeString::ReplaceAll(const VOKUnicodeString& from, const VOKUnicodeString& to) {
  if (from._text.empty() || _text.empty()) return 0;
  bool whole = IsAscii();
  // The next hit at or after `at` made of whole characters.
  auto next = [&](size_t at) {
    size_t pos = _text.find(from._text, at);
    while (pos != std::string::npos && !whole && !IsWholeMatch(_text, pos, from._text.size()))
      pos = _text.find(from._text, pos + 1);
    return pos;
  };
  size_t pos = next(0);
  if (pos == std::string::npos) return 0;
  std::string out;
  out.reserve(_text.size());
  int count = 0;
  size_t last = 0;
  while (pos != std::string::npos) {
    out.append(_text, last, pos - last);
    out += to._text;
    last = pos + from._text.size();
    ++count;
    pos = next(last);
  }
  out.append(_text, last, std::string::npos);
  _text.swap(out);
  Changed();
  return count;
}

int VOKUnicodeString::ConvertToNum(double* value, const char* format) const {
  if (!value || !format) return 0;
  if (IsDoubleScan(format)) return ScanDouble(_text.c_str(), *value) ? 1 : 0;
  double read = 0;
  if (std::sscanf(_text.c_str(), format, &read) != 1) return 0;
  *value = read;
  return 1;
}
int VOKUnicodeString::ConvertToNum(int* value, const char* format) const {
  if (!value || !format) return 0;
  int read = 0;
  if (std::sscanf(_text.c_str(), format, &read) != 1) return 0;
  *value = read;
  return 1;
}

void VOKUnicodeString::BuildFromNum(int value, const char* format) {
  char buffer[64];
  int n = std::snprintf(buffer, sizeof buffer, format ? format : "%d", value);
  _text.assign(buffer, n > 0 ? static_cast<size_t>(n < 64 ? n : 63) : 0);
  _ascii = 1;
}
void VOKUnicodeString::BuildFromNum(double value, const char* format) {
  char buffer[512];
  int n = std::snprintf(buffer, sizeof buffer, format ? format : "%g", value);
  _text.assign(buffer, n > 0 ? static_cast<size_t>(n < 512 ? n : 511) : 0);
  Changed();
}

void VOKUnicodeString::BuildFromUTF8(const char* text, size_t length) {
  if (!text) length = 0;
  _text.assign(text ? text : "", length);
  Changed();
}

const char* VOKUnicodeString::ConvertToChar() const { return _text.c_str(); }
VOKUnicodeString::operator const char*() const { return _text.c_str(); }

std::u16string VOKUnicodeString::ConvertToUTF16() const {
  std::u16string out;
  out.reserve(_text.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(_text.data());
  const unsigned char* end = p + _text.size();
  while (p < end) {
    size_t n = SequenceLength(p, end);
    char32_t cp;
    if (n == 1) {
      cp = p[0] < 0x80 ? p[0] : 0xFFFD;
    } else if (n == 2) {
      cp = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    } else if (n == 3) {
      cp = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    } else {
      cp = ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    p += n;
  }
  return out;
}

VOKUnicodeString operator+(const VOKUnicodeString& a, const VOKUnicodeString& b) {
  VOKUnicodeString r(a);
  r.Append(b);
  return r;
}
VOKUnicodeString operator+(const VOKUnicodeString& a, const char* b) {
  VOKUnicodeString r(a);
  r.Append(b);
  return r;
}
VOKUnicodeString operator+(const char* a, const VOKUnicodeString& b) {
  VOKUnicodeString r(a);
  r.Append(b);
  return r;
}
