// The codecs' paths for processors without a byte shuffle or AVX2 (the URL encoder's
// expansion of escaped bytes, the URL decoder's gathering of kept bytes, the hexadecimal
// decoder's 16-byte blocks): the library takes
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

TEST(UrlCodecPortableTest, EncodesLikeTheRuleOnEveryLengthAndAcrossThePieces) {
  CheckEncodesLikeTheRuleOnEveryLengthAndAcrossThePieces();
}
TEST(UrlCodecPortableTest, DecodesLikeTheRuleOnEveryLengthAndAlignment) {
  CheckDecodesLikeTheRuleOnEveryLengthAndAlignment();
}
TEST(HexCodecPortableTest, DecodesLikeTheRuleOnEveryLength) { CheckHexDecodesLikeTheRuleOnEveryLength(); }
TEST(UrlCodecPortableTest, DecodeUndoesEncodeAcrossTheOutputPieces) { CheckDecodeUndoesEncodeAcrossTheOutputPieces(); }

TEST(UrlCodecPortableTest, EveryEscapeDecodesAtEveryOffset) { CheckEveryEscapeDecodesAtEveryOffset(); }

}  // namespace
