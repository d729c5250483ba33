// The text codecs: bytes to hexadecimal text and back, URL escapes and their undoing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "CodecPathChecks.h"
#include "LUIndexing.h"
#include "TestSupport.h"

namespace {

using codec_paths::HexDigitValue;

// The byte length is passed on explicitly, so a zero byte inside the string survives; a string
// built from the pointer alone would end at it, and the cases with "a\0b" or all byte values would
// compare too little.
std::string Text(const VOKUnicodeString& s) { return std::string(s.ConvertToChar(), s.GetLengthInByte()); }

// Takes the length from the `std::string`, so zero bytes and sequences that are not valid UTF-8
// reach the codec as they are.
VOKUnicodeString FromBytes(const std::string& bytes) {
  VOKUnicodeString s;
  s.BuildFromUTF8(bytes.data(), bytes.size());
  return s;
}

// Hexadecimal text as the page writes it, built independently of the codec.
std::string ReferenceHex(const std::string& bytes) {
  std::string out;
  // Two digits and the terminator that `snprintf` writes.
  char digits[3];
  // The loop variable must be unsigned: where `char` is signed, 0xC3 would widen to a negative
  // int, print as FFFFFFC3 and be cut to "FF".
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", c);
    out += digits;
  }
  return out;
}

// The escape table, row by row as the page defines it.
const std::map<char, std::string>& EscapeTable() {
  // Three punctuation marks are deliberately not here, because the codec leaves them as they are:
  // the apostrophe, the hyphen and the underscore.
  static const std::map<char, std::string> table = {
      {'%', "%25"}, {' ', "%20"}, {'!', "%21"}, {'"', "%22"}, {'#', "%23"}, {'$', "%24"}, {'&', "%26"},  {'(', "%28"},
      {')', "%29"}, {'*', "%2A"}, {'+', "%2B"}, {',', "%2C"}, {'.', "%2E"}, {'/', "%2F"}, {':', "%3A"},  {';', "%3B"},
      {'<', "%3C"}, {'=', "%3D"}, {'>', "%3E"}, {'?', "%3F"}, {'@', "%40"}, {'[', "%5B"}, {'\\', "%5C"}, {']', "%5D"},
      {'^', "%5E"}, {'`', "%60"}, {'{', "%7B"}, {'|', "%7C"}, {'}', "%7D"}, {'~', "%7E"}};
  return table;
}

// Looks at each input character once and never at its own output, so a "%" it has just written is
// not escaped again: "%20" becomes "%2520".
std::string ReferenceEncode(const std::string& text) {
  std::string out;
  for (char c : text) {
    auto it = EscapeTable().find(c);
    out += it == EscapeTable().end() ? std::string(1, c) : it->second;
  }
  return out;
}

// The counter is an int because an unsigned char would wrap from 255 to 0 and never end the loop.
std::string AllBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

// An empty alphabet means any byte value; otherwise a character repeated in the alphabet is drawn
// more often. The generator is taken by reference, so successive calls continue one sequence, and
// the fixed seeds in the tests make a failure repeatable.
std::string RandomBytes(std::mt19937& random, size_t length, const std::string& alphabet = "") {
  std::string out(length, '\0');
  for (char& c : out) c = alphabet.empty() ? static_cast<char>(random() & 0xFF) : alphabet[random() % alphabet.size()];
  return out;
}

// Returns the whole buffer, closing zero included, so callers remove the last character before
// decoding. The "#" filling shows what was not written: for no bytes the result is a single "#".
std::string Encode(const std::string& bytes) {
  std::string text(bytes.size() * 2 + 1, '#');
  LUIndexing::convertCharToHexa(reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<unsigned>(bytes.size()), &text[0]);
  return text;
}

// The decoded bytes (useful length `length` / 2) and the buffer's closing zero checked.
std::string Decode(const std::string& text) {
  // The caller owns the returned array and must free it with `delete[]`.
  unsigned char* bytes = LUIndexing::convertHexaToChar2(text.data(), static_cast<int>(text.size()));
  if (!bytes) return "<null>";
  // The length comes from the text, since a decoded zero is data here and not an end.
  std::string out(reinterpret_cast<char*>(bytes), text.size() / 2);
  EXPECT_EQ(bytes[text.size() / 2], 0) << "the byte after the useful length";
  delete[] bytes;
  return out;
}

TEST(HexCodecTest, BytesGiveUpperCaseDigitsHighFirstAndAClosingZero) {
  const unsigned char bytes[] = {0x00, 0xAB, 0x7F};
  char text[8];
  // Three bytes need six digits and a zero, seven places in all; the eighth keeps its "#" unless
  // the codec writes too far.
  std::memset(text, '#', sizeof text);
  LUIndexing::convertCharToHexa(bytes, 3, text);
  EXPECT_EQ(std::string(text, 7), std::string("00AB7F\0", 7));
  EXPECT_EQ(text[7], '#');  // nothing past the zero
}

// Neither a zero count nor a null pointer may write even the closing zero, so a caller cannot
// count on a terminated buffer in these cases.
TEST(HexCodecTest, NoBytesWriteNothingAtAll) {
  const unsigned char bytes[] = {0x41};
  char text[4] = {'#', '#', '#', '#'};
  LUIndexing::convertCharToHexa(bytes, 0, text);
  LUIndexing::convertCharToHexa(nullptr, 5, text);
  EXPECT_EQ(std::string(text, 4), "####");
}

// Each digit of a pair is valued by itself: "4G" is 4 * 16 + 0 = 0x40, and "G4" is 0 * 16 + 4 =
// 0x04. A bad character does not spoil its neighbour or stop the decoding.
TEST(HexCodecTest, DecodingReadsEitherCaseAndTakesOtherCharactersAsZero) {
  struct Case {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"4a4B", "\x4A\x4B"},
      {"4G", "\x40"},
      {"zz", std::string(1, '\0')},
      {"G4", "\x04"},
      {"ffFF", "\xFF\xFF"},
      {"0a0A", "\x0A\x0A"},
      {"g0:0/0", std::string("\x00\x00\x00", 3)},  // just past '9', 'F', 'f' and just before '0', 'A', 'a'
      {"@0`0", std::string("\x00\x00", 2)},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.text), c.bytes) << c.text;
}

TEST(HexCodecTest, OddLengthPrintsTheErrorAndGivesNull) {
  // The negative odd lengths matter because -1 % 2 is -1 in C++, so a test for a remainder of 1
  // would miss them. Length 33 is more than the text holds, so the refusal has to come before any
  // character is read.
  for (int length : {1, 3, 33, -1, -3}) {
    luutest::StdoutCapture capture;
    EXPECT_EQ(LUIndexing::convertHexaToChar2("4142434", length), nullptr) << length;
    EXPECT_EQ(capture.Take(), "Error: number of char should be even!\n") << length;
  }
}

// The parity message belongs to odd lengths alone; an even length with nothing to decode also
// gives null, but prints nothing.
TEST(HexCodecTest, EmptyOrNegativeEvenLengthGivesNullSilently) {
  for (int length : {0, -2, -100}) {
    luutest::StdoutCapture capture;
    EXPECT_EQ(LUIndexing::convertHexaToChar2("4142", length), nullptr) << length;
    EXPECT_EQ(capture.Take(), "") << length;
  }
}

TEST(HexCodecTest, EveryByteValueRoundTrips) {
  std::string bytes = AllBytes();
  std::string text = Encode(bytes);
  EXPECT_EQ(text, ReferenceHex(bytes) + std::string(1, '\0'));
  // Without the closing zero the text has 512 characters; with it the length would be odd and
  // refused.
  text.pop_back();
  EXPECT_EQ(Decode(text), bytes);
  // Lower-case text decodes the same.
  std::string lower = text;
  // `tolower` is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(Decode(lower), bytes);
}

TEST(HexCodecTest, RandomDataOfEveryLengthAcrossTheBlockBoundariesRoundTrips) {
  std::mt19937 random(20261222);
  for (size_t length = 0; length <= 100; ++length) {
    for (int round = 0; round < 4; ++round) {
      std::string bytes = RandomBytes(random, length);
      std::string text = Encode(bytes);
      // Length 0 is settled here, because the untouched "#" is one character long and would be
      // refused as odd.
      if (length == 0) {
        EXPECT_EQ(text, "#");  // nothing written
        continue;
      }
      ASSERT_EQ(text, ReferenceHex(bytes) + std::string(1, '\0')) << length;
      text.pop_back();
      ASSERT_EQ(Decode(text), bytes) << length;
    }
  }
}

TEST(HexCodecTest, RandomTextWithNonDigitsDecodesLikeTheCharacterRule) {
  // Digits of both cases mixed with characters that are no digits, on every block boundary.
  std::mt19937 random(7);
  // Besides the digits, this holds their direct neighbours in ASCII, where a range check that is
  // off by one would show, and two bytes that are negative where `char` is signed.
  const std::string alphabet = "0123456789abcdefABCDEFgGzZ/:@`\x80\xFF ";
  for (size_t pairs = 1; pairs <= 100; ++pairs) {
    std::string text = RandomBytes(random, 2 * pairs, alphabet);
    std::string expected;
    for (size_t i = 0; i < pairs; ++i)
      expected.push_back(static_cast<char>(16 * HexDigitValue(text[2 * i]) + HexDigitValue(text[2 * i + 1])));
    ASSERT_EQ(Decode(text), expected) << text;
  }
}

TEST(HexCodecTest, EveryCharacterDecodesByTheRuleInEveryPlaceOfABlock) {
  // Each character value, in each place of the widest block the decoder takes, among digits.
  for (int c = 0; c < 256; ++c) {
    // Two more digits follow the 64 places, so the decoder also has a remainder to handle after a
    // full block.
    for (size_t at = 0; at < 64; ++at) {
      std::string text(66, '7');
      text[at] = static_cast<char>(c);
      std::string expected(33, static_cast<char>(0x77));
      // An even place is the high digit and an odd one the low digit. With "A" at place 4, byte 2
      // is 16 * 10 + 7 = 0xA7; at place 5 it is 0x70 + 10 = 0x7A.
      expected[at / 2] = static_cast<char>(at % 2 ? 0x70 + HexDigitValue(c) : 16 * HexDigitValue(c) + 7);
      ASSERT_EQ(Decode(text), expected) << "character " << c << " at " << at;
    }
  }
}

TEST(HexCodecTest, ConvertHexaToCharStopsAtADecodedZero) {
  VOKUnicodeString result("previous");
  LUIndexing::convertHexaToChar("414200", 6, result);
  EXPECT_EQ(Text(result), "AB");
  // All four bytes are decoded, but the string ends at the second, which is zero.
  LUIndexing::convertHexaToChar("41004243", 8, result);
  EXPECT_EQ(Text(result), "A");
  LUIndexing::convertHexaToChar("C3A9", 4, result);
  EXPECT_EQ(Text(result), "\xC3\xA9");
  // The two bytes C3 A9 are one character in UTF-8, so the result was taken as UTF-8 and not byte
  // by byte.
  EXPECT_EQ(result.GetLengthInChar(), 1);

  // When there is nothing to decode, whether refused as odd or merely empty, the result keeps its
  // earlier value instead of being cleared.
  result = "kept";
  {
    luutest::StdoutCapture capture;
    LUIndexing::convertHexaToChar("414", 3, result);
    EXPECT_EQ(capture.Take(), "Error: number of char should be even!\n");
  }
  EXPECT_EQ(Text(result), "kept");
  LUIndexing::convertHexaToChar("", 0, result);
  EXPECT_EQ(Text(result), "kept");
}

TEST(UrlCodecTest, EncodeEscapesExactlyTheTable) {
  struct Case {
    std::string text, encoded;
  } cases[] = {
      {"a b&c=d", "a%20b%26c%3Dd"},
      {"100%", "100%25"},
      {"%20", "%2520"},
      {"it's-a_test", "it's-a_test"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"`", "%60"},
      {"", ""},
      {"https://h/p?q=1#f", "https%3A%2F%2Fh%2Fp%3Fq%3D1%23f"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\t\n\x7F", "\t\n\x7F"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(LUIndexing::encodeURL(FromBytes(c.text))), c.encoded) << c.text;

  // Every byte value: the table's characters are escaped, every other byte is kept.
  std::string all = AllBytes();
  EXPECT_EQ(Text(LUIndexing::encodeURL(FromBytes(all))), ReferenceEncode(all));
  // A map silently drops a repeated key, so the count would reveal a row entered twice.
  EXPECT_EQ(EscapeTable().size(), 30u);
}

TEST(UrlCodecTest, EncodeKeepsEveryByteBeyondAsciiWhereverItFalls) {
  // Multi-byte characters and bytes of no valid UTF-8 (a stray continuation, a cut sequence,
  // an overlong form, 0xFF), beside escaped characters: byte for byte what the rule gives,
  // with each placed on every offset of a block and across the pieces the encoder works in.
  const std::string pieces[] = {"\xC3\xA9",
                                "\xE2\x82\xAC",
                                "\xF0\x9D\x84\x9E",
                                "\x80",
                                "\xE2\x82",
                                "\xC0\xAF",
                                "\xFF",
                                "\xED\xA0\x80",
                                " ",
                                "%",
                                "&",
                                "~",
                                "a",
                                "\x7F"};
  struct Case {
    std::string text, encoded;
  } cases[] = {
      {"\xC3\xA9 \xE2\x82\xAC&\xF0\x9D\x84\x9E", "\xC3\xA9%20\xE2\x82\xAC%26\xF0\x9D\x84\x9E"},
      {"\x80%\xE2\x82?\xFF", "\x80%25\xE2\x82%3F\xFF"},
      {"\xC0\xAF/\xED\xA0\x80~", "\xC0\xAF%2F\xED\xA0\x80%7E"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(LUIndexing::encodeURL(FromBytes(c.text))), c.encoded);
  for (const std::string& piece : pieces) {
    for (size_t at : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(15), size_t(16), size_t(31), size_t(16383),
                      size_t(16384), size_t(16385), size_t(32767)}) {
      std::string text(at, 'x');
      // Each space grows to three bytes, so the output position drifts away from the input
      // position. With `at` 16 the spaces at 0, 5, 10 and 15 add eight bytes, and the piece starts
      // at output byte 24.
      for (size_t k = 0; k < text.size(); k += 5) text[k] = ' ';
      text += piece + "%" + piece + std::string(40, '=') + piece;
      ASSERT_EQ(Text(LUIndexing::encodeURL(FromBytes(text))), ReferenceEncode(text)) << at;
    }
  }
}

// A decoded "%" never joins the characters after it to form a new escape: in "%252525" the first
// three characters give "%", and the remaining "2525" is copied. In "%%20" the first "%" starts no
// escape and is kept, while the second does.
TEST(UrlCodecTest, DecodeUndoesOnlyTheTablesEscapesInOnePass) {
  struct Case {
    std::string text, decoded;
  } cases[] = {
      {"a%20b%26c%3Dd", "a b&c=d"},
      {"%2520", "%20"},
      {"%2a", "%2a"},  // lower-case letters: not an escape of the table
      {"%", "%"},
      {"abc%", "abc%"},
      {"abc%2", "abc%2"},
      {"%%20", "% "},
      {"%41", "%41"},  // a letter has no escape
      {"%2D%5F%27", "%2D%5F%27"},
      {"%7E%7e", "~%7e"},
      {"%C3%A9", "%C3%A9"},
      {"caf\xC3\xA9%20", "caf\xC3\xA9 "},
      {"%252525", "%2525"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(LUIndexing::decodeURL(FromBytes(c.text))), c.decoded) << c.text;

  // Every "%" followed by two upper-case digits: decoded exactly when the table has that escape.
  const char digits[] = "0123456789ABCDEF";
  for (int high = 0; high < 16; ++high) {
    for (int low = 0; low < 16; ++low) {
      std::string escape = std::string("%") + digits[high] + digits[low];
      char c = static_cast<char>(high * 16 + low);
      auto it = EscapeTable().find(c);
      std::string expected = (it != EscapeTable().end() && it->second == escape) ? std::string(1, c) : escape;
      // The letters on both sides show that exactly three characters are consumed. 2 and 0 give "x
      // y", while 2 and 7, the apostrophe, leave "x%27y" as it was.
      EXPECT_EQ(Text(LUIndexing::decodeURL(FromBytes("x" + escape + "y"))), "x" + expected + "y") << escape;
    }
  }
}

// The portable and shuffle programs run this same check on codecs built with some paths left out;
// here it runs on the codecs this program links.
TEST(UrlCodecTest, EveryEscapeDecodesAtEveryOffset) { codec_paths::CheckEveryEscapeDecodesAtEveryOffset(); }

TEST(UrlCodecTest, DecodeUndoesEncodeForAnyText) {
  std::string all = AllBytes();
  // The round trip holds because the encoder escapes every "%" of the input, so each escape the
  // decoder meets is one the encoder wrote.
  EXPECT_EQ(Text(LUIndexing::decodeURL(LUIndexing::encodeURL(FromBytes(all)))), all);
  std::mt19937 random(42);
  // Text rich in escapable characters and in "%" followed by digits, on every length up to 100.
  const std::string alphabet = "%%%2025AaZz09 &=/?~`\xC3\xA9'-_";
  for (size_t length = 0; length <= 100; ++length) {
    for (int round = 0; round < 4; ++round) {
      // Odd rounds take any byte value; even rounds use the alphabet, where "%" fills 3 of 25
      // places and so often stands before digits that look like an escape.
      std::string text = round % 2 ? RandomBytes(random, length) : RandomBytes(random, length, alphabet);
      VOKUnicodeString encoded = LUIndexing::encodeURL(FromBytes(text));
      ASSERT_EQ(Text(encoded), ReferenceEncode(text));
      ASSERT_EQ(Text(LUIndexing::decodeURL(encoded)), text);
    }
  }
}

TEST(UrlCodecTest, LongTextsRoundTripAcrossTheOutputPieces) {
  // Longer than the pieces in which the codecs gather their output.
  std::mt19937 random(3);
  // The last alphabet is the extreme case for growth: 100003 characters, each escaped, give 300009
  // bytes.
  for (const std::string& alphabet : {std::string(), std::string("ab %&=/-_"), std::string("%")}) {
    std::string text = RandomBytes(random, 100003, alphabet);
    VOKUnicodeString encoded = LUIndexing::encodeURL(FromBytes(text));
    ASSERT_EQ(Text(encoded), ReferenceEncode(text));
    ASSERT_EQ(Text(LUIndexing::decodeURL(encoded)), text);
  }
  // Escapes only: every output byte comes from a replacement.
  std::string escapes, decoded;
  // 120000 characters shrink to 40000, so input and output run through their pieces at different
  // rates.
  for (int i = 0; i < 20000; ++i) {
    escapes += "%2F%7E";
    decoded += "/~";
  }
  EXPECT_EQ(Text(LUIndexing::decodeURL(FromBytes(escapes))), decoded);
}

}  // namespace
