// PNG files as pixels, to check what a screenshot shows.
#ifndef LUU_TEST_PNG_H
#define LUU_TEST_PNG_H

#include <cstddef>
#include <string>
#include <vector>

namespace luutest {

/** Pixels, four bytes (R, G, B, A) each, rows from the top. */
struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
  const unsigned char* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

/** The pixels of PNG file bytes (8 bits a channel: grey, grey and alpha, RGB or RGBA; not
 * interlaced; at most 8192 pixels a side), every chunk's CRC checked; false with `error`. */
bool DecodePng(const std::string& bytes, Image& image, std::string& error);

}  // namespace luutest

#endif
