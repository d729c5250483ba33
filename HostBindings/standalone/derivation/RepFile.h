// The derived representation file ("rep.vxr"): a versioned little-endian binary
// form of a representation tree.
//
//   header   "VXR\0" (4 bytes), version (u32, 1)
//   node     kind (u8): 0 an empty representation, 1 a 3D representation, 2 a bag
//     kind 1 vertex count (u32), triangle count (u32),
//            3 x f32 per vertex, 3 x u32 vertex indices per triangle
//     kind 2 child count (u32), then that many nodes
//   version 1 ends right after the root node; version 2 (a representation that carries the
//   part's view descriptor) follows it with one block, and ends there:
//     "VIEW", block version (u32: the descriptor's version, 2), directions (u32, 13), features
//     per view (u32, 116), the features (bytes), extents (3 f32), sections (6 f32)
//   a block of the first descriptor (block version 1, the same layout) is read past: the
//   representation then carries no descriptor.
#ifndef RepFile_h
#define RepFile_h

#include <cstddef>
#include <string>

#include "ViewDescriptor.h"

class VOKRep;

namespace standalone_host {

/** The file form of `rep` (with the view descriptor it carries, if any); false when it cannot be
 * made (allocation). */
bool EncodeRep(const VOKRep& rep, std::string& bytes);
/** The same with `views` as the descriptor (none when it is not present). */
bool EncodeRep(const VOKRep& rep, const part_views::PartViews& views, std::string& bytes);
/** The view descriptor that a representation read from a file carries, or null. */
const part_views::PartViews* RepViews(const VOKRep& rep);
/** The representation held by `size` bytes, or null when they are not a well-formed file. */
VOKRep* DecodeRep(const unsigned char* bytes, size_t size);

}  // namespace standalone_host

#endif
