// A derived part as the part reader gives it to the host: its light geometry (box, principal
// axes, section boxes, holes), its triangulation, and the result codes of a derivation. The
// reader derives it (reader/PartGeometry.h), the wire format carries it (PartWire.h).
#ifndef DerivedPart_h
#define DerivedPart_h

#include <cstdint>
#include <string>
#include <vector>

#include "ViewDescriptor.h"

namespace standalone_host {

struct DerivedHole {
  double position[3];   // centre of the entry
  double direction[3];  // unit axis, into the material
  double diameter;
  double depth;  // along the axis
};

struct DerivedMesh {
  std::vector<float> coordinates;  // x, y, z per vertex
  std::vector<uint32_t> indices;   // three per triangle
};

struct DerivedPart {
  std::string format;  // "STEP" or "STL"
  double boxOrigin[3] = {0, 0, 0};
  double boxSize[3] = {0, 0, 0};
  double orientation[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  bool hasSection[3] = {false, false, false};
  double section[3][4] = {};  // umin, vmin, umax, vmax, as the light-specs record reads them
  bool holesKnown = false;    // a mesh has no features: no holes can be known
  std::vector<DerivedHole> holes;
  std::vector<DerivedMesh> meshes;  // one per solid (one for a mesh file)
  part_views::PartViews views;      // the view descriptor of the meshes (the reader's, not DerivePart's)
  std::string failure;              // when derivation fails: one line naming the cause
  std::string preview;              // binary glTF of the part, when asked for (DeriveOptions); empty otherwise
};

/** What a derivation makes besides the light geometry, only when asked: a plain derivation never
 * pays for it. */
struct DeriveOptions {
  bool preview = false;  // binary glTF of the part's mesh, with its colours where the file has them
};

enum DeriveResult {
  kDeriveOk = 0,
  kDeriveUnreadable = 2,  // not a part file this host reads
  kDeriveNoGeometry = 3   // read, but nothing to derive (no surface, no triangles)
};

}  // namespace standalone_host

#endif
