// The triangulation of an exact shape, one mesh per solid.
#include <BRepMesh_Context.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_TShape.hxx>
#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Geometry.h"

namespace standalone_host {
namespace geometry {

namespace {

// The mesher's steps, all but the last reading the shape alone (the discrete model they build is
// the mesher's own); the last stores the triangulation into the shape, after `hold`.
class HeldContext : public BRepMesh_Context {
 public:
  explicit HeldContext(const std::function<void()>& hold)
      : BRepMesh_Context(IMeshTools_MeshAlgoType_Delabella), _hold(hold) {}
  Standard_Boolean PostProcessModel() override {
    _hold();
    return BRepMesh_Context::PostProcessModel();
  }

 private:
  std::function<void()> _hold;
};

// Whether each solid of `solids` may be meshed on its own, as its part of the whole shape would
// be: every face of `shape` in a solid, no edge outside faces, and no face, edge or vertex (even
// placed elsewhere) in two solids. The mesh of a face depends on the face and its edges alone.
bool MeshableApart(const TopoDS_Shape& shape, const std::vector<TopoDS_Shape>& solids) {
  if (solids.size() < 2) return false;
  if (TopExp_Explorer(shape, TopAbs_FACE, TopAbs_SOLID).More() ||
      TopExp_Explorer(shape, TopAbs_EDGE, TopAbs_FACE).More())
    return false;
  std::unordered_map<const TopoDS_TShape*, size_t> owner;
  for (size_t i = 0; i < solids.size(); ++i)
    for (TopAbs_ShapeEnum kind : {TopAbs_FACE, TopAbs_EDGE, TopAbs_VERTEX})
      for (TopExp_Explorer explorer(solids[i], kind); explorer.More(); explorer.Next()) {
        const auto placed = owner.emplace(explorer.Current().TShape().get(), i);
        if (placed.first->second != i) return false;
      }
  return true;
}

}  // namespace

void MeshShape(const TopoDS_Shape& shape, double diagonal, const std::function<void()>& hold,
               std::vector<DerivedMesh>& meshes) {
  const double deflection = std::max(diagonal * 1e-3, 1e-6);
  // Faces are meshed in parallel (the part reader is a process of its own), each with the
  // Delabella 2D triangulation: on a face bounded by thousands of hole edges it is several
  // times faster than the default one, for the same nodes. Solids that share nothing are meshed
  // apart, in parallel too: the mesher's own steps over the whole shape are then shared out.
  IMeshTools_Parameters parameters;
  parameters.Deflection = deflection;
  parameters.Angle = 0.5;
  parameters.Relative = Standard_False;
  parameters.InParallel = Standard_True;
  auto mesh = [&](const TopoDS_Shape& piece) {
    BRepMesh_IncrementalMesh mesher;
    mesher.SetShape(piece);
    mesher.ChangeParameters() = parameters;
    // The context, which holds the mesher's discrete model, is never freed: the part reader exits
    // once it has answered, and taking the model apart would only delay the answer.
    const Handle(IMeshTools_Context)& context = *new Handle(IMeshTools_Context)(new HeldContext(hold));
    mesher.Perform(context);
  };
  std::vector<TopoDS_Shape> solids;
  for (TopExp_Explorer explorer(shape, TopAbs_SOLID); explorer.More(); explorer.Next())
    solids.push_back(explorer.Current());
  if (MeshableApart(shape, solids)) {
    InParallel(static_cast<int>(solids.size()), [&](int i) { mesh(solids[static_cast<size_t>(i)]); });
  } else {
    mesh(shape);
  }
  hold();  // when the mesher stopped short of storing anything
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
