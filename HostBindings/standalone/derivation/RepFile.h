// The derived representation file ("rep.vxr"): a versioned little-endian binary
// form of a representation tree.
//
//   header   "VXR\0" (4 bytes), version (u32, 1)
//   node     kind (u8): 0 an empty representation, 1 a 3D representation, 2 a bag
//     kind 1 vertex count (u32), triangle count (u32),
//            3 x f32 per vertex, 3 x u32 vertex indices per triangle
//     kind 2 child count (u32), then that many nodes
//   the file ends right after the root node.
#ifndef RepFile_h
#define RepFile_h

#include <cstddef>
#include <string>

class VOKRep;

namespace standalone_host {

/** The file form of `rep`; false when it cannot be made (allocation). */
bool EncodeRep(const VOKRep& rep, std::string& bytes);
/** The representation held by `size` bytes, or null when they are not a well-formed file. */
VOKRep* DecodeRep(const unsigned char* bytes, size_t size);

}  // namespace standalone_host

#endif
