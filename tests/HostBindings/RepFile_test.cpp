// The derived representation file reader: well-formed files read back, hostile ones give null.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "NamedPipe.h"
#include "PLMBasicFileUtilities.h"
#include "StandaloneHost.h"
#include "TestSupport.h"
#include "VOKRep.h"

namespace {

// Builds the bytes of a file by hand, as a hostile writer would.
struct Bytes {
  // Callers take `s` at the end of a chain. The methods return *this by reference, so on a
  // temporary Bytes() the string has to be copied out within the same expression, as the case
  // tables do.
  std::string s;
  // A literal converted to std::string stops at its first NUL, so bytes such as "VXR\0" have to
  // arrive with an explicit length of 4.
  Bytes& raw(const std::string& text) {
    s += text;
    return *this;
  }
  Bytes& u8(unsigned v) {
    s.push_back(static_cast<char>(v));
    return *this;
  }
  // Lowest byte first on any machine: 116 (0x74) is appended as 74 00 00 00.
  Bytes& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  // Copies the bit pattern instead of converting the value, so NaN and infinity reach the file as
  // they are.
  Bytes& f32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return u32(v);
  }
  Bytes& header(uint32_t version = 1) { return raw(std::string("VXR\0", 4)).u32(version); }
  // The view descriptor's block of a version 2 file: 13 directions of 116 bytes, extents, sections.
  Bytes& views(uint32_t directions = 13, uint32_t perView = 116, float extent = 2.5f, uint32_t version = 2) {
    raw("VIEW").u32(version).u32(directions).u32(perView);
    // The values run 0 to 250 and start over. As 251 is no multiple of 116, neighbouring views
    // differ: they begin at 0, 116, 232, then 348 % 251 = 97.
    for (uint32_t i = 0; i < directions * perView; ++i) u8(i % 251);
    // Only the first float takes `extent`, so a case can spoil that one value; the other eight are
    // 2 to 9. With the defaults the block is 16 + 1508 + 36 = 1560 bytes.
    for (int i = 0; i < 9; ++i) f32(i == 0 ? extent : 1.0f + i);
    return *this;
  }
  // A node holding one triangle.
  Bytes& triangle() {
    // Kind 1, three vertices, one triangle: 9 bytes, then 36 of coordinates and 12 of indices, 57
    // in all.
    u8(1).u32(3).u32(1);
    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) f32(f);
    return u32(0).u32(1).u32(2);
  }
};

class RepFileTest : public luutest::HostTest {
 protected:
  // Gives null when the reader refuses the bytes; otherwise the caller must call Destroy() on the
  // result.
  VOKRep* Read(const std::string& bytes) {
    // A name beyond ASCII: the path is UTF-8 (on Windows, never read in the code page).
    const std::string path = _temp / "r\xc3\xa9p.vxr";
    luutest::WriteFile(path, bytes);
    return PLMBasicFileUtilities::readNavRepFromFile(path.c_str());
  }
};

TEST_F(RepFileTest, WellFormedFilesReadBackWithTheirKinds) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* kind;
  };
  // Kind 0 is a node without content; kind 2 is followed by a child count and then the children,
  // each a whole node. The views come once, after the whole tree, even when the root is a bag.
  const Case cases[] = {
      {"empty representation", Bytes().header().u8(0).s, "VOKRep"},
      {"triangles", Bytes().header().triangle().s, "VOK3DRep"},
      {"bag of two", Bytes().header().u8(2).u32(2).triangle().u8(0).s, "VOK3DBagRep"},
      {"empty bag", Bytes().header().u8(2).u32(0).s, "VOK3DBagRep"},
      {"empty representation with views", Bytes().header(2).u8(0).views().s, "VOKRep"},
      {"triangles with views", Bytes().header(2).triangle().views().s, "VOK3DRep"},
      {"bag with views", Bytes().header(2).u8(2).u32(2).triangle().u8(0).views().s, "VOK3DBagRep"},
      {"triangles with views of the first descriptor", Bytes().header(2).triangle().views(13, 116, 2.5f, 1).s,
       "VOK3DRep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VOKRep* rep = Read(c.bytes);
    ASSERT_NE(rep, nullptr);
    EXPECT_STREQ(rep->IsA(), c.kind);
    EXPECT_TRUE(rep->IsAKindOf(c.kind));
    EXPECT_TRUE(rep->IsAKindOf("VOKRep"));
    EXPECT_FALSE(rep->IsAKindOf("VOKBaseUnknown"));
    rep->Destroy();
  }
  // The same bytes as "bag of two" above, where the kind was checked; the unchecked static_cast
  // below relies on that.
  VOKRep* bag = Read(Bytes().header().u8(2).u32(2).triangle().u8(0).s);
  ASSERT_NE(bag, nullptr);
  const VOK3DBagRep* b = static_cast<VOK3DBagRep*>(bag);
  ASSERT_EQ(b->GetChildCount(), 2u);
  EXPECT_TRUE(b->GetChild(0)->IsAKindOf("VOK3DRep"));
  // Children keep the file's order, and the node of kind 0 stays in the bag as a child of its own.
  EXPECT_FALSE(b->GetChild(1)->IsAKindOf("VOK3DRep"));
  EXPECT_EQ(static_cast<const VOK3DRep*>(b->GetChild(0))->GetIndices(), (std::vector<uint32_t>{0, 1, 2}));
  bag->Destroy();
}

TEST_F(RepFileTest, HostileFilesGiveNullWithoutCrashing) {
  std::string deep = Bytes().header().s;
  // Each round opens a bag of one child, 5 bytes, and the next round is that child. The node of
  // kind 0 after the loop completes the tree, so its depth is the only reason to refuse it.
  for (int i = 0; i < 100; ++i) deep += Bytes().u8(2).u32(1).s;
  deep += Bytes().u8(0).s;
  const std::string good = Bytes().header().triangle().s;
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Both cuts of the views fall among the 1508 feature bytes: 200 leaves 200 - 25 = 175 of them,
  // and 65 + 700 = 765 leaves 765 - 81 = 684. "VIEX" is joined to a good block without its first
  // four bytes, so the tag alone is wrong.
  const Case cases[] = {
      {"empty file", ""},
      {"magic only", std::string("VXR\0", 4)},
      {"wrong magic", Bytes().raw("VXRX").u32(1).u8(0).s},
      {"wrong version", Bytes().raw(std::string("VXR\0", 4)).u32(3).u8(0).views().s},
      {"version 2 without its views", Bytes().header(2).u8(0).s},
      {"views in version 1", Bytes().header().u8(0).views().s},
      {"views of other directions", Bytes().header(2).u8(0).views(12).s},
      {"views of other features", Bytes().header(2).u8(0).views(13, 117).s},
      {"views of a later descriptor", Bytes().header(2).u8(0).views(13, 116, 2.5f, 3).s},
      {"views of no descriptor version", Bytes().header(2).u8(0).views(13, 116, 2.5f, 0).s},
      {"views of the first descriptor cut short", Bytes().header(2).u8(0).views(13, 116, 2.5f, 1).s.substr(0, 200)},
      {"views cut short", Bytes().header(2).triangle().views().s.substr(0, good.size() + 700)},
      {"views with a negative extent", Bytes().header(2).u8(0).views(13, 116, -1).s},
      {"views with an extent that is no number",
       Bytes().header(2).u8(0).views(13, 116, std::numeric_limits<float>::quiet_NaN()).s},
      {"another block", Bytes().header(2).u8(0).raw("VIEX").s + Bytes().views().s.substr(4)},
      {"trailing byte after the views", Bytes().header(2).u8(0).views().s + "x"},
      {"no root node", Bytes().header().s},
      {"unknown node kind", Bytes().header().u8(7).s},
      {"truncated counts", Bytes().header().u8(1).u32(3).s},
      {"truncated triangles", good.substr(0, good.size() - 1)},
      {"huge vertex count", Bytes().header().u8(1).u32(0xFFFFFFFFu).u32(0).s},
      {"huge triangle count", Bytes().header().u8(1).u32(0).u32(0xFFFFFFFFu).s},
      {"huge child count", Bytes().header().u8(2).u32(0xFFFFFFFFu).u8(0).s},
      {"child missing", Bytes().header().u8(2).u32(2).u8(0).s},
      {"index out of range", Bytes().header().u8(1).u32(1).u32(1).f32(0).f32(0).f32(0).u32(0).u32(0).u32(1).s},
      {"not a number",
       Bytes().header().u8(1).u32(1).u32(0).f32(std::numeric_limits<float>::quiet_NaN()).f32(0).f32(0).s},
      {"infinite coordinate",
       Bytes().header().u8(1).u32(1).u32(0).f32(0).f32(std::numeric_limits<float>::infinity()).f32(0).s},
      {"trailing byte", good + "x"},
      {"nested too deep", deep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VOKRep* rep = Read(c.bytes);
    // EXPECT, not ASSERT: the remaining cases still run, and a representation returned against
    // expectation is destroyed below.
    EXPECT_EQ(rep, nullptr);
    if (rep) rep->Destroy();
  }
  EXPECT_EQ(PLMBasicFileUtilities::readNavRepFromFile((_temp / "missing.vxr").c_str()), nullptr);
  // The temporary directory itself: a path that exists but is no regular file.
  EXPECT_EQ(PLMBasicFileUtilities::readNavRepFromFile(_temp.path().c_str()), nullptr);
  EXPECT_EQ(PLMBasicFileUtilities::readNavRepFromFile(""), nullptr);
  // A pipe nobody writes into, and a device, are refused without waiting.
  luutest::NamedPipe pipe(_temp);
  // On POSIX a plain open for reading blocks until a writer comes, so a reader that waited would
  // hang this test instead of failing it.
  ASSERT_TRUE(pipe.ok());
  EXPECT_EQ(PLMBasicFileUtilities::readNavRepFromFile(pipe.path().c_str()), nullptr);
  EXPECT_EQ(PLMBasicFileUtilities::readNavRepFromFile(luutest::NullDevice().c_str()), nullptr);
}

TEST_F(RepFileTest, RepresentationsCountAsLiveHostObjectsUntilDestroyed) {
  // Compared with a starting count, not zero, so objects alive before the test do not matter.
  const long before = VOKStandalone::LiveObjectCount();
  VOKRep* bag = Read(Bytes().header().u8(2).u32(2).triangle().triangle().s);
  ASSERT_NE(bag, nullptr);
  // The bag and its two triangles count one each. Destroying the bag alone brings the count back,
  // so children must not be destroyed separately.
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), before + 3);
  bag->Destroy();
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), before);
  // One vertex allows only index 0, so the 1 is refused. Create checks this itself, without the
  // file reader.
  EXPECT_EQ(VOK3DRep::Create({0, 0, 0}, {0, 0, 1}), nullptr) << "index beyond the vertices";
  EXPECT_EQ(VOK3DRep::Create({0, 0}, {}), nullptr) << "coordinates not in threes";
}

}  // namespace
