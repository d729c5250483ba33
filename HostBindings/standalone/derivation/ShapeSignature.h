// The shape signature behind the signature component.
#ifndef ShapeSignature_h
#define ShapeSignature_h

#include <string>

class VOKRep;

namespace standalone_host {

/** The JSON query of the triangles of `rep` (a 3D representation or a bag of them); false when
 * it holds no surface to sign. */
bool ComputeShapeSignature(const VOKRep& rep, std::string& json);

}  // namespace standalone_host

#endif
