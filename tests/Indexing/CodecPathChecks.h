// Checks of the codecs against their rules, run on each of their paths: by the programs that
// build the codecs themselves with some processor-specific paths left out, and on the library
// (the programs include LUIndexingCodecs.cpp first).
#ifndef CodecPathChecks_h
#define CodecPathChecks_h

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "LUIndexing.h"

namespace codec_paths {

inline std::string Text(const VOKUnicodeString& s) { return std::string(s.ConvertToChar(), s.GetLengthInByte()); }

// The value of a hexadecimal digit of either case; 0 for a character that is no digit.
inline int HexDigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

inline VOKUnicodeString FromBytes(const std::string& bytes) {
  VOKUnicodeString s;
  s.BuildFromUTF8(bytes.data(), bytes.size());
  return s;
}

// The decoding rule, one character at a time.
inline std::string ReferenceDecode(const std::string& text) {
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

// The escaping rule, one byte at a time.
inline std::string ReferenceEncode(const std::string& text) {
  static const std::string table = "% !\"#$&()*+,./:;<=>?@[\\]^`{|}~";
  const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    if (table.find(c) == std::string::npos) {
      out += c;
    } else {
      out += '%';
      out += digits[static_cast<unsigned char>(c) >> 4];
      out += digits[static_cast<unsigned char>(c) & 0x0F];
    }
  }
  return out;
}

inline void CheckEncodesLikeTheRuleOnEveryLengthAndAcrossThePieces() {
  std::mt19937 random(44);
  for (size_t length = 0; length <= 200; ++length) {
    for (int round = 0; round < 4; ++round) {
      std::string text(length, ' ');
      for (char& c : text) c = static_cast<char>(round % 2 ? random() & 0xFF : " %&=az\xC3\xA9-"[random() % 10]);
      ASSERT_EQ(Text(LUIndexing::encodeURL(FromBytes(text))), ReferenceEncode(text)) << text;
    }
  }
  std::string text(100003, ' ');
  for (char& c : text) c = static_cast<char>(random() & 0xFF);
  EXPECT_EQ(Text(LUIndexing::encodeURL(FromBytes(text))), ReferenceEncode(text));
}

inline void CheckDecodesLikeTheRuleOnEveryLengthAndAlignment() {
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

inline void CheckHexDecodesLikeTheRuleOnEveryLength() {
  std::mt19937 random(17);
  const std::string alphabet = "0123456789abcdefABCDEFgGzZ/:@`\x80\xFF ";
  for (size_t pairs = 1; pairs <= 100; ++pairs) {
    std::string text(2 * pairs, '0');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    std::string expected;
    for (size_t i = 0; i < pairs; ++i)
      expected.push_back(static_cast<char>(16 * HexDigitValue(text[2 * i]) + HexDigitValue(text[2 * i + 1])));
    unsigned char* bytes = LUIndexing::convertHexaToChar2(text.data(), static_cast<int>(text.size()));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), pairs), expected) << text;
    delete[] bytes;
  }
}

inline void CheckDecodeUndoesEncodeAcrossTheOutputPieces() {
  // Longer than one output piece, so the gathering buffer is flushed many times.
  std::mt19937 random(5);
  std::string text(100000, ' ');
  for (char& c : text) c = static_cast<char>(random() & 0xFF);
  VOKUnicodeString encoded = LUIndexing::encodeURL(FromBytes(text));
  EXPECT_EQ(Text(LUIndexing::decodeURL(encoded)), text);
}

// Every escape of the table and its near misses at every offset of two blocks of the widest
// decoder (so across block boundaries), in a text long enough for the block paths.
inline void CheckEveryEscapeDecodesAtEveryOffset() {
  const char digits[] = "0123456789ABCDEF";
  std::vector<std::string> escapes = {"%2a", "%%25", "%41", "%7", "%"};
  for (int high = 2; high < 8; ++high)
    for (int low = 0; low < 16; ++low) escapes.push_back(std::string("%") + digits[high] + digits[low]);
  for (const std::string& escape : escapes) {
    for (size_t at = 0; at < 70; ++at) {
      std::string text(at, 'x');
      text += escape + "%2F" + std::string(70, 'y') + escape;
      ASSERT_EQ(Text(LUIndexing::decodeURL(FromBytes(text))), ReferenceDecode(text)) << text;
    }
  }
}

}  // namespace codec_paths

#endif
