// Hexadecimal text to bytes, inside the library: the rule of LUIndexing::convertHexaToChar2
// for callers that decode a long text piece by piece into a buffer of their own.
#ifndef LUHexText_h
#define LUHexText_h

#include <cstddef>

namespace lu_hex {

/** Whether a text of `length` characters can be decoded: even and not empty. An odd length
 * prints the decoder's error line ("Error: number of char should be even!"). */
bool UsableLength(long long length);

/** Decodes the `pairs` digit pairs at `text` into `pairs` bytes at `bytes`: the digit of the
 * high four bits first, either letter case, any other character counting as 0. */
void DecodePairs(const char* text, size_t pairs, unsigned char* bytes);

}  // namespace lu_hex

#endif
