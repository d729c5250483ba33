// Hexadecimal and URL codecs: any bytes survive a round trip, and decoding any text is safe.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "LUIndexing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Hex: bytes -> text -> the same bytes.
  if (size > 0) {
    std::string text(2 * size + 1, '\x7f');
    LUIndexing::convertCharToHexa(data, static_cast<unsigned int>(size), &text[0]);
    if (text[2 * size] != 0) std::abort();
    unsigned char* back = LUIndexing::convertHexaToChar2(text.data(), static_cast<int>(2 * size));
    if (!back || std::memcmp(back, data, size) != 0 || back[size] != 0) std::abort();
    delete[] back;
  }
  // Hex: any text of any length decodes without harm.
  unsigned char* decoded = LUIndexing::convertHexaToChar2(reinterpret_cast<const char*>(data), static_cast<int>(size));
  delete[] decoded;

  // URL: decode(encode(s)) == s, and decoding arbitrary text is safe.
  VOKUnicodeString text;
  text.BuildFromUTF8(reinterpret_cast<const char*>(data), size);
  VOKUnicodeString encoded = LUIndexing::encodeURL(text);
  if (LUIndexing::decodeURL(encoded) != text) std::abort();
  LUIndexing::decodeURL(text);
  return 0;
}
