// The mesher's healing step, with a cheap screen ahead of its check for crossing wires.
#ifndef MeshHealing_h
#define MeshHealing_h

#include <IMeshData_Types.hxx>
#include <IMeshTools_ModelAlgo.hxx>

namespace standalone_host {
namespace geometry {

/** The healing step of Open CASCADE's mesher (BRepMesh_ModelHealer), the same in every effect:
 * each face's discretised wires are joined end to end, then checked for segments that cross
 * and, where some do, their edges refined (at most five rounds) or the face given up. The
 * part kernel's check compares every wire with every other one, which on a face with thousands
 * of holes costs more than the face's meshing; here each face's segments are screened first on
 * a grid, and the part kernel's check runs only on a face where two of them cross. */
Handle(IMeshTools_ModelAlgo) MakeModelHealer();

/** Whether two segments of the face's discretised wires (pcurves) may cross, as the part
 * kernel's check of the face counts a crossing: true whenever that check could find one, false
 * only when no two segments (of one wire or two) cross. */
bool WiresMayCross(const IMeshData::IFaceHandle& face);

}  // namespace geometry
}  // namespace standalone_host

#endif
