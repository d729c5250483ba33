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

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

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
  void F64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    U64(bits);
  }
  void Text(const std::string& text) {
    U32(static_cast<uint32_t>(text.size()));
    _out.append(text);
  }
  // `count` 32-bit values (floats or u32), as F32 or U32 would write each.
  template <typename T>
  void Array32(const T* values, size_t count) {
    static_assert(sizeof(T) == 4, "32-bit values");
    if (LittleEndian()) {
      _out.append(reinterpret_cast<const char*>(values), count * 4);
      return;
    }
    for (size_t i = 0; i < count; ++i) {
      uint32_t bits;
      std::memcpy(&bits, &values[i], 4);
      U32(bits);
    }
  }

 private:
  std::string& _out;
};

class Reader {
 public:
  explicit Reader(const std::string& in) : _in(in) {}
  size_t Left() const { return _in.size() - _at; }
  bool U8(uint8_t& v) {
    if (Left() < 1) return false;
    v = static_cast<uint8_t>(_in[_at++]);
    return true;
  }
  bool U32(uint32_t& v) {
    if (Left() < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(_in[_at + i])) << (8 * i);
    _at += 4;
    return true;
  }
  bool U64(uint64_t& v) {
    if (Left() < 8) return false;
    v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(_in[_at + i])) << (8 * i);
    _at += 8;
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
    if (!U8(byte) || byte > 1) return false;
    v = byte == 1;
    return true;
  }
  // A count of items of `itemSize` bytes each, which the rest of the answer must be able to hold.
  bool Count(uint32_t& count, size_t itemSize) { return U32(count) && count <= Left() / itemSize; }
  bool Text(std::string& text) {
    uint32_t size;
    if (!Count(size, 1)) return false;
    text.assign(_in, _at, size);
    _at += size;
    return true;
  }
  // `count` 32-bit values, which the caller checked the answer holds.
  template <typename T>
  bool Array32(T* values, size_t count) {
    static_assert(sizeof(T) == 4, "32-bit values");
    if (Left() / 4 < count) return false;
    if (LittleEndian()) {
      if (count) std::memcpy(values, _in.data() + _at, count * 4);
      _at += count * 4;
      return true;
    }
    for (size_t i = 0; i < count; ++i) {
      uint32_t bits;
      if (!U32(bits)) return false;
      std::memcpy(&values[i], &bits, 4);
    }
    return true;
  }
  bool Bytes(const char* expected, size_t size) {
    if (Left() < size || std::memcmp(_in.data() + _at, expected, size) != 0) return false;
    _at += size;
    return true;
  }

 private:
  const std::string& _in;
  size_t _at = 0;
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
  return r.Text(part.preview) && r.Left() == 0;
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
  Reader r(bytes);
  part = DerivedPart();
  code = 0;
  if (DecodeInto(r, code, part)) return true;
  part = DerivedPart();
  return false;
}

}  // namespace standalone_host
