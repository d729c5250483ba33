/*
 * Turns the bytes of a PNG file into RGBA pixels in one pass over its chunks, followed by three
 * steps on the whole image. The chunk loop checks sizes and CRCs, takes the form of the image from
 * the header and gathers the compressed data; then the data is inflated, the row filters are
 * undone and the channels are widened to four. Any failure returns at once with a reason, and the
 * image stays empty, since it is filled only at the end.
 */
#include "Png.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>

namespace luutest {

// PNG: the signature, then chunks (length, type, data, CRC of type and data); the image is the
// zlib stream of the IDAT chunks together, one filter byte before each row.
bool DecodePng(const std::string& bytes, Image& image, std::string& error) {
  image = Image();
  const auto fail = [&](const std::string& why) {
    error = why;
    return false;
  };
  const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // Numbers in PNG are big-endian: the bytes 0, 0, 1, 0 give 256. The caller checks first that
  // four bytes are there.
  const auto u32 = [&](size_t i) {
    return (static_cast<uint32_t>(byteAt(i)) << 24) | (static_cast<uint32_t>(byteAt(i + 1)) << 16) |
           (static_cast<uint32_t>(byteAt(i + 2)) << 8) | byteAt(i + 3);
  };
  static const char signature[] = "\x89PNG\r\n\x1a\n";
  if (bytes.size() < 8 || bytes.compare(0, 8, signature, 8) != 0) return fail("not a PNG file");
  uint32_t width = 0, height = 0;
  int channels = 0;
  std::string compressed;
  bool header = false, end = false;
  for (size_t at = 8; !end;) {
    // 12 bytes are the least a chunk takes: length, type and CRC of 4 each. `at` never passes the
    // end, so the subtraction cannot wrap.
    if (bytes.size() - at < 12) return fail("the file ends inside a chunk");
    const uint32_t length = u32(at);
    // Compared by subtraction, so that a huge length cannot overflow a sum.
    if (length > bytes.size() - at - 12) return fail("the file ends inside a chunk");
    const std::string type = bytes.substr(at + 4, 4);
    const unsigned char* covered = reinterpret_cast<const unsigned char*>(bytes.data() + at + 4);
    if (crc32(crc32(0L, Z_NULL, 0), covered, length + 4) != u32(at + 8 + length))
      return fail("the CRC of a " + type + " chunk is wrong");
    const size_t data = at + 8;
    if (type == "IHDR") {
      if (length != 13) return fail("the header chunk is not 13 bytes");
      width = u32(data);
      height = u32(data + 4);
      const int depth = byteAt(data + 8), colour = byteAt(data + 9), interlace = byteAt(data + 12);
      // 0 marks the colour types not read here, such as palette images.
      channels = colour == 0 ? 1 : colour == 4 ? 2 : colour == 2 ? 3 : colour == 6 ? 4 : 0;
      if (depth != 8 || channels == 0 || byteAt(data + 10) != 0 || byteAt(data + 11) != 0 || interlace != 0)
        return fail("unsupported PNG form (8-bit grey, grey and alpha, RGB or RGBA, not interlaced)");
      // With four channels the largest image inflates to (32768 + 1) * 8192 = 268443648 bytes,
      // which fits zlib's 32-bit count.
      if (width == 0 || height == 0 || width > 8192 || height > 8192)
        return fail("unsupported size " + std::to_string(width) + "x" + std::to_string(height));
      header = true;
    } else if (type == "IDAT") {
      if (!header) return fail("image data before the header");
      compressed.append(bytes, data, length);
    } else if (type == "IEND") {
      end = true;
    } else if (!(type[0] & 0x20)) {
      // A lowercase first letter (bit 0x20) marks a chunk that a reader may skip: tEXt is passed
      // over, PLTE is refused.
      return fail("unknown critical chunk " + type);
    }
    at = data + length + 4;
  }
  if (!header) return fail("no header chunk");

  const size_t stride = static_cast<size_t>(width) * channels;
  std::vector<unsigned char> raw((stride + 1) * height);
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return fail("cannot start zlib");
  stream.next_in = reinterpret_cast<Bytef*>(&compressed[0]);
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = raw.data();
  stream.avail_out = static_cast<uInt>(raw.size());
  const int inflated = inflate(&stream, Z_FINISH);
  // Data that is too short leaves room in the output, and data that is too long does not reach the
  // end of the stream: both fail.
  const bool whole = inflated == Z_STREAM_END && stream.avail_out == 0;
  inflateEnd(&stream);
  if (!whole) return fail("the image data does not hold exactly the image");

  // Undoes each row's filter against the row above (zero above the first).
  std::vector<unsigned char> pixels(stride * height), zero(stride, 0);
  for (uint32_t y = 0; y < height; ++y) {
    const unsigned char filter = raw[y * (stride + 1)];
    const unsigned char* in = &raw[y * (stride + 1) + 1];
    unsigned char* out = &pixels[y * stride];
    const unsigned char* up = y == 0 ? zero.data() : &pixels[(y - 1) * stride];
    for (size_t x = 0; x < stride; ++x) {
      // The neighbours are the same channel of the pixel to the left (a), above (b) and above left
      // (c), 0 outside the image.
      const int a = x >= static_cast<size_t>(channels) ? out[x - channels] : 0;
      const int b = up[x];
      const int c = x >= static_cast<size_t>(channels) ? up[x - channels] : 0;
      int predicted = 0;
      switch (filter) {
        case 0:
          break;
        case 1:
          predicted = a;
          break;
        case 2:
          predicted = b;
          break;
        case 3:
          predicted = (a + b) / 2;
          break;
        case 4: {
          // Paeth: takes the neighbour closest to a + b - c. For a = 10, b = 20, c = 12, p is 18
          // and the distances are 8, 2 and 6, so b is used.
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default:
          return fail("unknown row filter " + std::to_string(filter));
      }
      // The sum wraps modulo 256, as the filter requires: 200 + 100 gives 44.
      out[x] = static_cast<unsigned char>(in[x] + predicted);
    }
  }
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.rgba.resize(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    const unsigned char* p = &pixels[i * channels];
    unsigned char* q = &image.rgba[i * 4];
    q[0] = p[0];
    // Grey is repeated in all three colours; without an alpha channel the pixel is opaque.
    q[1] = channels >= 3 ? p[1] : p[0];
    q[2] = channels >= 3 ? p[2] : p[0];
    q[3] = channels == 4 ? p[3] : channels == 2 ? p[1] : 255;
  }
  return true;
}

}  // namespace luutest
