/*
 * Turns a tree of VOKRep nodes into the bytes of a rep file and back, with an optional view
 * descriptor after the tree. Encoding writes the header, then the nodes depth first, then the
 * descriptor. Decoding checks every count, index and number against what remains before it returns
 * a tree, and gives null for anything malformed. A file with a descriptor is walked twice:
 * SkipNode finds the descriptor behind the tree, then DecodeNode builds the tree with it on the
 * root. The two walks must therefore accept the same layout.
 */
#include "derivation/RepFile.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "VOKRep.h"
#include "common/LittleEndian.h"

namespace standalone_host {

namespace {

const unsigned char kMagic[4] = {'V', 'X', 'R', 0};
const uint32_t kVersion = 1;
const uint32_t kViewsVersion = 2;  // the file carries a view descriptor
const unsigned char kViewsTag[4] = {'V', 'I', 'E', 'W'};
// The block's version is the descriptor's: a block of an earlier descriptor (same layout) is read
// past and not passed on, since its views compare with no current one.
const uint32_t kViewsBlockVersion = part_views::kVersion;
const uint32_t kFirstViewsBlockVersion = 1;
// Bags nest; a hostile file must not drive the recursion deep.
const int kMaxDepth = 32;

// Lets a unique_ptr give a rep back through Destroy() instead of delete, so an early return drops
// a half-built tree.
struct RepDestroyer {
  void operator()(VOKRep* rep) const {
    if (rep) rep->Destroy();
  }
};

// These values are the kind byte that starts each node in the file, so changing one makes existing
// files unreadable.
enum NodeKind : unsigned char { kEmpty = 0, kTriangles = 1, kBag = 2 };

// A root read from a file with a descriptor carries it: the same classes, each with the
// descriptor beside it.
class RepViewsHolder {
 public:
  part_views::PartViews views;
};
// The viewed classes override nothing, so EncodeNode writes their nodes as it writes those of
// their bases; only RepViews tells them apart.
class ViewedRep : public VOKRep, public RepViewsHolder {};
class Viewed3DRep : public VOK3DRep, public RepViewsHolder {
 public:
  Viewed3DRep(std::vector<float> coordinates, std::vector<uint32_t> indices)
      : VOK3DRep(std::move(coordinates), std::move(indices)) {}
};
class ViewedBagRep : public VOK3DBagRep, public RepViewsHolder {};

// Each level makes its own Writer over the same string, so a bag's children follow its count
// directly, in order, with no sizes or offsets between them.
bool EncodeNode(const VOKRep& rep, std::string& out) {
  little_endian::Writer w(out);
  if (rep.IsAKindOf("VOK3DBagRep")) {
    const VOK3DBagRep& bag = static_cast<const VOK3DBagRep&>(rep);
    if (bag.GetChildCount() > UINT32_MAX) return false;
    w.U8(kBag);
    w.U32(static_cast<uint32_t>(bag.GetChildCount()));
    for (size_t i = 0; i < bag.GetChildCount(); ++i)
      if (!EncodeNode(*bag.GetChild(i), out)) return false;
    return true;
  }
  if (rep.IsAKindOf("VOK3DRep")) {
    const VOK3DRep& mesh = static_cast<const VOK3DRep&>(rep);
    if (mesh.GetVertexCount() > UINT32_MAX || mesh.GetTriangleCount() > UINT32_MAX) return false;
    w.U8(kTriangles);
    w.U32(static_cast<uint32_t>(mesh.GetVertexCount()));
    w.U32(static_cast<uint32_t>(mesh.GetTriangleCount()));
    out.reserve(out.size() + mesh.GetCoordinates().size() * 4 + mesh.GetIndices().size() * 4);
    for (float f : mesh.GetCoordinates()) w.F32(f);
    for (uint32_t index : mesh.GetIndices()) w.U32(index);
    return true;
  }
  w.U8(kEmpty);
  return true;
}

using little_endian::Reader;

// The size of a node, checked as DecodeNode checks it, without reading its values.
bool SkipNode(Reader& in, int depth) {
  unsigned char kind;
  // The root is at depth 0, so a node at depth 32 is still read and one at 33 is refused.
  if (depth > kMaxDepth || !in.U8(kind)) return false;
  switch (kind) {
    case kEmpty:
      return true;
    case kTriangles: {
      uint32_t vertices, triangles;
      if (!in.U32(vertices) || !in.U32(triangles)) return false;
      // Three floats per vertex and three u32 indices per triangle, 12 bytes each way: 8 vertices
      // and 12 triangles need 96 + 144 = 240 bytes. The sum is 64-bit because 400,000,000 vertices
      // alone need 4.8 billion bytes, which would wrap in 32 bits.
      const uint64_t need = uint64_t{vertices} * 12 + uint64_t{triangles} * 12;
      return need <= in.Left() && in.Skip(static_cast<size_t>(need));
    }
    case kBag: {
      uint32_t children;
      if (!in.U32(children) || children > in.Left()) return false;
      for (uint32_t i = 0; i < children; ++i)
        if (!SkipNode(in, depth + 1)) return false;
      return true;
    }
    default:
      return false;
  }
}

// Consumes the whole block even when its version is an earlier one, so the caller can still
// require that nothing follows it. True with `views.present` false means a well-formed block whose
// values are not used.
bool ReadViews(Reader& in, part_views::PartViews& views) {
  unsigned char tag[4];
  for (unsigned char& c : tag)
    if (!in.U8(c)) return false;
  uint32_t version, directions, perView;
  if (std::memcmp(tag, kViewsTag, 4) != 0 || !in.U32(version) || version < kFirstViewsBlockVersion ||
      version > kViewsBlockVersion || !in.U32(directions) || directions != part_views::kDirections ||
      !in.U32(perView) || perView != part_views::kFeaturesPerView)
    return false;
  for (uint8_t& v : views.features)
    if (!in.U8(v)) return false;
  float f;
  for (double& v : views.extents) {
    // The comparison with 0 alone would let NaN through, since every comparison with NaN is false.
    if (!in.F32(f) || !std::isfinite(f) || f < 0) return false;
    v = f;
  }
  for (auto& section : views.sections)
    for (double& v : section) {
      if (!in.F32(f) || !std::isfinite(f) || f < 0) return false;
      v = f;
    }
  views.present = version == kViewsBlockVersion;
  if (!views.present) views = part_views::PartViews();
  return true;
}

// Returns a new node that the caller must destroy, or null for malformed input or a failed nothrow
// allocation. A bad_alloc from the vectors passes through to DecodeRep.
VOKRep* DecodeNode(Reader& in, int depth, const part_views::PartViews* views) {
  unsigned char kind;
  if (depth > kMaxDepth || !in.U8(kind)) return nullptr;
  switch (kind) {
    case kEmpty:
      if (views) {
        ViewedRep* rep = new (std::nothrow) ViewedRep();
        if (rep) rep->views = *views;
        return rep;
      }
      return VOKRep::Create();
    case kTriangles: {
      uint32_t vertices, triangles;
      if (!in.U32(vertices) || !in.U32(triangles)) return nullptr;
      // Both counts are checked against what the file still holds before anything is allocated.
      const uint64_t need = uint64_t{vertices} * 12 + uint64_t{triangles} * 12;
      if (need > in.Left()) return nullptr;
      std::vector<float> coordinates(size_t{vertices} * 3);
      std::vector<uint32_t> indices(size_t{triangles} * 3);
      for (float& f : coordinates)
        if (!in.F32(f) || !std::isfinite(f)) return nullptr;
      // With 8 vertices the indices 0 to 7 pass; with none, a single triangle is enough to refuse
      // the node.
      for (uint32_t& index : indices)
        if (!in.U32(index) || index >= vertices) return nullptr;
      if (views) {
        Viewed3DRep* rep = new (std::nothrow) Viewed3DRep(std::move(coordinates), std::move(indices));
        if (rep) rep->views = *views;
        return rep;
      }
      return VOK3DRep::Create(std::move(coordinates), std::move(indices));
    }
    case kBag: {
      uint32_t children;
      if (!in.U32(children) || children > in.Left()) return nullptr;  // every child takes a byte at least
      std::unique_ptr<VOK3DBagRep, RepDestroyer> bag;
      if (views) {
        ViewedBagRep* viewed = new (std::nothrow) ViewedBagRep();
        if (viewed) viewed->views = *views;
        bag.reset(viewed);
      } else {
        bag.reset(VOK3DBagRep::Create());
      }
      if (!bag) return nullptr;
      for (uint32_t i = 0; i < children; ++i) {
        // Children get no descriptor: it describes the whole tree and is carried by the root
        // alone.
        VOKRep* child = DecodeNode(in, depth + 1, nullptr);
        if (!child) return nullptr;
        bag->AddChild(child);
      }
      return bag.release();
    }
    default:
      return nullptr;
  }
}

}  // namespace

// The cast goes sideways from the rep to its other base, and gives null for a plain rep. The
// pointer returned points into `rep` and lasts no longer than it.
const part_views::PartViews* RepViews(const VOKRep& rep) {
  const RepViewsHolder* holder = dynamic_cast<const RepViewsHolder*>(&rep);
  return holder && holder->views.present ? &holder->views : nullptr;
}

// Encoding a decoded root again this way keeps the descriptor it carries.
bool EncodeRep(const VOKRep& rep, std::string& bytes) {
  const part_views::PartViews* views = RepViews(rep);
  return EncodeRep(rep, views ? *views : part_views::PartViews(), bytes);
}

bool EncodeRep(const VOKRep& rep, const part_views::PartViews& views, std::string& bytes) {
  try {
    bytes.clear();
    little_endian::Writer w(bytes);
    w.Bytes(kMagic, 4);
    // Without a descriptor the file is the first version's, byte for byte.
    w.U32(views.present ? kViewsVersion : kVersion);
    if (!EncodeNode(rep, bytes)) return false;
    if (views.present) {
      w.Bytes(kViewsTag, 4);
      w.U32(kViewsBlockVersion);
      w.U32(part_views::kDirections);
      w.U32(part_views::kFeaturesPerView);
      w.Bytes(views.features, sizeof views.features);
      // The descriptor's doubles are stored as floats, so 0.1 comes back as about 0.100000001.
      for (double v : views.extents) w.F32(static_cast<float>(v));
      for (const auto& section : views.sections)
        for (double v : section) w.F32(static_cast<float>(v));
    }
    return true;
  } catch (const std::bad_alloc&) {
    bytes.clear();
    return false;
  }
}

VOKRep* DecodeRep(const unsigned char* bytes, size_t size) {
  // Eight bytes are the magic and the version, the least that can be looked at.
  if (!bytes || size < 8 || std::memcmp(bytes, kMagic, 4) != 0) return nullptr;
  Reader in(bytes + 4, size - 4);
  uint32_t version;
  if (!in.U32(version) || (version != kVersion && version != kViewsVersion)) return nullptr;
  try {
    // The descriptor follows the tree: found first, so that the root is made carrying it.
    part_views::PartViews views;
    if (version == kViewsVersion) {
      // The copy has its own position, so `in` still stands at the start of the tree for
      // DecodeNode.
      Reader ahead = in;
      if (!SkipNode(ahead, 0) || !ReadViews(ahead, views) || ahead.Left() != 0) return nullptr;
    }
    std::unique_ptr<VOKRep, RepDestroyer> root(DecodeNode(in, 0, views.present ? &views : nullptr));
    if (!root) return nullptr;
    if (version == kViewsVersion) {
      part_views::PartViews again;
      // Moves `in` past the block already checked through `ahead`, so the test for trailing bytes
      // serves both versions.
      if (!ReadViews(in, again)) return nullptr;
    }
    if (in.Left() != 0) return nullptr;  // trailing bytes: not a file of ours
    return root.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace standalone_host
