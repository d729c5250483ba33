// The section boxes of a part: the 2D box of its cut by the plane through its box centre normal
// to each axis, exact on a shape (a Boolean section of the faces near the plane), from the
// triangles on a mesh.
#include <BRepAlgoAPI_Section.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRep_Builder.hxx>
#include <Bnd_Box.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS_Compound.hxx>
#include <algorithm>
#include <gp_Pln.hxx>
#include <vector>

#include "Geometry.h"

#ifdef _WIN32
// The platform's header, which the part kernel's include, defines these as empty words.
#undef near
#undef far
#endif

namespace standalone_host {
namespace geometry {

namespace {

const int kSectionAxes[3][2] = {{1, 2}, {0, 2}, {0, 1}};  // (u, v) of the section normal to x, y, z

// The box of the triangles' cut by the plane normal to `axis` at `level`.
bool MeshSection(const std::vector<DerivedMesh>& meshes, int axis, double level, double box[4]) {
  const int u = kSectionAxes[axis][0], v = kSectionAxes[axis][1];
  bool any = false;
  auto add = [&](const Vec& p) {
    if (!any) {
      box[0] = box[2] = p[u];
      box[1] = box[3] = p[v];
      any = true;
      return;
    }
    box[0] = std::min(box[0], p[u]);
    box[1] = std::min(box[1], p[v]);
    box[2] = std::max(box[2], p[u]);
    box[3] = std::max(box[3], p[v]);
  };
  for (const DerivedMesh& mesh : meshes) {
    auto vertex = [&](uint32_t i) {
      return Vec{mesh.coordinates[3 * i], mesh.coordinates[3 * i + 1], mesh.coordinates[3 * i + 2]};
    };
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
      Vec p[3] = {vertex(mesh.indices[t]), vertex(mesh.indices[t + 1]), vertex(mesh.indices[t + 2])};
      double d[3] = {p[0][axis] - level, p[1][axis] - level, p[2][axis] - level};
      for (int e = 0; e < 3; ++e) {
        int f = (e + 1) % 3;
        if (d[e] == 0) add(p[e]);
        if ((d[e] < 0 && d[f] > 0) || (d[e] > 0 && d[f] < 0)) {
          double s = d[e] / (d[e] - d[f]);
          add(Add(p[e], Scale(Sub(p[f], p[e]), s)));
        }
      }
    }
  }
  return any;
}

// The faces a plane may meet: those whose box, enlarged by their tolerances (BRepBndLib::Add),
// it crosses. The section of the others is empty, yet intersecting them with the plane would cost
// as much as the rest. A shape with edges or vertices outside its faces is cut whole.
class FacesNear {
 public:
  explicit FacesNear(const TopoDS_Shape& shape) : _shape(shape) {
    _whole = TopExp_Explorer(shape, TopAbs_EDGE, TopAbs_FACE).More() ||
             TopExp_Explorer(shape, TopAbs_VERTEX, TopAbs_EDGE).More();
    TopExp::MapShapes(shape, TopAbs_FACE, _faces);
    _boxes.resize(static_cast<size_t>(_faces.Extent()));
    for (int i = 1; i <= _faces.Extent(); ++i)
      BRepBndLib::Add(_faces(i), _boxes[static_cast<size_t>(i - 1)], Standard_False);
  }
  // The faces that any of `planes` may meet.
  TopoDS_Shape Of(const std::vector<gp_Pln>& planes) const {
    if (_whole) return _shape;
    BRep_Builder builder;
    TopoDS_Compound near;
    builder.MakeCompound(near);
    for (int i = 1; i <= _faces.Extent(); ++i)
      for (const gp_Pln& plane : planes)
        if (!_boxes[static_cast<size_t>(i - 1)].IsOut(plane)) {
          builder.Add(near, _faces(i));
          break;
        }
    return near;
  }

 private:
  TopoDS_Shape _shape;
  bool _whole;
  TopTools_IndexedMapOfShape _faces;
  std::vector<Bnd_Box> _boxes;
};

// The plane normal to `axis` at `level`.
gp_Pln SectionPlane(int axis, double level) {
  gp_Pnt origin(0, 0, 0);
  gp_Dir normal(axis == 0 ? 1 : 0, axis == 1 ? 1 : 0, axis == 2 ? 1 : 0);
  origin.SetCoord(axis + 1, level);
  return gp_Pln(origin, normal);
}

bool ShapeSection(const FacesNear& near, int axis, double level, double box[4]) {
  const gp_Pln plane = SectionPlane(axis, level);
  BRepAlgoAPI_Section section(near.Of({plane}), plane, Standard_False);
  section.ComputePCurveOn1(Standard_False);
  section.Approximation(Standard_False);
  section.SetRunParallel(Standard_True);
  section.Build();
  if (!section.IsDone() || section.Shape().IsNull()) return false;
  Bnd_Box bounds;
  BRepBndLib::AddOptimal(section.Shape(), bounds, Standard_False, Standard_False);
  if (bounds.IsVoid()) return false;
  double lo[3], hi[3];
  bounds.Get(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
  const int u = kSectionAxes[axis][0], v = kSectionAxes[axis][1];
  box[0] = lo[u];
  box[1] = lo[v];
  box[2] = hi[u];
  box[3] = hi[v];
  return true;
}

}  // namespace

void ShapeSections(const TopoDS_Shape& shape, const double low[3], const double size[3], bool hasSection[3],
                   double section[3][4]) {
  std::vector<gp_Pln> planes;
  for (int axis = 0; axis < 3; ++axis) planes.push_back(SectionPlane(axis, low[axis] + size[axis] / 2));
  const TopoDS_Shape cut = BRepBuilderAPI_Copy(FacesNear(shape).Of(planes), Standard_False, Standard_False).Shape();
  const FacesNear near(cut);
  for (int axis = 0; axis < 3; ++axis)
    hasSection[axis] = ShapeSection(near, axis, low[axis] + size[axis] / 2, section[axis]);
}

void SectionsFromMesh(DerivedPart& part) {
  for (int axis = 0; axis < 3; ++axis) {
    if (part.hasSection[axis]) continue;
    double level = part.boxOrigin[axis] + part.boxSize[axis] / 2;
    part.hasSection[axis] = MeshSection(part.meshes, axis, level, part.section[axis]);
  }
}

}  // namespace geometry
}  // namespace standalone_host
