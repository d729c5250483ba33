// Layout, all little-endian, counts as u32:
//   "LUPR" | version 3 | code (i32) | format (count, bytes) | box origin (3 f64) | box size (3 f64)
//   | orientation (12 f64) | hasSection (3 u8) | sections (12 f64) | holesKnown (u8)
//   | holes (count, then 8 f64 each: position, direction, diameter, depth)
//   | meshes (count, then per mesh: vertex count, 3 f32 per vertex, index count, u32 indices)
//   | failure (count, bytes)
//   | views: present (u8), then when 1: directions (u32), features per view (u32), the features
//     (bytes), extents (3 f64), sections (6 f64)
//   | preview (count, bytes): the part's binary glTF, when asked for
// and nothing after it. Version 1 was the same without the views and the preview; version 2,
// which two lines of work each took for one of them, is never read: a version is one layout.
#include "derivation/PartWire.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "common/LittleEndian.h"

namespace standalone_host {

namespace {

static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<float>::is_iec559,
              "the answer carries IEEE 754 numbers");

const char kMagic[4] = {'L', 'U', 'P', 'R'};

// On a little-endian machine arrays of 32-bit values cross as they lie in memory.
bool LittleEndian() {
  const uint32_t one = 1;
  uint8_t first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}
const uint32_t kVersion = 3;

// The answer's numbers, and its texts and arrays.
class Writer : public little_endian::Writer {
 public:
  using little_endian::Writer::Writer;
  void Text(const std::string& text) {
    U32(static_cast<uint32_t>(text.size()));
    Bytes(text.data(), text.size());
  }
  // `count` 32-bit values (floats or u32), as F32 or U32 would write each.
  template <typename T>
  void Array32(const T* values, size_t count) {
    static_assert(sizeof(T) == 4, "32-bit values");
    if (LittleEndian()) {
      Bytes(values, count * 4);
      return;
    }
    for (size_t i = 0; i < count; ++i) {
      uint32_t bits;
      std::memcpy(&bits, &values[i], 4);
      U32(bits);
    }
  }
};

// Reads the answer from its source as it comes, through a small buffer (large arrays straight
// into their own memory): the host holds the part it decodes and no copy of the answer. At most
// `most` bytes are taken; what went wrong first is kept.
class Reader {
 public:
  Reader(const AnswerSource& source, size_t most) : _source(source), _most(most) {}
  AnswerRead Status() const { return _status; }
  // Bytes the answer may still hold.
  size_t Left() const { return _most - _taken; }
  bool U8(uint8_t& v) { return Take(&v, 1); }
  bool U32(uint32_t& v) {
    uint8_t b[4];
    if (!Take(b, 4)) return false;
    v = little_endian::Load32(b);
    return true;
  }
  bool U64(uint64_t& v) {
    uint8_t b[8];
    if (!Take(b, 8)) return false;
    v = little_endian::Load64(b);
    return true;
  }
  bool F64(double& v) {
    uint64_t bits;
    if (!U64(bits)) return false;
    std::memcpy(&v, &bits, sizeof v);
    return true;
  }
  bool Bool(bool& v) {
    uint8_t byte;
    if (!U8(byte)) return false;
    if (byte > 1) return Fail(AnswerRead::kMalformed);
    v = byte == 1;
    return true;
  }
  // A count of items of `itemSize` bytes each, which the rest of the answer may hold: the memory
  // for them is taken only within the answer's bound.
  bool Count(uint32_t& count, size_t itemSize) {
    if (!U32(count)) return false;
    return count <= Left() / itemSize || Fail(AnswerRead::kTooLarge);
  }
  bool Text(std::string& text) {
    uint32_t size;
    if (!Count(size, 1)) return false;
    text.resize(size);
    return size == 0 || Take(&text[0], size);
  }
  // `count` 32-bit values, for which the caller made room.
  template <typename T>
  bool Array32(T* values, size_t count) {
    static_assert(sizeof(T) == 4, "32-bit values");
    if (Left() / 4 < count) return Fail(AnswerRead::kTooLarge);
    if (count == 0) return true;
    if (!Take(values, count * 4)) return false;
    if (!LittleEndian())
      for (size_t i = 0; i < count; ++i) {
        const uint32_t bits = little_endian::Load32(reinterpret_cast<const uint8_t*>(&values[i]));
        std::memcpy(&values[i], &bits, 4);
      }
    return true;
  }
  bool Bytes(const char* expected, size_t size) {
    char got[16];
    if (size > sizeof got || !Take(got, size)) return false;
    return std::memcmp(got, expected, size) == 0 || Fail(AnswerRead::kMalformed);
  }
  // True when the source has nothing after what was read.
  bool AtEnd() {
    if (_status != AnswerRead::kWhole) return false;
    if (_at < _held) return Fail(AnswerRead::kMalformed);
    char extra;
    const long long n = _source(&extra, 1);
    if (n > 0) return Fail(AnswerRead::kMalformed);
    return n == 0 || Fail(AnswerRead::kLost);
  }

 private:
  bool Fail(AnswerRead status) {
    if (_status == AnswerRead::kWhole) _status = status;
    return false;
  }
  bool Take(void* out, size_t size) {
    if (_status != AnswerRead::kWhole) return false;
    if (size > Left()) return Fail(AnswerRead::kTooLarge);
    char* to = static_cast<char*>(out);
    while (size > 0) {
      if (_at == _held) {
        // A large piece comes straight into its place; small ones through the buffer.
        char* into = size >= sizeof _buffer ? to : _buffer;
        const long long n = _source(into, size >= sizeof _buffer ? size : sizeof _buffer);
        if (n == 0) return Fail(AnswerRead::kCut);
        if (n < 0) return Fail(AnswerRead::kLost);
        if (into == to) {
          to += n;
          size -= static_cast<size_t>(n);
          _taken += static_cast<size_t>(n);
          continue;
        }
        _at = 0;
        _held = static_cast<size_t>(n);
      }
      const size_t piece = size < _held - _at ? size : _held - _at;
      std::memcpy(to, _buffer + _at, piece);
      _at += piece;
      to += piece;
      size -= piece;
      _taken += piece;
    }
    return true;
  }

  const AnswerSource& _source;
  const size_t _most;
  size_t _taken = 0;  // bytes of the answer read so far
  char _buffer[1 << 16];
  size_t _at = 0, _held = 0;
  AnswerRead _status = AnswerRead::kWhole;
};

bool DecodeInto(Reader& r, int& code, DerivedPart& part) {
  uint32_t version, rawCode;
  if (!r.Bytes(kMagic, sizeof kMagic) || !r.U32(version) || version != kVersion || !r.U32(rawCode)) return false;
  code = static_cast<int32_t>(rawCode);
  if (!r.Text(part.format)) return false;
  for (double& v : part.boxOrigin)
    if (!r.F64(v)) return false;
  for (double& v : part.boxSize)
    if (!r.F64(v)) return false;
  for (double& v : part.orientation)
    if (!r.F64(v)) return false;
  for (bool& v : part.hasSection)
    if (!r.Bool(v)) return false;
  for (auto& section : part.section)
    for (double& v : section)
      if (!r.F64(v)) return false;
  if (!r.Bool(part.holesKnown)) return false;
  uint32_t holes;
  if (!r.Count(holes, 8 * 8)) return false;
  part.holes.resize(holes);
  for (DerivedHole& h : part.holes) {
    for (double& v : h.position)
      if (!r.F64(v)) return false;
    for (double& v : h.direction)
      if (!r.F64(v)) return false;
    if (!r.F64(h.diameter) || !r.F64(h.depth)) return false;
  }
  uint32_t meshes;
  if (!r.Count(meshes, 8)) return false;  // a mesh holds at least its two counts
  part.meshes.resize(meshes);
  for (DerivedMesh& mesh : part.meshes) {
    uint32_t vertices, indices;
    if (!r.Count(vertices, 3 * 4)) return false;
    mesh.coordinates.resize(static_cast<size_t>(vertices) * 3);
    if (!r.Array32(mesh.coordinates.data(), mesh.coordinates.size())) return false;
    if (!r.Count(indices, 4) || indices % 3 != 0) return false;
    mesh.indices.resize(indices);
    if (!r.Array32(mesh.indices.data(), mesh.indices.size())) return false;
    for (uint32_t index : mesh.indices)
      if (index >= vertices) return false;
  }
  if (!r.Text(part.failure) || !r.Bool(part.views.present)) return false;
  if (part.views.present) {
    uint32_t directions, perView;
    if (!r.U32(directions) || directions != part_views::kDirections || !r.U32(perView) ||
        perView != part_views::kFeaturesPerView)
      return false;
    for (uint8_t& v : part.views.features)
      if (!r.U8(v)) return false;
    for (double& v : part.views.extents)
      if (!r.F64(v) || !std::isfinite(v) || v < 0) return false;
    for (auto& section : part.views.sections)
      for (double& v : section)
        if (!r.F64(v) || !std::isfinite(v) || v < 0) return false;
  }
  return r.Text(part.preview) && r.AtEnd();
}

}  // namespace

void EncodeDerivedPart(int code, const DerivedPart& part, std::string& bytes) {
  size_t size = 512 + part.format.size() + part.failure.size() + part.preview.size() + part.holes.size() * 64;
  for (const DerivedMesh& mesh : part.meshes) size += 8 + 4 * (mesh.coordinates.size() + mesh.indices.size());
  bytes.reserve(bytes.size() + size);
  Writer w(bytes);
  bytes.append(kMagic, sizeof kMagic);
  w.U32(kVersion);
  w.U32(static_cast<uint32_t>(static_cast<int32_t>(code)));
  w.Text(part.format);
  for (double v : part.boxOrigin) w.F64(v);
  for (double v : part.boxSize) w.F64(v);
  for (double v : part.orientation) w.F64(v);
  for (bool v : part.hasSection) w.U8(v ? 1 : 0);
  for (const auto& section : part.section)
    for (double v : section) w.F64(v);
  w.U8(part.holesKnown ? 1 : 0);
  w.U32(static_cast<uint32_t>(part.holes.size()));
  for (const DerivedHole& h : part.holes) {
    for (double v : h.position) w.F64(v);
    for (double v : h.direction) w.F64(v);
    w.F64(h.diameter);
    w.F64(h.depth);
  }
  w.U32(static_cast<uint32_t>(part.meshes.size()));
  for (const DerivedMesh& mesh : part.meshes) {
    const size_t vertices = mesh.coordinates.size() / 3;
    w.U32(static_cast<uint32_t>(vertices));
    w.Array32(mesh.coordinates.data(), vertices * 3);
    w.U32(static_cast<uint32_t>(mesh.indices.size()));
    w.Array32(mesh.indices.data(), mesh.indices.size());
  }
  w.Text(part.failure);
  w.U8(part.views.present ? 1 : 0);
  if (part.views.present) {
    w.U32(part_views::kDirections);
    w.U32(part_views::kFeaturesPerView);
    for (uint8_t v : part.views.features) w.U8(v);
    for (double v : part.views.extents) w.F64(v);
    for (const auto& section : part.views.sections)
      for (double v : section) w.F64(v);
  }
  w.Text(part.preview);
}

bool DecodeDerivedPart(const std::string& bytes, int& code, DerivedPart& part) {
  size_t at = 0;
  const AnswerSource source = [&bytes, &at](char* buffer, size_t size) -> long long {
    const size_t n = std::min(size, bytes.size() - at);
    std::memcpy(buffer, bytes.data() + at, n);
    at += n;
    return static_cast<long long>(n);
  };
  return DecodeDerivedPart(source, bytes.size(), code, part) == AnswerRead::kWhole;
}

AnswerRead DecodeDerivedPart(const AnswerSource& source, size_t mostBytes, int& code, DerivedPart& part) {
  std::unique_ptr<Reader> r;
  part = DerivedPart();
  code = 0;
  try {
    r.reset(new Reader(source, mostBytes));
    if (DecodeInto(*r, code, part)) return AnswerRead::kWhole;
  } catch (const std::bad_alloc&) {
    part = DerivedPart();
    return AnswerRead::kTooLarge;  // more than this process can hold
  }
  part = DerivedPart();
  // A failure the reader did not name is a field out of its range.
  return r->Status() == AnswerRead::kWhole ? AnswerRead::kMalformed : r->Status();
}

}  // namespace standalone_host
