// The codecs' paths for processors with a byte shuffle but without AVX2 (the URL decoder's
// 16-byte blocks, the hexadecimal decoder's): the library takes them only on such processors,
// so this program builds the codecs itself without the AVX2 paths and checks them against
// the rules (on a processor without a byte shuffle it checks the plainer paths again).
#define LU_CODECS_NO_AVX2 1
// The codecs are compiled into this program, with those paths left out.
#include "CodecPathProgram.h"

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
