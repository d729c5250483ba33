// The view descriptor of a part: images of its triangles from 13 directions of
// its principal frame, with its proportions taken out (each axis scaled to the
// part's reach along it), each described by features that do not change when the
// image turns or is mirrored. Computed by the part reader from its mesh (plain
// C++ on the triangles, no part kernel), carried to the host in the reader's
// answer and the derived representation, and put in the signature query.
#ifndef ViewDescriptor_h
#define ViewDescriptor_h

#include <cstddef>
#include <cstdint>
#include <vector>

namespace part_views {

/** The directions, in their order: the three principal axes (largest spread first), the six
 * diagonals of their planes, (1,1,0) (1,-1,0) (1,0,1) (1,0,-1) (0,1,1) (0,1,-1), and the four
 * diagonals of their octants, (1,1,1) (1,1,-1) (1,-1,1) (-1,1,1). */
constexpr int kDirections = 13;
/** Per direction: 36 Zernike magnitudes (orders 0 to 10) of the silhouette, 8 Fourier magnitudes
 * of its outline, 36 Zernike magnitudes of the depth image seen from the direction's side and 36
 * of the one seen from the other side; each a byte (the square root of the value over its cap). */
constexpr int kZernikeOrder = 10;
constexpr int kZernike = 36;  // the (n, m) with m <= n <= 10, n - m even
constexpr int kFourier = 8;
constexpr int kFeaturesPerView = 3 * kZernike + kFourier;
/** Pixels across each image, over the sphere about the centre that holds the part (once each
 * axis is scaled to the part's reach along it). */
constexpr int kResolution = 64;
/** 2: the views see the part with its proportions taken out (version 1 saw them as they are). */
constexpr uint32_t kVersion = 2;

struct PartViews {
  bool present = false;
  uint8_t features[kDirections * kFeaturesPerView] = {};
  double extents[3] = {0, 0, 0};  // of the triangles along each principal axis (as they are, not scaled)
  double sections[3][2] = {};     // extents of the central section normal to each axis, in the other two
};

/** One triangulated solid: x, y, z per vertex, three vertex indices per triangle. */
struct ViewMesh {
  const std::vector<float>* coordinates;
  const std::vector<uint32_t>* indices;
};

/** The descriptor of the triangles of `meshes`; `views.present` stays false when they enclose no
 * area. Never throws (a refused allocation leaves no descriptor). */
void ComputePartViews(const std::vector<ViewMesh>& meshes, PartViews& views);

}  // namespace part_views

#endif
