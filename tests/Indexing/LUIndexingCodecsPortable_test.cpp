// The codecs' paths for processors without a byte shuffle or AVX2 (the URL decoder's
// gathering of kept bytes, the hexadecimal decoder's 16-byte blocks): the library takes
// them only on such processors, so this program builds the codecs itself with those paths
// alone and checks them against the rules.
#define LU_URL_NO_SHUFFLE 1
#define LU_CODECS_NO_AVX2 1
// The codecs are compiled into this program, as the library compiles them (not imported from it).
#define LUUTILITIES_BUILD 1
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <random>
#include <string>

#include "LUIndexingCodecs.cpp"

// The plain print is internal to the library; this program brings its own.
void LUPrint(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vprintf(format, arguments);
  va_end(arguments);
}

namespace {

std::string Text(const VOKUnicodeString& s) { return std::string(s.ConvertToChar(), s.GetLengthInByte()); }

VOKUnicodeString FromBytes(const std::string& bytes) {
  VOKUnicodeString s;
  s.BuildFromUTF8(bytes.data(), bytes.size());
  return s;
}

// The decoding rule, one character at a time.
std::string ReferenceDecode(const std::string& text) {
  static const std::string table = "% !\"#$&()*+,./:;<=>?@[\\]^`{|}~";
  const std::string digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '%' && i + 2 < text.size()) {
      size_t high = digits.find(text[i + 1]), low = digits.find(text[i + 2]);
      if (high != std::string::npos && low != std::string::npos &&
          table.find(static_cast<char>(high * 16 + low)) != std::string::npos) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 3;
        continue;
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

TEST(UrlCodecPortableTest, DecodesLikeTheRuleOnEveryLengthAndAlignment) {
  std::mt19937 random(99);
  // Escapes, near-escapes (lower case, digits outside the table, a lone "%") and plain text.
  const std::vector<std::string> pieces = {"%20", "%25", "%2520", "%7E", "%2a",      "%41", "%",   "%%",  "%3", "a",
                                           "b",   "0",   "F",     "-",   "\xC3\xA9", "%5C", "%60", "%7B", " "};
  for (size_t length = 0; length <= 200; ++length) {
    for (int round = 0; round < 6; ++round) {
      std::string text;
      while (text.size() < length) text += pieces[random() % pieces.size()];
      text.resize(length);
      ASSERT_EQ(Text(LUIndexing::decodeURL(FromBytes(text))), ReferenceDecode(text)) << text;
    }
  }
}

TEST(HexCodecPortableTest, DecodesLikeTheRuleOnEveryLength) {
  std::mt19937 random(17);
  const std::string alphabet = "0123456789abcdefABCDEFgGzZ/:@`\x80\xFF ";
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
  };
  for (size_t pairs = 1; pairs <= 100; ++pairs) {
    std::string text(2 * pairs, '0');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    std::string expected;
    for (size_t i = 0; i < pairs; ++i)
      expected.push_back(static_cast<char>(16 * value(text[2 * i]) + value(text[2 * i + 1])));
    unsigned char* bytes = LUIndexing::convertHexaToChar2(text.data(), static_cast<int>(text.size()));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), pairs), expected) << text;
    delete[] bytes;
  }
}

TEST(UrlCodecPortableTest, DecodeUndoesEncodeAcrossTheOutputPieces) {
  // Longer than one output piece, so the gathering buffer is flushed many times.
  std::mt19937 random(5);
  std::string text(100000, ' ');
  for (char& c : text) c = static_cast<char>(random() & 0xFF);
  VOKUnicodeString encoded = LUIndexing::encodeURL(FromBytes(text));
  EXPECT_EQ(Text(LUIndexing::decodeURL(encoded)), text);
}

}  // namespace
