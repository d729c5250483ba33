// Little-endian numbers in bytes: what the host's binary formats (the representation file, the part
// reader's answer) share, so that each writes and reads a number one way.
#ifndef LittleEndian_h
#define LittleEndian_h

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace standalone_host {
namespace little_endian {

/** The 32-bit value whose 4 bytes start at `b`, least significant first. */
inline uint32_t Load32(const unsigned char* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

/** The 64-bit value whose 8 bytes start at `b`, least significant first. */
inline uint64_t Load64(const unsigned char* b) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(b[i]) << (8 * i);
  return v;
}

/** Appends numbers to a string of bytes, each least significant byte first. */
class Writer {
 public:
  explicit Writer(std::string& out) : _out(out) {}
  void U8(uint8_t v) { _out.push_back(static_cast<char>(v)); }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    U32(bits);
  }
  void F64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    U64(bits);
  }
  // `size` bytes as they lie.
  void Bytes(const void* bytes, size_t size) { _out.append(static_cast<const char*>(bytes), size); }

 private:
  std::string& _out;
};

/** Reads numbers from bytes in memory: each read is false, and takes nothing, when fewer bytes are
 * left than it needs. */
class Reader {
 public:
  Reader(const unsigned char* bytes, size_t size) : _p(bytes), _left(size) {}
  size_t Left() const { return _left; }
  bool U8(uint8_t& v) {
    if (_left < 1) return false;
    v = *_p++;
    --_left;
    return true;
  }
  bool U32(uint32_t& v) {
    if (_left < 4) return false;
    v = Load32(_p);
    _p += 4;
    _left -= 4;
    return true;
  }
  bool F32(float& v) {
    uint32_t bits;
    if (!U32(bits)) return false;
    std::memcpy(&v, &bits, sizeof v);
    return true;
  }
  bool Skip(size_t n) {
    if (_left < n) return false;
    _p += n;
    _left -= n;
    return true;
  }

 private:
  const unsigned char* _p;
  size_t _left;
};

}  // namespace little_endian
}  // namespace standalone_host

#endif
