// The size rule of a binary STL, by which the part reader program (reader/PartGeometry.cpp) tells
// the format and the host (PartReaderRun.cpp) bounds the reader's memory: one rule, so that the two
// always agree.
#ifndef BinaryStl_h
#define BinaryStl_h

#include <cstdint>
#include <string>

#include "common/LittleEndian.h"

namespace standalone_host {

// Bytes a binary STL may hold after its last triangle (some exporters pad the file): fewer than
// one more triangle record.
const uint64_t kStlPaddingBytes = 49;

/** True when a file of `size` bytes whose first bytes are `head` is a binary STL by its size:
 * exactly 84 + 50 x the triangle count its bytes 80 to 83 declare, plus at most kStlPaddingBytes
 * (whatever the 80 bytes of its header hold); that count in `triangles`. */
inline bool BinaryStlBySize(uint64_t size, const std::string& head, uint64_t& triangles) {
  if (size < 84 || head.size() < 84) return false;
  const uint64_t count = little_endian::Load32(reinterpret_cast<const unsigned char*>(head.data() + 80));
  const uint64_t expected = 84 + 50 * count;
  if (size < expected || size - expected > kStlPaddingBytes) return false;
  triangles = count;
  return true;
}

}  // namespace standalone_host

#endif
