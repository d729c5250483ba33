// Text codecs: bytes to hexadecimal text and back, and the URL escapes of the page.
//
// All escaped characters are ASCII, and no byte of a multi-byte UTF-8 character
// is below 0x80, so both codecs work on bytes in one pass and give the same
// result as working on characters.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "LUCompiler.h"

#if LU_HAS_SSE2
#include <emmintrin.h>
#endif
// The URL codec's block paths read 64-bit lanes of a vector.
#if LU_HAS_SSE2 && LU_HAS_X86_64
#define LU_URL_BLOCKS 1
// Where the compiler can target one function at a newer instruction set, the decoder
// gathers kept bytes with a byte shuffle when the processor has one (LU_URL_NO_SHUFFLE
// builds only the other way, so that tests reach it on any processor).
#if LU_HAS_TARGET_ATTRIBUTES && !defined(LU_URL_NO_SHUFFLE)
#include <tmmintrin.h>
#define LU_URL_SHUFFLE 1
#endif
// Likewise the hexadecimal decoder takes 32 bytes at a time where the processor has AVX2
// (LU_CODECS_NO_AVX2 builds without it).
#if LU_HAS_TARGET_ATTRIBUTES && !defined(LU_CODECS_NO_AVX2)
#include <immintrin.h>
#define LU_CODECS_AVX2 1
#endif
#endif

#include "LUHexText.h"
#include "LUIndexing.h"
#include "LUPrint.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// The escape table of the page, in its order; "%" first, so escapes are never escaped again.
const char kEscaped[] = "% !\"#$&()*+,./:;<=>?@[\\]^`{|}~";

struct EscapeTables {
  bool escaped[256];
  signed char upperHexValue[256];  // digits and upper-case letters only, else -1
  // What a byte becomes, padded to four bytes, and how many of them count: the encoder
  // writes four bytes for every byte and moves on by one or three, without a branch.
  char encoded[256][4];
  unsigned char encodedLength[256];
  // The same packed in one little-endian word: the characters, and the count in the top byte.
  uint32_t packed[256];
  EscapeTables() {
    std::memset(escaped, 0, sizeof escaped);
    for (const char* p = kEscaped; *p; ++p) escaped[static_cast<unsigned char>(*p)] = true;
    std::memset(upperHexValue, -1, sizeof upperHexValue);
    for (int i = 0; i < 16; ++i) upperHexValue[static_cast<unsigned char>(kHexDigits[i])] = static_cast<signed char>(i);
    for (int c = 0; c < 256; ++c) {
      std::memset(encoded[c], 0, 4);
      if (escaped[c]) {
        encoded[c][0] = '%';
        encoded[c][1] = kHexDigits[c >> 4];
        encoded[c][2] = kHexDigits[c & 0x0F];
        encodedLength[c] = 3;
      } else {
        encoded[c][0] = static_cast<char>(c);
        encodedLength[c] = 1;
      }
      packed[c] = static_cast<unsigned char>(encoded[c][0]) |
                  static_cast<uint32_t>(static_cast<unsigned char>(encoded[c][1])) << 8 |
                  static_cast<uint32_t>(static_cast<unsigned char>(encoded[c][2])) << 16 |
                  static_cast<uint32_t>(encodedLength[c]) << 24;
    }
  }
};

// The decoder's output grows by pieces of this many bytes.
constexpr size_t kDecodePiece = 16384;

// The encoder writes straight into the result, a piece of the text at a time: each piece is
// counted, the result grown by what it becomes, and the piece encoded into that room while it
// is still in the cache. Block writes may run up to kEncodeSlack bytes past their output,
// which the result holds until the end.
constexpr size_t kEncodePiece = 16384;  // a multiple of 16
constexpr size_t kEncodeSlack = 32;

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

#if LU_HAS_SSE2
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
  return _mm_or_si128(_mm_and_si128(digit, isDigit), _mm_and_si128(_mm_add_epi8(letter, _mm_set1_epi8(10)), isLetter));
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

#if defined(LU_CODECS_AVX2)
bool HaveAvx2() {
  static const bool have = LU_CPU_SUPPORTS("avx2");
  return have;
}

// Values of thirty-two hexadecimal characters (0 for a character that is no digit).
LU_TARGET("avx2") inline __m256i WideDigitValues(__m256i c) {
  // x <= n as unsigned bytes: min(x, n) == x.
  __m256i digit = _mm256_sub_epi8(c, _mm256_set1_epi8('0'));
  __m256i isDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(digit, _mm256_set1_epi8(9)), digit);
  __m256i letter = _mm256_sub_epi8(_mm256_or_si256(c, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
  __m256i isLetter = _mm256_cmpeq_epi8(_mm256_min_epu8(letter, _mm256_set1_epi8(5)), letter);
  return _mm256_or_si256(_mm256_and_si256(digit, isDigit),
                         _mm256_and_si256(_mm256_add_epi8(letter, _mm256_set1_epi8(10)), isLetter));
}

// Decodes the pairs 32 at a time; gives how many it decoded.
LU_TARGET("avx2") size_t DecodePairsWide(const char* text, size_t pairs, unsigned char* bytes) {
  // Each 16-bit lane holds (first digit, second digit): first * 16 + second, by one multiply-add.
  const __m256i weights = _mm256_set1_epi16(0x0110);
  size_t i = 0;
  for (; i + 32 <= pairs; i += 32) {
    __m256i a = WideDigitValues(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 2 * i)));
    __m256i b = WideDigitValues(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 2 * i + 32)));
    __m256i packed = _mm256_packus_epi16(_mm256_maddubs_epi16(a, weights), _mm256_maddubs_epi16(b, weights));
    // The pack works within each half: the quarters come as a0 b0 a1 b1.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + i), _mm256_permute4x64_epi64(packed, 0xD8));
  }
  return i;
}
#endif

// Lanes holding a byte in [lo, hi].
inline __m128i InRange(__m128i c, unsigned char lo, unsigned char hi) {
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  __m128i offset = _mm_sub_epi8(c, _mm_set1_epi8(static_cast<char>(lo)));
  return _mm_cmplt_epi8(_mm_xor_si128(offset, bias), _mm_set1_epi8(static_cast<char>((hi - lo + 1) ^ 0x80)));
}

// Lanes holding a character of the escape table: 0x20-0x2F but the apostrophe and the
// hyphen, 0x3A-0x40, 0x5B-0x5E, 0x60 and 0x7B-0x7E.
inline __m128i EscapedLanes(__m128i c) {
  __m128i kept = _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('\'')), _mm_cmpeq_epi8(c, _mm_set1_epi8('-')));
  __m128i m = _mm_andnot_si128(kept, InRange(c, 0x20, 0x2F));
  m = _mm_or_si128(m, InRange(c, 0x3A, 0x40));
  m = _mm_or_si128(m, InRange(c, 0x5B, 0x5E));
  m = _mm_or_si128(m, _mm_cmpeq_epi8(c, _mm_set1_epi8(0x60)));
  return _mm_or_si128(m, InRange(c, 0x7B, 0x7E));
}

// Values of upper-case hexadecimal digits (0 elsewhere) and the lanes that hold one.
inline __m128i UpperHexValues(__m128i c, __m128i& valid) {
  __m128i isDigit = InRange(c, '0', '9');
  __m128i isLetter = InRange(c, 'A', 'F');
  valid = _mm_or_si128(isDigit, isLetter);
  __m128i digit = _mm_and_si128(_mm_sub_epi8(c, _mm_set1_epi8('0')), isDigit);
  __m128i letter = _mm_and_si128(_mm_sub_epi8(c, _mm_set1_epi8('A' - 10)), isLetter);
  return _mm_or_si128(digit, letter);
}
#endif

#if defined(LU_URL_BLOCKS)
// Encodes eight bytes (the first in the lowest byte of `word`). Every table read comes
// before the first write: a read placed after a write to the output would wait for it.
inline char* EncodeEight(uint64_t word, char* o, const uint32_t* packed) {
  uint32_t e0 = packed[word & 0xFF], e1 = packed[(word >> 8) & 0xFF], e2 = packed[(word >> 16) & 0xFF],
           e3 = packed[(word >> 24) & 0xFF], e4 = packed[(word >> 32) & 0xFF], e5 = packed[(word >> 40) & 0xFF],
           e6 = packed[(word >> 48) & 0xFF], e7 = packed[word >> 56];
  std::memcpy(o, &e0, 4);
  o += e0 >> 24;
  std::memcpy(o, &e1, 4);
  o += e1 >> 24;
  std::memcpy(o, &e2, 4);
  o += e2 >> 24;
  std::memcpy(o, &e3, 4);
  o += e3 >> 24;
  std::memcpy(o, &e4, 4);
  o += e4 >> 24;
  std::memcpy(o, &e5, 4);
  o += e5 >> 24;
  std::memcpy(o, &e6, 4);
  o += e6 >> 24;
  std::memcpy(o, &e7, 4);
  o += e7 >> 24;
  return o;
}

// Writes the bytes of `word` whose bit in `keep` is set, in order.
inline char* KeepEight(uint64_t word, unsigned keep, char* o) {
  LU_UNROLL(8)
  for (int k = 0; k < 8; ++k) {
    *o = static_cast<char>(word >> (8 * k));
    o += (keep >> k) & 1;
  }
  return o;
}
#endif

size_t CountEscaped(const unsigned char* in, size_t length) {
  const EscapeTables& tables = Tables();
  size_t count = 0, i = 0;
#if LU_HAS_SSE2
  // Per-lane counters (a matching lane is -1, so subtracting adds one), summed before they overflow.
  while (i + 16 <= length) {
    __m128i lanes = _mm_setzero_si128();
    for (int round = 0; round < 255 && i + 16 <= length; ++round, i += 16)
      lanes = _mm_sub_epi8(lanes, EscapedLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))));
    __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (; i < length; ++i) count += tables.escaped[in[i]];
  return count;
}

// Decoded output, written straight into the result, which grows a piece at a time (the text
// never decodes to more than its own length, which the result reserves).
struct DecodeOutput {
  VOKUnicodeString& result;
  char* base = nullptr;  // the result's bytes
  char* o = nullptr;
  char* end = nullptr;  // the end of the room made
  // Room for one more block: a block writes up to 32 bytes at `o`.
  void MakeRoom() {
    if (end - o < 32) Grow();
  }
  // The same for a block loop that keeps the output position in `at` (in a register: the
  // bytes it writes could otherwise be taken to change `o`).
  void MakeRoom(char*& at) {
    if (end - at >= 32) return;
    o = at;
    Grow();
    at = o;
  }
  void Grow() {
    const size_t size = static_cast<size_t>(o - base);
    char* bytes = result.GetWritableBuffer(size + kDecodePiece);
    if (!bytes) throw std::bad_alloc();  // caught in decodeURL: the empty text
    base = bytes;
    o = bytes + size;
    end = o + kDecodePiece;
  }
  // The result holds what was written, and nothing after it.
  void Finish() { result.GetWritableBuffer(static_cast<size_t>(o - base)); }
};

#if defined(LU_URL_BLOCKS)
// An escape is "%" and two upper-case digits naming a character of the table. The two
// digits are never "%", so escapes never overlap and whether one starts at a position
// does not depend on what came before: positions are judged sixteen at a time, and the
// output keeps every position but the two digits after each escape.
//
// Judges the sixteen positions at `in` (eighteen bytes readable): gives the byte each
// position stands for and, in `keep`, those that are kept. `previous` carries the escape
// lanes from one block to the next.
inline __m128i JudgeBlock(const unsigned char* in, __m128i& previous, unsigned& keep) {
  __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  __m128i percent = _mm_cmpeq_epi8(c, _mm_set1_epi8('%'));
  if (_mm_movemask_epi8(percent) == 0 && (_mm_movemask_epi8(previous) & 0xC000) == 0) {
    previous = _mm_setzero_si128();
    keep = 0xFFFF;
    return c;
  }
  // Every character of the table lies in 0x20-0x7E: the first digit of its escape is 2 to 7.
  __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 1));
  __m128i valid1 = InRange(first, '2', '7');
  __m128i high = _mm_and_si128(_mm_sub_epi8(first, _mm_set1_epi8('0')), valid1);
  __m128i valid2;
  __m128i low = UpperHexValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2)), valid2);
  __m128i code = _mm_or_si128(_mm_slli_epi16(high, 4), low);  // digits are below 16: no lane spills
  __m128i escape = _mm_and_si128(_mm_and_si128(percent, _mm_and_si128(valid1, valid2)), EscapedLanes(code));
  __m128i consumed = _mm_or_si128(_mm_or_si128(_mm_slli_si128(escape, 1), _mm_srli_si128(previous, 15)),
                                  _mm_or_si128(_mm_slli_si128(escape, 2), _mm_srli_si128(previous, 14)));
  keep = ~static_cast<unsigned>(_mm_movemask_epi8(consumed)) & 0xFFFF;
  previous = escape;
  return _mm_or_si128(_mm_and_si128(escape, code), _mm_andnot_si128(escape, c));
}

// How many bytes after the last block belong to an escape that began in it.
inline size_t CarriedDigits(__m128i previous) {
  int lanes = _mm_movemask_epi8(previous);
  return (lanes & 0x8000) ? 2 : (lanes & 0x4000) ? 1 : 0;
}

// Decodes the text block by block; gives the position where the bytes left start.
size_t DecodeBlocks(const unsigned char* in, size_t length, DecodeOutput& out) {
  __m128i previous = _mm_setzero_si128();
  char* o = out.o;
  size_t i = 0;
  for (; i + 18 <= length; i += 16) {
    out.MakeRoom(o);
    unsigned keep;
    __m128i value = JudgeBlock(in + i, previous, keep);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), value);
    if (keep == 0xFFFF) {
      o += 16;
      continue;
    }
    o = KeepEight(static_cast<uint64_t>(_mm_cvtsi128_si64(value)), keep & 0xFF, o);
    o = KeepEight(static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(value, value))), keep >> 8, o);
  }
  out.o = o;
  return i + CarriedDigits(previous);
}

#if defined(LU_URL_SHUFFLE)
// The escaped characters by their two hexadecimal digits: a bit for each group of high digits
// (2; 3; 4 and 6; 5 and 7) set for the low digits escaped in that group. A character is escaped
// when the bits of its two digits meet (none for high digits 0, 1 and 8 to F).
struct NibbleClasses {
  __m128i byHigh = _mm_setr_epi8(0, 0, 1, 2, 4, 8, 4, 8, 0, 0, 0, 0, 0, 0, 0, 0);
  __m128i byLow = _mm_setr_epi8(1 | 4, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1 | 2, 1 | 2 | 8, 1 | 2 | 8, 2 | 8, 1 | 2 | 8, 1 | 2);
  __m128i nibble = _mm_set1_epi8(0x0F);
  // Upper-case hexadecimal digits by their halves: 1 for "0" to "9" (high half 3, low 0 to 9),
  // 2 for "A" to "F" (high half 4, low 1 to 6); a letter's value is its low half plus 9.
  __m128i digitByHigh = _mm_setr_epi8(0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  __m128i digitByLow = _mm_setr_epi8(1, 1 | 2, 1 | 2, 1 | 2, 1 | 2, 1 | 2, 1 | 2, 1, 1, 1, 0, 0, 0, 0, 0, 0);
  __m128i letterOffset = _mm_setr_epi8(0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  // Lanes of characters kept as they are, from their high and low digits (0 to 15 each).
  LU_TARGET("ssse3") __m128i KeptDigits(__m128i highNibble, __m128i lowNibble) const {
    __m128i meet = _mm_and_si128(_mm_shuffle_epi8(byHigh, highNibble), _mm_shuffle_epi8(byLow, lowNibble));
    return _mm_cmpeq_epi8(meet, _mm_setzero_si128());
  }
  // Lanes holding a character that is kept as it is; gives the block's digits too.
  LU_TARGET("ssse3") __m128i KeptLanes(__m128i block, __m128i& highNibble, __m128i& lowNibble) const {
    highNibble = _mm_and_si128(_mm_srli_epi16(block, 4), nibble);
    lowNibble = _mm_and_si128(block, nibble);
    return KeptDigits(highNibble, lowNibble);
  }
};

// JudgeBlock by the digit classes: the same result, in fewer steps.
LU_TARGET("ssse3")
inline __m128i
    JudgeBlockShuffled(const unsigned char* in, __m128i& previous, unsigned& keep, const NibbleClasses& classes) {
  __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  __m128i percent = _mm_cmpeq_epi8(c, _mm_set1_epi8('%'));
  if (_mm_movemask_epi8(percent) == 0 && (_mm_movemask_epi8(previous) & 0xC000) == 0) {
    previous = _mm_setzero_si128();
    keep = 0xFFFF;
    return c;
  }
  // A first digit outside 2 to 7 leaves the high digit 0, which no escape has.
  __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 1));
  __m128i high = _mm_and_si128(_mm_sub_epi8(first, _mm_set1_epi8('0')), InRange(first, '2', '7'));
  __m128i valid2;
  __m128i low = UpperHexValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2)), valid2);
  __m128i code = _mm_or_si128(_mm_slli_epi16(high, 4), low);  // digits are below 16: no lane spills
  __m128i escaped = _mm_andnot_si128(classes.KeptDigits(high, low), _mm_and_si128(percent, valid2));
  __m128i consumed = _mm_or_si128(_mm_or_si128(_mm_slli_si128(escaped, 1), _mm_srli_si128(previous, 15)),
                                  _mm_or_si128(_mm_slli_si128(escaped, 2), _mm_srli_si128(previous, 14)));
  keep = ~static_cast<unsigned>(_mm_movemask_epi8(consumed)) & 0xFFFF;
  previous = escaped;
  return _mm_or_si128(_mm_and_si128(escaped, code), _mm_andnot_si128(escaped, c));
}

// For each pattern of eight kept lanes: the byte shuffle that gathers them to the front
// (for the low and for the high half of a block), and how many they are.
struct ShuffleTables {
  alignas(16) unsigned char low[256][8];
  alignas(16) unsigned char high[256][8];
  unsigned char count[256];
  ShuffleTables() {
    for (int pattern = 0; pattern < 256; ++pattern) {
      int n = 0;
      std::memset(low[pattern], 0x80, 8);
      std::memset(high[pattern], 0x80, 8);
      for (int lane = 0; lane < 8; ++lane) {
        if (!(pattern & (1 << lane))) continue;
        low[pattern][n] = static_cast<unsigned char>(lane);
        high[pattern][n] = static_cast<unsigned char>(lane + 8);
        ++n;
      }
      count[pattern] = static_cast<unsigned char>(n);
    }
  }
};

const ShuffleTables& Shuffles() {
  static const ShuffleTables tables;
  return tables;
}

bool HaveShuffle() {
  static const bool have = LU_CPU_SUPPORTS("ssse3");
  return have;
}

// The same as DecodeBlocks, gathering the kept bytes with a byte shuffle.
LU_TARGET("ssse3") size_t DecodeBlocksShuffled(const unsigned char* in, size_t length, DecodeOutput& out) {
  const ShuffleTables& shuffles = Shuffles();
  const NibbleClasses classes;
  __m128i previous = _mm_setzero_si128();
  char* o = out.o;
  size_t i = 0;
  for (; i + 18 <= length; i += 16) {
    out.MakeRoom(o);
    unsigned keep;
    __m128i value = JudgeBlockShuffled(in + i, previous, keep, classes);
    if (keep == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), value);
      o += 16;
      continue;
    }
    unsigned lowKeep = keep & 0xFF, highKeep = keep >> 8;
    __m128i lowShuffle = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(shuffles.low[lowKeep]));
    __m128i highShuffle = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(shuffles.high[highKeep]));
    size_t lowCount = shuffles.count[lowKeep], highCount = shuffles.count[highKeep];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(value, lowShuffle));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + lowCount), _mm_shuffle_epi8(value, highShuffle));
    o += lowCount + highCount;
  }
  out.o = o;
  return i + CarriedDigits(previous);
}

#if defined(LU_CODECS_AVX2)
// Lanes holding a byte in [lo, hi]: x - lo, as an unsigned byte, is at most hi - lo.
LU_TARGET("avx2") inline __m256i WideInRange(__m256i c, unsigned char lo, unsigned char hi) {
  __m256i offset = _mm256_sub_epi8(c, _mm256_set1_epi8(static_cast<char>(lo)));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(offset, _mm256_set1_epi8(static_cast<char>(hi - lo))), offset);
}

// The same as DecodeBlocksShuffled, judging 32 positions at a time.
LU_TARGET("avx2") size_t DecodeBlocksWide(const unsigned char* in, size_t length, DecodeOutput& out) {
  const ShuffleTables& shuffles = Shuffles();
  const __m256i byHigh = _mm256_setr_epi8(0, 0, 1, 2, 4, 8, 4, 8, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                          0, 0, 1, 2, 4, 8, 4, 8, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i byLow =
      _mm256_setr_epi8(1 | 4, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1 | 2, 1 | 2 | 8, 1 | 2 | 8, 2 | 8, 1 | 2 | 8, 1 | 2,  //
                       1 | 4, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1 | 2, 1 | 2 | 8, 1 | 2 | 8, 2 | 8, 1 | 2 | 8, 1 | 2);
  __m256i previous = _mm256_setzero_si256();
  char* o = out.o;
  size_t i = 0;
  for (; i + 34 <= length; i += 32) {
    out.MakeRoom(o);
    __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    __m256i percent = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('%'));
    if (_mm256_movemask_epi8(percent) == 0 && (static_cast<unsigned>(_mm256_movemask_epi8(previous)) >> 30) == 0) {
      previous = _mm256_setzero_si256();
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), c);
      o += 32;
      continue;
    }
    __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 1));
    __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 2));
    __m256i high = _mm256_and_si256(_mm256_sub_epi8(first, _mm256_set1_epi8('0')), WideInRange(first, '2', '7'));
    __m256i isDigit = WideInRange(second, '0', '9');
    __m256i isLetter = WideInRange(second, 'A', 'F');
    __m256i low = _mm256_or_si256(_mm256_and_si256(_mm256_sub_epi8(second, _mm256_set1_epi8('0')), isDigit),
                                  _mm256_and_si256(_mm256_sub_epi8(second, _mm256_set1_epi8('A' - 10)), isLetter));
    __m256i code = _mm256_or_si256(_mm256_slli_epi16(high, 4), low);  // digits are below 16: no lane spills
    __m256i meet = _mm256_and_si256(_mm256_shuffle_epi8(byHigh, high), _mm256_shuffle_epi8(byLow, low));
    __m256i escaped = _mm256_andnot_si256(_mm256_cmpeq_epi8(meet, _mm256_setzero_si256()),
                                          _mm256_and_si256(percent, _mm256_or_si256(isDigit, isLetter)));
    // The two positions after each escape are consumed, across the halves and from the block before.
    __m256i before = _mm256_permute2x128_si256(previous, escaped, 0x21);
    __m256i consumed =
        _mm256_or_si256(_mm256_alignr_epi8(escaped, before, 15), _mm256_alignr_epi8(escaped, before, 14));
    const unsigned keep = ~static_cast<unsigned>(_mm256_movemask_epi8(consumed));
    previous = escaped;
    __m256i value = _mm256_blendv_epi8(c, code, escaped);
    if (keep == 0xFFFFFFFFu) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), value);
      o += 32;
      continue;
    }
    const __m128i halves[2] = {_mm256_castsi256_si128(value), _mm256_extracti128_si256(value, 1)};
    for (int k = 0; k < 4; ++k) {
      const unsigned lanes = (keep >> (8 * k)) & 0xFF;
      const unsigned char* order = (k & 1) ? shuffles.high[lanes] : shuffles.low[lanes];
      __m128i gathered = _mm_shuffle_epi8(halves[k >> 1], _mm_loadl_epi64(reinterpret_cast<const __m128i*>(order)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o), gathered);
      o += shuffles.count[lanes];
    }
  }
  out.o = o;
  const unsigned last = static_cast<unsigned>(_mm256_movemask_epi8(previous));
  return i + ((last & 0x80000000u) ? 2 : (last & 0x40000000u) ? 1 : 0);
}
#endif
#endif
#endif

// ---- URL encoding ----

#if defined(LU_URL_BLOCKS)
// Encodes the text block by block while at least `stop` bytes are left; gives where it ended.
// Writes up to 16 bytes past its output.
size_t EncodeBlocks(const unsigned char* in, size_t length, size_t stop, char*& o) {
  const uint32_t* packed = Tables().packed;
  size_t i = 0;
  for (; i + stop <= length; i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    if (_mm_movemask_epi8(EscapedLanes(block)) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), block);
      o += 16;
      continue;
    }
    o = EncodeEight(static_cast<uint64_t>(_mm_cvtsi128_si64(block)), o, packed);
    o = EncodeEight(static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(block, block))), o, packed);
  }
  return i;
}

#if defined(LU_URL_SHUFFLE)
// For each pattern of escaped lanes among eight bytes: where each of the (up to 24) output
// bytes comes from, as byte shuffles of two sources, [the 8 bytes, their high digits] and
// [their low digits, "%" x 8] (0x80: not from that source), and how many output bytes they are.
struct ExpansionTables {
  alignas(16) unsigned char fromBytes[256][32];
  alignas(16) unsigned char fromDigits[256][32];
  unsigned char length[256];
  ExpansionTables() {
    for (int pattern = 0; pattern < 256; ++pattern) {
      std::memset(fromBytes[pattern], 0x80, 32);
      std::memset(fromDigits[pattern], 0x80, 32);
      int n = 0;
      for (int lane = 0; lane < 8; ++lane) {
        if (pattern & (1 << lane)) {
          fromDigits[pattern][n++] = 8;                                    // "%"
          fromBytes[pattern][n++] = static_cast<unsigned char>(8 + lane);  // high digit
          fromDigits[pattern][n++] = static_cast<unsigned char>(lane);     // low digit
        } else {
          fromBytes[pattern][n++] = static_cast<unsigned char>(lane);
        }
      }
      length[pattern] = static_cast<unsigned char>(n);
    }
  }
};

const ExpansionTables& Expansions() {
  static const ExpansionTables tables;
  return tables;
}

// CountEscaped by the digit classes.
LU_TARGET("ssse3") size_t CountEscapedShuffled(const unsigned char* in, size_t length) {
  const NibbleClasses classes;
  size_t kept = 0, i = 0;
  // Per-lane counters of kept lanes (-1 each), summed before they overflow.
  while (i + 16 <= length) {
    __m128i lanes = _mm_setzero_si128();
    for (int round = 0; round < 255 && i + 16 <= length; ++round, i += 16) {
      __m128i high, low;
      lanes =
          _mm_sub_epi8(lanes, classes.KeptLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), high, low));
    }
    __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    kept += static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
  }
  const EscapeTables& tables = Tables();
  size_t count = i - kept;
  for (; i < length; ++i) count += tables.escaped[in[i]];
  return count;
}

// Eight bytes to their escaped text at `o`, from the two sources of ExpansionTables and the
// pattern of their escaped lanes; writes 32 bytes, gives the end of the output.
LU_TARGET("ssse3")
inline char* ExpandEight(__m128i bytesAndHigh, __m128i lowAndPercent, unsigned pattern, char* o,
                         const ExpansionTables& tables) {
  const __m128i* a = reinterpret_cast<const __m128i*>(tables.fromBytes[pattern]);
  const __m128i* b = reinterpret_cast<const __m128i*>(tables.fromDigits[pattern]);
  __m128i first = _mm_or_si128(_mm_shuffle_epi8(bytesAndHigh, _mm_load_si128(a)),
                               _mm_shuffle_epi8(lowAndPercent, _mm_load_si128(b)));
  __m128i second = _mm_or_si128(_mm_shuffle_epi8(bytesAndHigh, _mm_load_si128(a + 1)),
                                _mm_shuffle_epi8(lowAndPercent, _mm_load_si128(b + 1)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), first);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), second);
  return o + tables.length[pattern];
}

// The same as EncodeBlocks, expanding escaped bytes with byte shuffles. Writes up to 32 bytes
// past its output.
LU_TARGET("ssse3") size_t EncodeBlocksShuffled(const unsigned char* in, size_t length, size_t stop, char*& o) {
  const ExpansionTables& tables = Expansions();
  const __m128i digits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kHexDigits));
  const __m128i percent = _mm_set1_epi8('%');
  const NibbleClasses classes;
  char* out = o;
  size_t i = 0;
  for (; i + stop <= length; i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i highNibble, lowNibble;
    const unsigned escaped =
        ~static_cast<unsigned>(_mm_movemask_epi8(classes.KeptLanes(block, highNibble, lowNibble))) & 0xFFFF;
    if (escaped == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
      out += 16;
      continue;
    }
    __m128i high = _mm_shuffle_epi8(digits, highNibble);
    __m128i low = _mm_shuffle_epi8(digits, lowNibble);
    out = ExpandEight(_mm_unpacklo_epi64(block, high), _mm_unpacklo_epi64(low, percent), escaped & 0xFF, out, tables);
    out = ExpandEight(_mm_unpackhi_epi64(block, high), _mm_unpackhi_epi64(low, percent), escaped >> 8, out, tables);
  }
  o = out;
  return i;
}
#endif
#endif

size_t CountPiece(const unsigned char* in, size_t length) {
#if defined(LU_URL_SHUFFLE)
  if (HaveShuffle()) return CountEscapedShuffled(in, length);
#endif
  return CountEscaped(in, length);
}

// Encodes `length` bytes of text at `o`; gives the end of the output. Writes up to
// kEncodeSlack bytes past it.
char* EncodePiece(const unsigned char* in, size_t length, char* o) {
  size_t i = 0;
#if defined(LU_URL_BLOCKS)
#if defined(LU_URL_SHUFFLE)
  i = HaveShuffle() ? EncodeBlocksShuffled(in, length, 16, o) : EncodeBlocks(in, length, 16, o);
#else
  i = EncodeBlocks(in, length, 16, o);
#endif
#endif
  const EscapeTables& tables = Tables();
  for (; i < length; ++i) {
    std::memcpy(o, tables.encoded[in[i]], 4);
    o += tables.encodedLength[in[i]];
  }
  return o;
}

}  // namespace

void LUIndexing::convertCharToHexa(const unsigned char* bytes, unsigned int count, char* text) {
  if (!bytes || count == 0) return;
  text[2 * static_cast<size_t>(count)] = 0;
  size_t i = 0;
#if LU_HAS_SSE2
  for (; i + 16 <= count; i += 16) EncodeBlock(bytes + i, text + 2 * i);
#endif
  for (; i < count; ++i) {
    text[2 * i] = kHexDigits[bytes[i] >> 4];
    text[2 * i + 1] = kHexDigits[bytes[i] & 0x0F];
  }
}

bool lu_hex::UsableLength(long long length) {
  if (length % 2 != 0) {
    LUPrint("Error: number of char should be even!\n");
    return false;
  }
  return length > 0;
}

void lu_hex::DecodePairs(const char* text, size_t pairs, unsigned char* bytes) {
  size_t i = 0;
#if defined(LU_CODECS_AVX2)
  if (HaveAvx2()) i = DecodePairsWide(text, pairs, bytes);
#endif
#if LU_HAS_SSE2
  for (; i + 16 <= pairs; i += 16) DecodeBlock(text + 2 * i, bytes + i);
#endif
  for (; i < pairs; ++i)
    bytes[i] = static_cast<unsigned char>(16 * HexValue(static_cast<unsigned char>(text[2 * i])) +
                                          HexValue(static_cast<unsigned char>(text[2 * i + 1])));
}

unsigned char* LUIndexing::convertHexaToChar2(const char* text, int length) {
  if (!lu_hex::UsableLength(length) || !text) return nullptr;
  size_t n = static_cast<size_t>(length) / 2;
  unsigned char* bytes = new (std::nothrow) unsigned char[n + 1];
  if (!bytes) return nullptr;
  lu_hex::DecodePairs(text, n, bytes);
  bytes[n] = 0;
  return bytes;
}

void LUIndexing::convertHexaToChar(const char* text, int length, VOKUnicodeString& result) {
  std::unique_ptr<unsigned char[]> bytes(convertHexaToChar2(text, length));
  if (!bytes) return;
  try {
    result = VOKUnicodeString(reinterpret_cast<const char*>(bytes.get()));
  } catch (...) {
    // Out of memory: the result stays as it was, as for any text that gives nothing.
  }
}

// Out of memory, the URL codecs give the empty text: nothing is thrown out of the library.
VOKUnicodeString LUIndexing::encodeURL(const VOKUnicodeString& text) try {
  const unsigned char* in = reinterpret_cast<const unsigned char*>(text.ConvertToChar());
  const size_t length = text.GetLengthInByte();
  const size_t firstPiece = length < kEncodePiece ? length : kEncodePiece;
  const size_t firstEscapes = CountPiece(in, firstPiece);
  if (firstEscapes == 0 && firstPiece == length) return text;

  VOKUnicodeString result;
  // Room for the text with a third of it escaped; a text with more grows once or twice.
  result.Reserve(length + length / 2 + kEncodeSlack);
  size_t size = 0;
  for (size_t i = 0; i < length;) {
    const size_t piece = length - i < kEncodePiece ? length - i : kEncodePiece;
    const size_t escapes = i == 0 ? firstEscapes : CountPiece(in + i, piece);
    const size_t encoded = piece + 2 * escapes;
    char* buffer = result.GetWritableBuffer(size + encoded + kEncodeSlack);
    if (!buffer) return VOKUnicodeString();
    EncodePiece(in + i, piece, buffer + size);
    size += encoded;
    i += piece;
  }
  result.GetWritableBuffer(size);  // the slack goes; a string never fails to shrink
  return result;
} catch (...) {
  return VOKUnicodeString();
}

VOKUnicodeString LUIndexing::decodeURL(const VOKUnicodeString& text) try {
  const EscapeTables& tables = Tables();
  const unsigned char* in = reinterpret_cast<const unsigned char*>(text.ConvertToChar());
  size_t length = text.GetLengthInByte();
  if (!std::memchr(in, '%', length)) return text;

  VOKUnicodeString result;
  result.Reserve(length + kDecodePiece);
  DecodeOutput out{result};
  size_t i = 0;
#if defined(LU_URL_BLOCKS)
#if defined(LU_URL_SHUFFLE) && defined(LU_CODECS_AVX2)
  i = HaveAvx2()      ? DecodeBlocksWide(in, length, out)
      : HaveShuffle() ? DecodeBlocksShuffled(in, length, out)
                      : DecodeBlocks(in, length, out);
#elif defined(LU_URL_SHUFFLE)
  i = HaveShuffle() ? DecodeBlocksShuffled(in, length, out) : DecodeBlocks(in, length, out);
#else
  i = DecodeBlocks(in, length, out);
#endif
#endif
  while (i < length) {
    out.MakeRoom();
    unsigned char c = in[i];
    if (c == '%' && i + 2 < length) {
      int high = tables.upperHexValue[in[i + 1]];
      int low = tables.upperHexValue[in[i + 2]];
      if (high >= 0 && low >= 0 && tables.escaped[high * 16 + low]) {
        *out.o++ = static_cast<char>(high * 16 + low);
        i += 3;
        continue;
      }
    }
    *out.o++ = static_cast<char>(c);
    ++i;
  }
  out.Finish();
  return result;
} catch (...) {
  return VOKUnicodeString();
}
