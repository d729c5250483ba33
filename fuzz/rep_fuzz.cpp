// The derived representation reader: any file either gives no representation or one that,
// written out again in the file form, is exactly the file read (the form has one writing
// per tree). Every representation is destroyed and the live-object count returns.
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "PLMBasicFileUtilities.h"
#include "StandaloneHost.h"
#include "VOKRep.h"
#include "VOKUnicodeString.h"

namespace {

using luufuzz::Check;

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The file form, written from the public accessors of the representation classes.
void Write(const VOKRep& rep, std::string& out, int depth) {
  Check(depth <= 64, "a representation nests deeper than any file allows");
  if (rep.IsAKindOf("VOK3DBagRep")) {
    Check(std::strcmp(rep.IsA(), "VOK3DBagRep") == 0, "a bag names another class");
    const VOK3DBagRep& bag = static_cast<const VOK3DBagRep&>(rep);
    out.push_back(2);
    PutU32(out, static_cast<uint32_t>(bag.GetChildCount()));
    for (size_t i = 0; i < bag.GetChildCount(); ++i) {
      Check(bag.GetChild(i) != nullptr, "a bag holds a null child");
      Write(*bag.GetChild(i), out, depth + 1);
    }
  } else if (rep.IsAKindOf("VOK3DRep")) {
    const VOK3DRep& mesh = static_cast<const VOK3DRep&>(rep);
    Check(mesh.GetCoordinates().size() == 3 * mesh.GetVertexCount(), "vertex coordinates not in threes");
    Check(mesh.GetIndices().size() == 3 * mesh.GetTriangleCount(), "triangle indices not in threes");
    out.push_back(1);
    PutU32(out, static_cast<uint32_t>(mesh.GetVertexCount()));
    PutU32(out, static_cast<uint32_t>(mesh.GetTriangleCount()));
    for (float f : mesh.GetCoordinates()) {
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      PutU32(out, bits);
    }
    for (uint32_t index : mesh.GetIndices()) {
      Check(index < mesh.GetVertexCount(), "a triangle names a vertex that does not exist");
      PutU32(out, index);
    }
  } else {
    Check(rep.IsAKindOf("VOKRep") == 1 && std::strcmp(rep.IsA(), "VOKRep") == 0, "an unknown representation");
    out.push_back(0);
  }
}

const std::string& InputPath() {
  static const std::string path = luufuzz::PrivateDirectory() + "/rep.vxr";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const long live = VOKStandalone::LiveObjectCount();
  luufuzz::WriteBytes(InputPath(), data, size);
  VOKRep* rep = PLMBasicFileUtilities::readNavRepFromFile(VOKUnicodeString(InputPath().c_str()));
  if (rep) {
    // A file of version 2 is the tree of version 1 followed by the view descriptor's block: "VIEW",
    // three counts, 13 x 116 feature bytes and nine numbers.
    const bool viewed = size >= 8 && data[4] == 2;
    const size_t block = viewed ? 4 + 3 * 4 + 13 * 116 + 9 * 4 : 0;
    std::string written("VXR\0", 4);
    PutU32(written, viewed ? 2 : 1);
    Write(*rep, written, 0);
    rep->Destroy();
    Check(written.size() + block == size && std::memcmp(written.data(), data, written.size()) == 0 &&
              (!viewed || std::memcmp(data + written.size(), "VIEW", 4) == 0),
          "the representation read is not the one the file holds");
  }
  Check(VOKStandalone::LiveObjectCount() == live, "the reading left live objects behind");
  return 0;
}
