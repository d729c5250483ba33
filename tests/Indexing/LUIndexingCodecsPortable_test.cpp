// The codecs' paths for processors without a byte shuffle or AVX2 (the URL encoder's
// expansion of escaped bytes, the URL decoder's gathering of kept bytes, the hexadecimal
// decoder's 16-byte blocks): the library takes
// them only on such processors, so this program builds the codecs itself with those paths
// alone and checks them against the rules.
#define LU_URL_NO_SHUFFLE 1
#define LU_CODECS_NO_AVX2 1
// The codecs are compiled into this program, with those paths left out.
#include "CodecPathProgram.h"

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
