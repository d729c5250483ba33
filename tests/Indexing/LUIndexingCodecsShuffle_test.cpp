// The codecs' paths for processors with a byte shuffle but without AVX2 (the URL decoder's
// 16-byte blocks, the hexadecimal decoder's): the library takes them only on such processors,
// so this program builds the codecs itself without the AVX2 paths and checks them against
// the rules (on a processor without a byte shuffle it checks the plainer paths again).
#define LU_CODECS_NO_AVX2 1
// The codecs are compiled into this program, as the library compiles them (not imported from it).
#define LUUTILITIES_BUILD 1
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <random>
#include <string>

#include "LUIndexingCodecs.cpp"
// After the codecs it checks.
#include "CodecPathChecks.h"

// The plain print is internal to the library; this program brings its own.
void LUPrint(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vprintf(format, arguments);
  va_end(arguments);
}

namespace {

using namespace codec_paths;

TEST(UrlCodecShuffleTest, EncodesLikeTheRuleOnEveryLengthAndAcrossThePieces) {
  CheckEncodesLikeTheRuleOnEveryLengthAndAcrossThePieces();
}
TEST(UrlCodecShuffleTest, DecodesLikeTheRuleOnEveryLengthAndAlignment) {
  CheckDecodesLikeTheRuleOnEveryLengthAndAlignment();
}
TEST(HexCodecShuffleTest, DecodesLikeTheRuleOnEveryLength) { CheckHexDecodesLikeTheRuleOnEveryLength(); }
TEST(UrlCodecShuffleTest, DecodeUndoesEncodeAcrossTheOutputPieces) { CheckDecodeUndoesEncodeAcrossTheOutputPieces(); }

TEST(UrlCodecShuffleTest, EveryEscapeDecodesAtEveryOffset) { CheckEveryEscapeDecodesAtEveryOffset(); }

}  // namespace
