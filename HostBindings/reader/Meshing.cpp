// The triangulation of an exact shape, one mesh per solid.
#include <BRepMesh_Context.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <algorithm>
#include <utility>
#include <vector>

#include "Geometry.h"

namespace standalone_host {
namespace geometry {

void MeshShape(const TopoDS_Shape& shape, double diagonal, std::vector<DerivedMesh>& meshes) {
  const double deflection = std::max(diagonal * 1e-3, 1e-6);
  // Faces are meshed in parallel (the part reader is a process of its own), each with the
  // Delabella 2D triangulation: on a face bounded by thousands of hole edges it is several
  // times faster than the default one, for the same nodes.
  IMeshTools_Parameters parameters;
  parameters.Deflection = deflection;
  parameters.Angle = 0.5;
  parameters.Relative = Standard_False;
  parameters.InParallel = Standard_True;
  BRepMesh_IncrementalMesh mesher;
  mesher.SetShape(shape);
  mesher.ChangeParameters() = parameters;
  mesher.Perform(new BRepMesh_Context(IMeshTools_MeshAlgoType_Delabella));
  std::vector<TopoDS_Shape> pieces;
  for (TopExp_Explorer solids(shape, TopAbs_SOLID); solids.More(); solids.Next()) pieces.push_back(solids.Current());
  if (pieces.empty()) pieces.push_back(shape);
  for (const TopoDS_Shape& piece : pieces) {
    DerivedMesh mesh;
    for (TopExp_Explorer faces(piece, TopAbs_FACE); faces.More(); faces.Next()) {
      const TopoDS_Face& face = TopoDS::Face(faces.Current());
      TopLoc_Location location;
      Handle(Poly_Triangulation) triangulation = BRep_Tool::Triangulation(face, location);
      if (triangulation.IsNull()) continue;
      const gp_Trsf transformation = location.Transformation();
      const uint32_t base = static_cast<uint32_t>(mesh.coordinates.size() / 3);
      for (Standard_Integer i = 1; i <= triangulation->NbNodes(); ++i) {
        gp_Pnt p = triangulation->Node(i).Transformed(transformation);
        mesh.coordinates.push_back(static_cast<float>(p.X()));
        mesh.coordinates.push_back(static_cast<float>(p.Y()));
        mesh.coordinates.push_back(static_cast<float>(p.Z()));
      }
      const bool reversed = face.Orientation() == TopAbs_REVERSED;
      for (Standard_Integer t = 1; t <= triangulation->NbTriangles(); ++t) {
        Standard_Integer n1, n2, n3;
        triangulation->Triangle(t).Get(n1, n2, n3);
        if (reversed) std::swap(n2, n3);
        mesh.indices.push_back(base + static_cast<uint32_t>(n1 - 1));
        mesh.indices.push_back(base + static_cast<uint32_t>(n2 - 1));
        mesh.indices.push_back(base + static_cast<uint32_t>(n3 - 1));
      }
    }
    if (!mesh.indices.empty()) meshes.push_back(std::move(mesh));
  }
}

}  // namespace geometry
}  // namespace standalone_host
