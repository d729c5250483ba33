// The triangulation of an exact shape, one mesh per solid.
#include <BRepMesh_Context.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <IMeshData_Edge.hxx>
#include <IMeshData_Face.hxx>
#include <IMeshData_Model.hxx>
#include <IMeshData_PCurve.hxx>
#include <IMeshData_Wire.hxx>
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
#include "MeshHealing.h"

namespace standalone_host {
namespace geometry {

namespace {

// The mesher's model with its faces in another order (its edges as they are): the faces are
// meshed each on its own, so the order changes no face's triangulation.
class ReorderedModel : public IMeshData_Model {
 public:
  ReorderedModel(const Handle(IMeshData_Model) & model, std::vector<Standard_Integer> order)
      : IMeshData_Model(model->GetShape()), _model(model), _order(std::move(order)) {}
  Standard_Real GetMaxSize() const override { return _model->GetMaxSize(); }
  Standard_Integer FacesNb() const override { return static_cast<Standard_Integer>(_order.size()); }
  const IMeshData::IFaceHandle& AddFace(const TopoDS_Face& face) override { return _model->AddFace(face); }
  const IMeshData::IFaceHandle& GetFace(const Standard_Integer index) const override {
    return _model->GetFace(_order[static_cast<size_t>(index)]);
  }
  Standard_Integer EdgesNb() const override { return _model->EdgesNb(); }
  const IMeshData::IEdgeHandle& AddEdge(const TopoDS_Edge& edge) override { return _model->AddEdge(edge); }
  const IMeshData::IEdgeHandle& GetEdge(const Standard_Integer index) const override { return _model->GetEdge(index); }

 private:
  Handle(IMeshData_Model) _model;
  std::vector<Standard_Integer> _order;
};

// The faces of `model`, those with the most points on their wires first: a face bounded by
// thousands of holes takes longer than all others together, and meshed last, as it comes in the
// shape, it would be meshed alone at the end.
std::vector<Standard_Integer> LongestFirst(const Handle(IMeshData_Model) & model) {
  std::vector<std::pair<Standard_Integer, Standard_Integer>> points;  // (points, face)
  for (Standard_Integer f = 0; f < model->FacesNb(); ++f) {
    const IMeshData::IFaceHandle& face = model->GetFace(f);
    Standard_Integer count = 0;
    for (Standard_Integer w = 0; w < face->WiresNb(); ++w) {
      const IMeshData::IWireHandle& wire = face->GetWire(w);
      for (Standard_Integer e = 0; e < wire->EdgesNb(); ++e)
        count += wire->GetEdge(e)->GetPCurve(face.get(), wire->GetEdgeOrientation(e))->ParametersNb();
    }
    points.emplace_back(count, f);
  }
  std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Standard_Integer> order;
  for (const auto& p : points) order.push_back(p.second);
  return order;
}

// The mesher's steps but the last, reading the shape alone (the discrete model they build is the
// mesher's own; each face's triangulation goes into the face as it is made, which no measure
// reads); the last, which stores the edges' polygons and the faces' deflections into the shape,
// is held until Store. Its healing step screens each face for crossing wires first
// (MeshHealing.h), and its faces are meshed longest first.
class HeldContext : public BRepMesh_Context {
 public:
  HeldContext() : BRepMesh_Context(IMeshTools_MeshAlgoType_Delabella) { SetModelHealer(MakeModelHealer()); }
  Standard_Boolean DiscretizeFaces(const Message_ProgressRange& range) override {
    if (GetModel().IsNull() || GetFaceDiscret().IsNull()) return Standard_False;
    Handle(IMeshData_Model) reordered = new ReorderedModel(GetModel(), LongestFirst(GetModel()));
    return GetFaceDiscret()->Perform(reordered, GetParameters(), range);
  }
  Standard_Boolean PostProcessModel() override {
    _meshed = true;
    return Standard_True;
  }
  // Stores the triangulation, when the mesher came that far.
  void Store() {
    if (_meshed) BRepMesh_Context::PostProcessModel();
  }

 private:
  bool _meshed = false;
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
  std::vector<TopoDS_Shape> solids;
  for (TopExp_Explorer explorer(shape, TopAbs_SOLID); explorer.More(); explorer.Next())
    solids.push_back(explorer.Current());
  std::vector<TopoDS_Shape> apart;
  if (MeshableApart(shape, solids)) {
    // The solids with the most faces first, so that the largest is not meshed alone at the end.
    std::vector<std::pair<int, size_t>> faces;  // (faces, solid)
    for (size_t i = 0; i < solids.size(); ++i) {
      int count = 0;
      for (TopExp_Explorer explorer(solids[i], TopAbs_FACE); explorer.More(); explorer.Next()) ++count;
      faces.emplace_back(count, i);
    }
    std::stable_sort(faces.begin(), faces.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& solid : faces) apart.push_back(solids[solid.second]);
  } else {
    apart.push_back(shape);
  }
  // The contexts, which hold the mesher's discrete models, are never freed: the part reader exits
  // once it has answered, and taking the models apart would only delay the answer.
  std::vector<HeldContext*> contexts(apart.size());
  InParallel(static_cast<int>(apart.size()), [&](int i) {
    HeldContext* context = new HeldContext;
    new Handle(IMeshTools_Context)(context);
    contexts[static_cast<size_t>(i)] = context;
    BRepMesh_IncrementalMesh mesher;
    mesher.SetShape(apart[static_cast<size_t>(i)]);
    mesher.ChangeParameters() = parameters;
    mesher.Perform(context);
  });
  // Stored into the shape once the measures no longer read it; the pieces share nothing.
  hold();
  InParallel(static_cast<int>(contexts.size()), [&](int i) { contexts[static_cast<size_t>(i)]->Store(); });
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
