// Text codecs: bytes to hexadecimal text and back, and the URL escapes of the page.
//
// All escaped characters are ASCII, and no byte of a multi-byte UTF-8 character
// is below 0x80, so both codecs work on bytes in one pass and give the same
// result as working on characters.
#include <cstring>
#include <new>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "LUIndexing.h"
#include "LUPrint.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// The escape table of the page, in its order; "%" first, so escapes are never escaped again.
const char kEscaped[] = "% !\"#$&()*+,./:;<=>?@[\\]^`{|}~";

struct EscapeTables {
  bool escaped[256];
  signed char upperHexValue[256];  // digits and upper-case letters only, else -1
  EscapeTables() {
    std::memset(escaped, 0, sizeof escaped);
    for (const char* p = kEscaped; *p; ++p) escaped[static_cast<unsigned char>(*p)] = true;
    std::memset(upperHexValue, -1, sizeof upperHexValue);
    for (int i = 0; i < 16; ++i) upperHexValue[static_cast<unsigned char>(kHexDigits[i])] = static_cast<signed char>(i);
  }
};

const EscapeTables& Tables() {
  static const EscapeTables tables;
  return tables;
}

inline unsigned HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  unsigned char lower = c | 0x20;
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return 0;  // not a digit: counts as 0
}

#if defined(__SSE2__)
// Sixteen bytes to thirty-two upper-case hexadecimal digits.
inline void EncodeBlock(const unsigned char* in, char* out) {
  const __m128i mask = _mm_set1_epi8(0x0F);
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i gap = _mm_set1_epi8('A' - '0' - 10);
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), mask);
  __m128i low = _mm_and_si128(bytes, mask);
  high = _mm_add_epi8(_mm_add_epi8(high, zero), _mm_and_si128(_mm_cmpgt_epi8(high, nine), gap));
  low = _mm_add_epi8(_mm_add_epi8(low, zero), _mm_and_si128(_mm_cmpgt_epi8(low, nine), gap));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(high, low));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(high, low));
}

// Values of sixteen hexadecimal characters (0 for a character that is no digit).
inline __m128i DigitValues(__m128i c) {
  // Unsigned range tests through a signed compare: x in [0, n] <=> (x ^ 0x80) <= (n ^ 0x80).
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  __m128i digit = _mm_sub_epi8(c, _mm_set1_epi8('0'));
  __m128i isDigit = _mm_cmplt_epi8(_mm_xor_si128(digit, bias), _mm_set1_epi8(static_cast<char>(10 ^ 0x80)));
  __m128i letter = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  __m128i isLetter = _mm_cmplt_epi8(_mm_xor_si128(letter, bias), _mm_set1_epi8(static_cast<char>(6 ^ 0x80)));
  return _mm_or_si128(_mm_and_si128(digit, isDigit),
                      _mm_and_si128(_mm_add_epi8(letter, _mm_set1_epi8(10)), isLetter));
}

// Thirty-two hexadecimal characters to sixteen bytes.
inline void DecodeBlock(const char* in, unsigned char* out) {
  const __m128i lowByte = _mm_set1_epi16(0x00FF);
  __m128i a = DigitValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
  __m128i b = DigitValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16)));
  // Each 16-bit lane holds (first digit, second digit): first * 16 + second.
  __m128i wa = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(a, lowByte), 4), _mm_srli_epi16(a, 8));
  __m128i wb = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b, lowByte), 4), _mm_srli_epi16(b, 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(wa, wb));
}
#endif

}  // namespace

void LUIndexing::convertCharToHexa(const unsigned char* bytes, unsigned int count, char* text) {
  if (!bytes || count == 0) return;
  text[2 * static_cast<size_t>(count)] = 0;
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= count; i += 16) EncodeBlock(bytes + i, text + 2 * i);
#endif
  for (; i < count; ++i) {
    text[2 * i] = kHexDigits[bytes[i] >> 4];
    text[2 * i + 1] = kHexDigits[bytes[i] & 0x0F];
  }
}

unsigned char* LUIndexing::convertHexaToChar2(const char* text, int length) {
  if (length % 2 != 0) {
    LUPrint("Error: number of char should be even!\n");
    return nullptr;
  }
  if (length <= 0 || !text) return nullptr;
  size_t n = static_cast<size_t>(length) / 2;
  unsigned char* bytes = new (std::nothrow) unsigned char[n + 1];
  if (!bytes) return nullptr;
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) DecodeBlock(text + 2 * i, bytes + i);
#endif
  for (; i < n; ++i)
    bytes[i] = static_cast<unsigned char>(16 * HexValue(static_cast<unsigned char>(text[2 * i])) +
                                          HexValue(static_cast<unsigned char>(text[2 * i + 1])));
  bytes[n] = 0;
  return bytes;
}

void LUIndexing::convertHexaToChar(const char* text, int length, VOKUnicodeString& result) {
  unsigned char* bytes = convertHexaToChar2(text, length);
  if (!bytes) return;
  result = VOKUnicodeString(reinterpret_cast<const char*>(bytes));
  delete[] bytes;
}

VOKUnicodeString LUIndexing::encodeURL(const VOKUnicodeString& text) {
  const EscapeTables& tables = Tables();
  const unsigned char* in = reinterpret_cast<const unsigned char*>(text.ConvertToChar());
  size_t length = text.GetLengthInByte();
  size_t escapes = 0;
  for (size_t i = 0; i < length; ++i) escapes += tables.escaped[in[i]];
  if (escapes == 0) return text;

  std::string out(length + 2 * escapes, '\0');
  char* o = &out[0];
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = in[i];
    if (tables.escaped[c]) {
      o[0] = '%';
      o[1] = kHexDigits[c >> 4];
      o[2] = kHexDigits[c & 0x0F];
      o += 3;
    } else {
      *o++ = static_cast<char>(c);
    }
  }
  VOKUnicodeString result;
  result.BuildFromUTF8(out.data(), out.size());
  return result;
}

VOKUnicodeString LUIndexing::decodeURL(const VOKUnicodeString& text) {
  const EscapeTables& tables = Tables();
  const char* in = text.ConvertToChar();
  size_t length = text.GetLengthInByte();
  const char* percent = static_cast<const char*>(std::memchr(in, '%', length));
  if (!percent) return text;

  std::string out;
  out.reserve(length);
  size_t i = 0;
  while (percent) {
    size_t at = static_cast<size_t>(percent - in);
    out.append(in + i, at - i);
    i = at;
    if (at + 2 < length) {
      int high = tables.upperHexValue[static_cast<unsigned char>(in[at + 1])];
      int low = tables.upperHexValue[static_cast<unsigned char>(in[at + 2])];
      if (high >= 0 && low >= 0 && tables.escaped[static_cast<unsigned char>(high * 16 + low)]) {
        out.push_back(static_cast<char>(high * 16 + low));
        i = at + 3;
        percent = static_cast<const char*>(std::memchr(in + i, '%', length - i));
        continue;
      }
    }
    out.push_back('%');
    i = at + 1;
    percent = static_cast<const char*>(std::memchr(in + i, '%', length - i));
  }
  out.append(in + i, length - i);
  VOKUnicodeString result;
  result.BuildFromUTF8(out.data(), out.size());
  return result;
}
