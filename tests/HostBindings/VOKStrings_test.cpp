// The host strings and lists: character positions over multi-byte text, the
// edge cases of the operations the library relies on, invalid UTF-8, 1-based lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "VOKListVal.h"
#include "VOKString.h"
#include "VOKUnicodeString.h"

namespace {

// "é" (2 bytes), "€" (3 bytes), "𝄞" (4 bytes).
const char kMixed[] =
    "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"
    "b";  // a é € 𝄞 b: 5 characters, 11 bytes

// Passes the byte length along, so a zero byte inside the text would not cut the result short.
std::string Bytes(const VOKUnicodeString& s) { return std::string(s.ConvertToChar(), s.GetLengthInByte()); }

TEST(VOKUnicodeStringTest, LengthCountsCharactersNotBytes) {
  VOKUnicodeString mixed(kMixed);
  EXPECT_EQ(mixed.GetLengthInChar(), 5);
  EXPECT_EQ(mixed.GetLengthInByte(), 11u);
  EXPECT_EQ(VOKUnicodeString("").GetLengthInChar(), 0);
  // A null pointer gives an empty string.
  EXPECT_EQ(VOKUnicodeString(nullptr).GetLengthInChar(), 0);
  EXPECT_TRUE(VOKUnicodeString(nullptr).IsEmpty());
}

// Start and length both count characters, and a range outside the text is cut or gives an empty
// string instead of failing. For {2, 2} the characters are the three-byte and the four-byte one,
// which are bytes 3 to 9 of the text.
TEST(VOKUnicodeStringTest, SubStringTakesCharacterPositions) {
  VOKUnicodeString mixed(kMixed);
  struct Case {
    int start, length;
    const char* expected;
  } cases[] = {
      {0, 1, "a"},
      {1, 1, "\xC3\xA9"},
      {2, 2, "\xE2\x82\xAC\xF0\x9D\x84\x9E"},
      {3, 2,
       "\xF0\x9D\x84\x9E"
       "b"},
      {4, 100, "b"},  // cut off at the end
      {5, 1, ""},     // at the end
      {9, 3, ""},     // past the end
      {-1, 2, ""},    // negative start
      {1, 0, ""},     // no length
      {1, -3, ""},    // negative length
  };
  for (const Case& c : cases)
    EXPECT_EQ(Bytes(mixed.SubString(c.start, c.length)), c.expected) << c.start << "," << c.length;

  VOKUnicodeString ascii("(p;q;r)");
  // Drops the first and last character: the length is 7, so 5 characters are taken from position
  // 1.
  EXPECT_EQ(Bytes(ascii.SubString(1, ascii.GetLengthInChar() - 2)), "p;q;r");
  EXPECT_EQ(Bytes(ascii.SubString(5, 10)), "r)");
}

// The start is included in the search, and the result counts from the beginning of the text, not
// from the start. The first "w" is at byte 7 but at position 6, because the accented letter before
// it takes two bytes.
TEST(VOKUnicodeStringTest, SearchSubStringGivesCharacterPositions) {
  VOKUnicodeString text("h\xC3\xA9llo w\xC3\xB6rld w\xC3\xB6rld");  // héllo wörld wörld
  struct Case {
    const char* needle;
    int start, expected;
  } cases[] = {
      {"w", 0, 6},   {"w", 6, 6},  {"w", 7, 12}, {"w", 13, -1}, {"\xC3\xB6r", 0, 7},
      {"l", 0, 2},   {"h", 1, -1}, {"x", 0, -1}, {"w", -5, 6},  // a negative start counts from the beginning
      {"w", 99, -1},                                            // past the end
      {"d", 17, -1},                                            // 17 is the length: nothing left to search
      {"d", 16, 16},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text.SearchSubString(c.needle, c.start, 1), c.expected) << c.needle << " from " << c.start;
  // A needle longer than the text is simply not found.
  EXPECT_EQ(VOKUnicodeString("abc").SearchSubString("abcd", 0, 1), -1);
}

TEST(VOKUnicodeStringTest, SearchSubStringBackwardFindsTheLastOccurrence) {
  VOKUnicodeString url("http://h\xC3\xA9/a/");
  // The text has 12 characters in 13 bytes, so the last slash is at position 11; a byte offset
  // would give 12.
  EXPECT_EQ(url.SearchSubStringBackward("/", 0), url.GetLengthInChar() - 1);
  EXPECT_EQ(VOKUnicodeString("http://h/a").SearchSubStringBackward("/", 0), 8);
  EXPECT_EQ(VOKUnicodeString("plain").SearchSubStringBackward("/", 0), -1);
  EXPECT_EQ(VOKUnicodeString("").SearchSubStringBackward("/", 0), -1);
}

// The scan goes on after each match and does not read the inserted text again. Otherwise replacing
// "%" with "%25" would find its own output without end. In "aaa" the match at 0 uses two letters,
// and the one left over is too short for another.
TEST(VOKUnicodeStringTest, ReplaceAllReplacesEveryOccurrence) {
  struct Case {
    const char *text, *from, *to, *expected;
    int count;
  } cases[] = {
      {"a b c", " ", "%20", "a%20b%20c", 2},
      {"100%", "%", "%25", "100%25", 1},
      {"aaa", "aa", "b", "ba", 1},  // left to right, no overlap
      {"abc", "x", "y", "abc", 0},
      {"abc", "", "y", "abc", 0},  // an empty pattern replaces nothing
      {"", "a", "b", "", 0},
      {"abab", "ab", "", "", 2},  // removal
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9", "e", "ete", 2},
      {"x", "x", "\xE2\x82\xAC\xE2\x82\xAC", "\xE2\x82\xAC\xE2\x82\xAC", 1},
  };
  for (const Case& c : cases) {
    VOKUnicodeString s(c.text);
    EXPECT_EQ(s.ReplaceAll(c.from, c.to), c.count) << c.text;
    EXPECT_EQ(Bytes(s), c.expected) << c.text;
  }
  // The length follows the replacement.
  VOKUnicodeString s("ab");
  // One letter becomes two characters of two bytes each, so the result has 3 characters in 5
  // bytes.
  s.ReplaceAll("b", "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(s.GetLengthInChar(), 3);
}

// The result is the number of values read, 1 or 0. Leading spaces and trailing text such as "mm"
// are accepted. When nothing can be read the target keeps its value, which the 99.0 makes visible.
TEST(VOKUnicodeStringTest, ConvertToNumReadsOrKeepsTheTarget) {
  struct Case {
    const char* text;
    int read;
    double expected;
  } cases[] = {
      {"3.5", 1, 3.5},  {"-1e3", 1, -1000.0}, {"  42  ", 1, 42.0}, {"7.25mm", 1, 7.25},
      {"abc", 0, 99.0}, {"", 0, 99.0},        {"-", 0, 99.0},      {"1.5E-2", 1, 0.015},
  };
  for (const Case& c : cases) {
    double value = 99.0;
    EXPECT_EQ(VOKUnicodeString(c.text).ConvertToNum(&value, "%le"), c.read) << c.text;
    EXPECT_DOUBLE_EQ(value, c.expected) << c.text;
  }
  // A null target is answered with 0 and nothing is written.
  EXPECT_EQ(VOKUnicodeString("1").ConvertToNum(static_cast<double*>(nullptr), "%le"), 0);
  int whole = 5;
  EXPECT_EQ(VOKUnicodeString("-17").ConvertToNum(&whole, "%d"), 1);
  EXPECT_EQ(whole, -17);
  EXPECT_EQ(VOKUnicodeString("x").ConvertToNum(&whole, "%d"), 0);
  EXPECT_EQ(whole, -17);
}

// What "%le" reads, as the C library's scanf reads it: the longest run that can begin a
// number, converted as strtod converts it; a run that is no number reads nothing.
struct NumberCase {
  const char* text;
  int read;
  double expected;  // when read
};

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

const NumberCase kNumberCases[] = {
    // decimal forms, and what ends them
    {"0", 1, 0.0},
    {"-0", 1, -0.0},
    {"+.5", 1, 0.5},
    {"0.", 1, 0.0},
    {"1.e3", 1, 1000.0},
    {"1E5", 1, 100000.0},
    {"1e", 1, 1.0},
    {"1e+", 1, 1.0},
    {"1e-", 1, 1.0},
    {"1e+-5", 1, 1.0},
    {"1e5.5", 1, 100000.0},
    {"1e+5x", 1, 100000.0},
    {"1.5.5", 1, 1.5},
    {"1..", 1, 1.0},
    {"1,5", 1, 1.0},
    {"0e", 1, 0.0},
    {"00x1", 1, 0.0},
    {"000000000000000000000000000001e-3", 1, 0.001},
    {"12345678901234567890123456789", 1, 1.2345678901234568e+28},
    {"0.000000000000000000000000000000000001", 1, 1e-36},
    {"  \t\n\v\f\r5", 1, 5.0},
    // no number
    {"", 0, 0},
    {"   ", 0, 0},
    {"-", 0, 0},
    {"+", 0, 0},
    {".", 0, 0},
    {"-.", 0, 0},
    {"..1", 0, 0},
    {"e5", 0, 0},
    {".e5", 0, 0},
    {" - 1", 0, 0},
    {"+-1", 0, 0},
    {"\xC2\xA0"
     "5",
     0, 0},  // a no-break space is no white space
    {"\x01"
     "5",
     0, 0},
    // hexadecimal forms
    {"0x1p", 1, 1.0},
    {"0x1.8p3", 1, 12.0},
    {"0X1P-2", 1, 0.25},
    {"0x1e3", 1, 483.0},
    {"0x.", 1, 0.0},
    {"0x1.", 1, 1.0},
    {"0x.1", 1, 0.0625},
    {"0x1P+", 1, 1.0},
    {"0x0x1", 1, 0.0},
    {"0x", 0, 0},
    {"-0x", 0, 0},
    {"0xg", 0, 0},
    {"0xp3", 0, 0},
    {"0x+1", 0, 0},
    // words
    {"inf", 1, kInf},
    {"INF", 1, kInf},
    {"-inf", 1, -kInf},
    {"infx", 1, kInf},
    {"inFiNiTy", 1, kInf},
    {"infinityx", 1, kInf},
    {"infi", 0, 0},
    {"infin", 0, 0},
    {"infinit", 0, 0},
    {"in", 0, 0},
    {"nan", 1, kNaN},
    {"nAn", 1, kNaN},
    {"+nan", 1, kNaN},
    {"-nan", 1, -kNaN},
    {"NaN(123)", 1, kNaN},
    {"nan(", 1, kNaN},
    {"na", 0, 0},
    {"- nan", 0, 0},
    // beyond the range of a double: the infinity or zero of strtod
    {"1.7976931348623157e308", 1, 1.7976931348623157e308},
    {"1.7976931348623159e308", 1, kInf},
    {"1e999", 1, kInf},
    {"-1e999", 1, -kInf},
    {"1e99999999999999999999999", 1, kInf},
    {"0.0000000000000000000000000000000000000001e350", 1, kInf},
    {"1e-400", 1, 0.0},
    {"-1e-400", 1, -0.0},
    {"1000000000000000000000000000000000000000e-400", 1, 0.0},
    {"1e-99999999999999999999999", 1, 0.0},
    {"4e-320", 1, 3.999955468730732e-320},
    {"2.4703282292062327e-324", 1, 0.0},
    {"2.4703282292062328e-324", 1, 4.9406564584124654e-324},
    {"0x1p1024", 1, kInf},
    {"0x1p-1074", 1, 4.9406564584124654e-324},
    {"0x.8p-1073", 1, 4.9406564584124654e-324},
    {"0x1p-1075", 1, 0.0},
    {"0x1p99999999999999999999", 1, kInf},
};

// The same double, bit for bit (the sign of a zero and of a NaN included).
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(VOKUnicodeStringTest, ConvertToNumReadsWhatTheScanFormatReads) {
  for (const char* format : {"%le", "%lf", "%lg"}) {
    for (const NumberCase& c : kNumberCases) {
      double value = 99.0;
      EXPECT_EQ(VOKUnicodeString(c.text).ConvertToNum(&value, format), c.read) << format << " '" << c.text << "'";
      const double expected = c.read ? c.expected : 99.0;
      EXPECT_TRUE(SameBits(value, expected) ||
                  (std::isnan(expected) && std::isnan(value) && std::signbit(expected) == std::signbit(value)))
          << format << " '" << c.text << "': " << value;
    }
  }
  // Text after a zero byte is not read.
  double value = 99.0;
  EXPECT_EQ(VOKUnicodeString(std::string("\0"
                                         "5",
                                         2)
                                 .c_str())
                .ConvertToNum(&value, "%le"),
            0);
  VOKUnicodeString zeroInside;
  zeroInside.BuildFromUTF8(
      "1\0"
      "5",
      3);
  EXPECT_EQ(zeroInside.ConvertToNum(&value, "%le"), 1);
  EXPECT_EQ(value, 1.0);
}

#if defined(__GLIBC__)
// Beside the C library's own scanf, on every table case and on many short texts made of what
// numbers are made of: the same result and the same double.
TEST(VOKUnicodeStringTest, ConvertToNumAgreesWithTheCLibrarysScan) {
  auto agree = [](const std::string& text) {
    double ours = 99.0, theirs = 99.0;
    const int read = VOKUnicodeString(text.c_str()).ConvertToNum(&ours, "%le");
    const int scanned = std::sscanf(text.c_str(), "%le", &theirs) == 1 ? 1 : 0;
    return read == scanned && (SameBits(ours, theirs) ||
                               (std::isnan(ours) && std::isnan(theirs) && std::signbit(ours) == std::signbit(theirs)));
  };
  for (const NumberCase& c : kNumberCases) EXPECT_TRUE(agree(c.text)) << "'" << c.text << "'";
  const std::string alphabet = "0000111999.....eeEE++--xXpPaAfFiInNtTyY( \t;9876543";
  std::mt19937 random(20);
  for (int i = 0; i < 300000; ++i) {
    std::string text(random() % 12, ' ');
    for (char& ch : text) ch = alphabet[random() % alphabet.size()];
    ASSERT_TRUE(agree(text)) << "'" << text << "'";
  }
}
#endif

TEST(VOKUnicodeStringTest, WritableBufferIsTheTextItselfAtTheLengthAsked) {
  VOKUnicodeString s("abc");
  EXPECT_EQ(s.GetLengthInChar(), 3);  // all ASCII, and known to be
  char* bytes = s.GetWritableBuffer(6);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(bytes, 6), std::string("abc\0\0\0", 6)) << "kept, and zeros added";
  bytes[3] = '\xC3';
  bytes[4] = '\xA9';
  bytes[5] = '!';
  EXPECT_EQ(Bytes(s), "abc\xC3\xA9!");
  EXPECT_EQ(s.GetLengthInByte(), 6u);
  EXPECT_EQ(s.GetLengthInChar(), 5) << "what was written counts, not what the string knew";
  EXPECT_EQ(s.SearchSubString("!"), 4);

  // Shorter keeps the start; zero bytes empty it.
  bytes = s.GetWritableBuffer(2);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(Bytes(s), "ab");
  EXPECT_NE(s.GetWritableBuffer(0), nullptr);
  EXPECT_TRUE(s.IsEmpty());

  // More than can be had: nothing, and the string as it was.
  VOKUnicodeString kept("kept");
  EXPECT_EQ(kept.GetWritableBuffer(static_cast<size_t>(-1) / 2), nullptr);
  EXPECT_EQ(Bytes(kept), "kept");
}

TEST(VOKUnicodeStringTest, BuildFromNumFormatsWithThePrintFormat) {
  // The smallest int is written as a subtraction because 2147483648 alone does not fit an int.
  struct Case {
    int value;
    const char *format, *expected;
  } cases[] = {
      {0, "%d", "0"},     {-5, "%d", "-5"},  {2147483647, "%d", "2147483647"}, {-2147483647 - 1, "%d", "-2147483648"},
      {7, "%03d", "007"}, {255, "%X", "FF"},
  };
  for (const Case& c : cases) {
    // Starts with content, so that a result appended to the old text would be noticed.
    VOKUnicodeString s("old text");
    s.BuildFromNum(c.value, c.format);
    EXPECT_EQ(Bytes(s), c.expected);
    EXPECT_EQ(s.GetLengthInChar(), static_cast<int>(std::string(c.expected).size()));
  }
  // A format longer than the room of the number is cut, never overrun.
  VOKUnicodeString wide;
  // The format asks for 200 digits. The checks only require a shortened, non-empty result and
  // leave the exact limit open.
  wide.BuildFromNum(1, "%0200d");
  EXPECT_GT(wide.GetLengthInByte(), 0u);
  EXPECT_LT(wide.GetLengthInByte(), 200u);
}

TEST(VOKUnicodeStringTest, InvalidUtf8KeepsEveryByteAndCountsStrayBytesAsCharacters) {
  // A stray continuation byte, an overlong form, a surrogate, a truncated sequence at the end.
  const std::string raw = std::string("a\x80") + "\xC3\xA9" + "\xC0\xAF" + "\xED\xA0\x80" + "z" + "\xE2\x82";
  // The text holds 12 bytes but 11 characters: only the accented letter is a valid sequence of
  // more than one byte, and each stray byte counts as one character.
  VOKUnicodeString s;
  s.BuildFromUTF8(raw.data(), raw.size());
  EXPECT_EQ(Bytes(s), raw);
  // a, 0x80, é, 0xC0, 0xAF, 0xED, 0xA0, 0x80, z, 0xE2, 0x82
  EXPECT_EQ(s.GetLengthInChar(), 11);
  EXPECT_EQ(Bytes(s.SubString(2, 1)), "\xC3\xA9");
  EXPECT_EQ(Bytes(s.SubString(8, 1)), "z");
  // Five characters are asked for but only the two stray bytes at positions 9 and 10 are left.
  EXPECT_EQ(Bytes(s.SubString(9, 5)), "\xE2\x82");
  EXPECT_EQ(s.SearchSubString("z", 0, 1), 8);
  EXPECT_EQ(s.SearchSubString("\xC3\xA9", 0, 1), 2);
  // Putting the pieces back together gives the bytes again.
  VOKUnicodeString joined;
  // Works because a stray byte is cut out as it is, not replaced by a marker as in the UTF-16 form
  // below.
  for (int i = 0; i < s.GetLengthInChar(); ++i) joined.Append(s.SubString(i, 1));
  EXPECT_EQ(Bytes(joined), raw);
  // UTF-16 marks the stray bytes and keeps the valid characters.
  std::u16string wide = s.ConvertToUTF16();
  // One unit per character, since no valid character here lies beyond the basic plane.
  ASSERT_EQ(wide.size(), 11u);
  EXPECT_EQ(wide[0], u'a');
  EXPECT_EQ(wide[1], 0xFFFD);
  EXPECT_EQ(wide[2], 0x00E9);
  EXPECT_EQ(wide[8], u'z');
}

TEST(VOKUnicodeStringTest, SearchesMatchOnlyWholeCharacters) {
  // A match starts and ends where the string's own characters do: bytes inside a character
  // are never found, and a stray byte is a character of its own.
  struct Case {
    const char* what;
    std::string text, needle;
    // Only the forward search uses start; the backward one covers the whole text. In the row that
    // starts at 3, the stray byte at position 2 is therefore missed going forward but found going
    // backward.
    int start, forward, backward;
    std::string replaced;  // ReplaceAll(needle, "x")
    int count;
  } cases[] = {
      {"the tail of a character", "\xC3\xA9", "\xA9", 0, -1, -1, "\xC3\xA9", 0},
      {"the head of a character", "\xC3\xA9", "\xC3", 0, -1, -1, "\xC3\xA9", 0},
      {"a stray byte before the character", "\xA9\xC3\xA9", "\xA9", 0, 0, 0, "x\xC3\xA9", 1},
      {"a stray byte after the character", "\xC3\xA9\xA9", "\xA9", 0, 1, 1, "\xC3\xA9x", 1},
      {"between two characters", "a\xC3\xA9\xA9\xC3\xA9", "\xA9", 0, 2, 2, "a\xC3\xA9x\xC3\xA9", 1},
      {"only inside after the start", "a\xC3\xA9\xA9\xC3\xA9", "\xA9", 3, -1, 2, "a\xC3\xA9x\xC3\xA9", 1},
      {"the middle of three bytes", "\xE2\x82\xAC", "\x82", 0, -1, -1, "\xE2\x82\xAC", 0},
      {"the end of three bytes", "\xE2\x82\xAC", "\x82\xAC", 0, -1, -1, "\xE2\x82\xAC", 0},
      {"the start of three bytes", "\xE2\x82\xAC", "\xE2\x82", 0, -1, -1, "\xE2\x82\xAC", 0},
      {"inside four bytes", "\xF0\x9D\x84\x9E", "\x9D\x84", 0, -1, -1, "\xF0\x9D\x84\x9E", 0},
      {"a cut sequence is stray bytes", "\xE2\x82z", "\x82", 0, 1, 1, "\xE2xz", 1},
      {"two stray bytes match two", "\xE2\x82z", "\xE2\x82", 0, 0, 0, "xz", 1},
      {"a stray lead byte before a character", "\xC3\xC3\xA9", "\xC3\xA9", 0, 1, 1, "\xC3x", 1},
      {"a stray lead byte alone", "\xC3\xC3\xA9", "\xC3", 0, 0, 0, "x\xC3\xA9", 1},
      {"whole characters among cut ones", "\xC3\xA9\xA9\xC3\xA9\xA9", "\xA9", 0, 1, 3, "\xC3\xA9x\xC3\xA9x", 2},
  };
  for (const Case& c : cases) {
    VOKUnicodeString text;
    text.BuildFromUTF8(c.text.data(), c.text.size());
    VOKUnicodeString needle;
    needle.BuildFromUTF8(c.needle.data(), c.needle.size());
    EXPECT_EQ(text.SearchSubString(needle, c.start, 1), c.forward) << c.what;
    EXPECT_EQ(text.SearchSubStringBackward(needle, 0), c.backward) << c.what;
    VOKUnicodeString x("x");
    // Must come after both searches, because it changes the text they look through.
    EXPECT_EQ(text.ReplaceAll(needle, x), c.count) << c.what;
    EXPECT_EQ(Bytes(text), c.replaced) << c.what;
  }
}

// The last but one character, U+1D11E, becomes the pair D834 DD1E, so 5 characters give 6 units.
TEST(VOKUnicodeStringTest, Utf16OfCharactersBeyondTheBasicPlaneUsesSurrogates) {
  std::u16string wide = VOKUnicodeString(kMixed).ConvertToUTF16();
  EXPECT_EQ(wide, std::u16string(u"a\u00E9\u20AC\U0001D11Eb"));
}

TEST(VOKUnicodeStringTest, ValueSemanticsAndComparison) {
  VOKUnicodeString a("Merkat"), b(a), c("merkat");
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a != c);  // case-sensitive
  // Compare of this class is positive for equal strings and 0 for different ones, the reverse of
  // strcmp and of VOKString::Compare. Code that moves from one string type to the other must turn
  // its test around.
  EXPECT_GT(a.Compare(b), 0);
  EXPECT_EQ(a.Compare(c), 0);
  b.Append("X");
  EXPECT_EQ(Bytes(a), "Merkat");  // a copy is independent
  VOKUnicodeString moved(std::move(b));
  EXPECT_EQ(Bytes(moved), "MerkatX");
  EXPECT_EQ(Bytes(a + "/" + c), "Merkat/merkat");
  EXPECT_EQ(Bytes("<" + a), "<Merkat");
  // The narrow-text-and-length constructor takes at most that many bytes.
  EXPECT_EQ(Bytes(VOKUnicodeString("abcdef", 3)), "abc");
  // A length of 0 means no text, not the whole of it.
  EXPECT_EQ(Bytes(VOKUnicodeString("ab", 0)), "");
  // Zero bytes can be carried with AppendBytes and BuildFromUTF8.
  VOKUnicodeString zeros;
  // The length is given explicitly, so the zero byte in the middle is kept and counts as one byte
  // and one character.
  zeros.AppendBytes("a\0b", 3);
  EXPECT_EQ(zeros.GetLengthInByte(), 3u);
  EXPECT_EQ(zeros.GetLengthInChar(), 3);
}

// Here 0 means equal, unlike Compare of VOKUnicodeString. Null differs from a non-empty string but
// equals an empty one.
TEST(VOKStringTest, CompareIsZeroWhenEqual) {
  VOKString command("MerkatSearchCmd");
  EXPECT_EQ(command.Compare("MerkatSearchCmd"), 0);
  EXPECT_NE(command.Compare("merkatsearchcmd"), 0);
  EXPECT_NE(command.Compare("MerkatSearchCmd "), 0);
  EXPECT_NE(command.Compare(nullptr), 0);
  EXPECT_EQ(VOKString().Compare(nullptr), 0);
  EXPECT_EQ(VOKString(command).Compare(command), 0);
}

TEST(VOKListValTest, PositionsCountFromOne) {
  VOKListValVOKUnicodeString list;
  EXPECT_EQ(list.Size(), 0);
  list.Append("p");
  list.Append("q");
  list.Append("p");
  list.Append("r");
  ASSERT_EQ(list.Size(), 4);
  EXPECT_EQ(Bytes(list[1]), "p");
  EXPECT_EQ(Bytes(list[4]), "r");

  // Locate gives the first position at or after start, or 0 when there is none. In p, q, p, r the
  // value "p" is found from 2 at 3, and from 4 not at all. A start of 0 searches from the
  // beginning, and one past the end finds nothing.
  struct Case {
    const char* value;
    int start, expected;
  } cases[] = {{"p", 1, 1}, {"p", 2, 3}, {"p", 4, 0}, {"r", 1, 4}, {"x", 1, 0}, {"q", 0, 2}, {"q", 9, 0}};
  for (const Case& c : cases) EXPECT_EQ(list.Locate(c.value, c.start), c.expected) << c.value << " " << c.start;

  // RemoveValue removes the first equal entry only.
  EXPECT_EQ(list.RemoveValue("p"), 1);
  ASSERT_EQ(list.Size(), 3);
  EXPECT_EQ(Bytes(list[1]), "q");
  EXPECT_EQ(Bytes(list[2]), "p");
  EXPECT_EQ(list.RemoveValue("absent"), 0);
  EXPECT_EQ(list.Size(), 3);

  // The copy has entries of its own: neither adding to it nor clearing it touches the first list.
  VOKListValVOKUnicodeString copy(list);
  copy.Append("s");
  EXPECT_EQ(list.Size(), 3);
  EXPECT_EQ(copy.Size(), 4);
  copy.RemoveAll();
  EXPECT_EQ(copy.Size(), 0);
}

TEST(VOKListValTest, NarrowStringListsLocateExactly) {
  VOKListValVOKString list;
  list.Append("Lumen");
  list.Append("lumen");
  // Case counts, so the entry at 1 is passed over. Once that one is removed, this one moves to
  // position 1.
  EXPECT_EQ(list.Locate("lumen", 1), 2);
  EXPECT_EQ(list.RemoveValue("Lumen"), 1);
  EXPECT_EQ(list.Size(), 1);
  EXPECT_EQ(list[1], "lumen");
}

}  // namespace
