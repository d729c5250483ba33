#include "PartGeometry.h"

#include "PartPreview.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_Section.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepClass3d_SolidClassifier.hxx>
#include <BRepGProp.hxx>
#include <BRepLProp_SLProps.hxx>
#include <BRepMesh_Context.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <Geom2d_Curve.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <OSD_Parallel.hxx>
#include <OSD_Path.hxx>
#include <Poly_Triangulation.hxx>
#include <RWStl.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TColStd_SequenceOfAsciiString.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ListIteratorOfListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Iterator.hxx>
#include <TopoDS_Shape.hxx>
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#ifdef _WIN32
#include <filesystem>
#endif
#include <fstream>
#include <functional>
#include <gp_Cylinder.hxx>
#include <gp_Pln.hxx>
#include <gp_Pnt2d.hxx>
#include <gp_Vec2d.hxx>
#include <iterator>
#include <math_Jacobi.hxx>
#include <math_Matrix.hxx>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#ifdef _WIN32
// The platform's header, which the part kernel's include, defines these as empty words.
#undef near
#undef far
#endif

namespace vok_standalone {

namespace {

typedef std::array<double, 3> Vec;

// A part file's name as the streams take it. Names are UTF-8: on Windows the narrow name would be
// read in the ANSI code page, so the streams take it in the platform's own wide form there.
#ifdef _WIN32
std::filesystem::path FileName(const std::string& path) { return std::filesystem::u8path(path); }
#else
const std::string& FileName(const std::string& path) { return path; }
#endif

Vec Add(const Vec& a, const Vec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec Sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec Scale(const Vec& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec Cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Norm(const Vec& a) { return std::sqrt(Dot(a, a)); }
Vec Unit(const Vec& a) {
  double n = Norm(a);
  return n > 0 ? Scale(a, 1 / n) : a;
}
Vec FromPnt(const gp_Pnt& p) { return {p.X(), p.Y(), p.Z()}; }
Vec FromDir(const gp_Dir& d) { return {d.X(), d.Y(), d.Z()}; }
Vec FromVec(const gp_Vec& v) { return {v.X(), v.Y(), v.Z()}; }

// An axis's sign is arbitrary: make its largest component positive so the same part
// always gives the same orientation.
Vec CanonicalSign(const Vec& v) {
  int largest = 0;
  for (int k = 1; k < 3; ++k)
    if (std::fabs(v[k]) > std::fabs(v[largest]) + 1e-12) largest = k;
  return v[largest] < 0 ? Scale(v, -1) : v;
}

// A unit vector normal to `axis`, taken from the first world axis that is far from it.
Vec NormalTo(const Vec& axis) {
  for (int k = 0; k < 3; ++k) {
    Vec e{0, 0, 0};
    e[k] = 1;
    Vec projected = Sub(e, Scale(axis, Dot(e, axis)));
    if (Norm(projected) > 0.5) return Unit(projected);
  }
  return {1, 0, 0};
}

// Principal axes of an inertia tensor (about the centre) as the rows of a rotation, from the
// smallest moment (the part's longest direction) to the largest; the translation puts the
// centre at the origin. Equal moments leave axes free: they are then chosen from the world axes.
void PrincipalOrientation(const double inertia[3][3], const Vec& centre, double out[12]) {
  math_Matrix m(1, 3, 1, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m(i + 1, j + 1) = inertia[i][j];
  math_Jacobi jacobi(m);
  std::array<Vec, 3> rows{Vec{1, 0, 0}, Vec{0, 1, 0}, Vec{0, 0, 1}};
  if (jacobi.IsDone()) {
    std::array<std::pair<double, Vec>, 3> pairs;
    for (int j = 0; j < 3; ++j) {
      math_Vector v(1, 3);
      jacobi.Vector(j + 1, v);
      pairs[j] = {jacobi.Value(j + 1), Unit(Vec{v(1), v(2), v(3)})};
    }
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    double scale = std::max({std::fabs(pairs[0].first), std::fabs(pairs[1].first), std::fabs(pairs[2].first)});
    double tolerance = 1e-9 * (scale > 0 ? scale : 1);
    bool low = std::fabs(pairs[0].first - pairs[1].first) <= tolerance;
    bool high = std::fabs(pairs[1].first - pairs[2].first) <= tolerance;
    if (low && high) {
      // every direction is principal: keep the world axes
    } else if (low) {
      Vec a = CanonicalSign(pairs[2].second);
      Vec b = NormalTo(a);
      rows = {b, Cross(a, b), a};
    } else if (high) {
      Vec a = CanonicalSign(pairs[0].second);
      Vec b = NormalTo(a);
      rows = {a, b, Cross(a, b)};
    } else {
      rows = {CanonicalSign(pairs[0].second), CanonicalSign(pairs[1].second), Vec{}};
      rows[1] = Unit(Sub(rows[1], Scale(rows[0], Dot(rows[1], rows[0]))));
    }
    rows[2] = Cross(rows[0], rows[1]);  // right-handed
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out[3 * i + j] = rows[i][j];
    out[9 + i] = -Dot(rows[i], centre);
  }
}

// ---- meshes ----

struct MeshMoments {
  double mass = 0;           // volume (or area)
  Vec first{0, 0, 0};        // integral of r
  double second[3][3] = {};  // integral of r r^T
};

// Mass properties of a closed triangulated surface from the signed tetrahedra it spans with
// `origin`; an open surface (no volume) falls back to the surface's own moments.
void MeshInertia(const std::vector<DerivedMesh>& meshes, const Vec& origin, double inertia[3][3], Vec& centre) {
  MeshMoments volume, surface;
  for (const DerivedMesh& mesh : meshes) {
    auto vertex = [&](uint32_t i) {
      return Sub(Vec{mesh.coordinates[3 * i], mesh.coordinates[3 * i + 1], mesh.coordinates[3 * i + 2]}, origin);
    };
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
      Vec a = vertex(mesh.indices[t]), b = vertex(mesh.indices[t + 1]), c = vertex(mesh.indices[t + 2]);
      Vec s = Add(Add(a, b), c);
      double det = Dot(a, Cross(b, c));
      double area = Norm(Cross(Sub(b, a), Sub(c, a))) / 2;
      volume.mass += det / 6;
      surface.mass += area;
      volume.first = Add(volume.first, Scale(s, det / 24));
      surface.first = Add(surface.first, Scale(s, area / 3));
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          double q = a[i] * a[j] + b[i] * b[j] + c[i] * c[j] + s[i] * s[j];
          volume.second[i][j] += det / 120 * q;
          surface.second[i][j] += area / 12 * q;
        }
    }
  }
  MeshMoments m = volume;
  if (m.mass < 0) {  // triangles wound inwards: the same solid
    m.mass = -m.mass;
    m.first = Scale(m.first, -1);
    for (auto& row : m.second)
      for (double& v : row) v = -v;
  }
  if (!(m.mass > 1e-12 * std::max(surface.mass, 1e-300) * std::sqrt(std::max(surface.mass, 0.0)))) m = surface;
  if (!(m.mass > 0)) {
    centre = origin;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) inertia[i][j] = 0;
    return;
  }
  Vec c = Scale(m.first, 1 / m.mass);
  double cov[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) cov[i][j] = m.second[i][j] - m.mass * c[i] * c[j];
  double trace = cov[0][0] + cov[1][1] + cov[2][2];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inertia[i][j] = (i == j ? trace : 0) - cov[i][j];
  centre = Add(c, origin);
}

void MeshBox(const std::vector<DerivedMesh>& meshes, Vec& low, Vec& high) {
  low = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
  high = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (const DerivedMesh& mesh : meshes)
    for (size_t i = 0; i + 2 < mesh.coordinates.size(); i += 3)
      for (int k = 0; k < 3; ++k) {
        low[k] = std::min(low[k], static_cast<double>(mesh.coordinates[i + k]));
        high[k] = std::max(high[k], static_cast<double>(mesh.coordinates[i + k]));
      }
}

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

void SectionsFromMesh(DerivedPart& part) {
  for (int axis = 0; axis < 3; ++axis) {
    if (part.hasSection[axis]) continue;
    double level = part.boxOrigin[axis] + part.boxSize[axis] / 2;
    part.hasSection[axis] = MeshSection(part.meshes, axis, level, part.section[axis]);
  }
}

// ---- exact shapes ----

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

// A piece of work on a thread of its own, from construction to Finish (or destruction, which
// waits for it). Finish passes on the work's failure.
class Concurrently {
 public:
  explicit Concurrently(std::function<void()> work)
      : _thread([this, work] {
          try {
            work();
          } catch (...) {
            _failure = std::current_exception();
          }
        }) {}
  Concurrently(const Concurrently&) = delete;
  Concurrently& operator=(const Concurrently&) = delete;
  ~Concurrently() {
    if (_thread.joinable()) _thread.join();
  }
  void Finish() {
    _thread.join();
    if (_failure) std::rethrow_exception(_failure);
  }

 private:
  std::exception_ptr _failure;
  std::thread _thread;
};

struct HoleFace {
  Vec origin, axis;  // the cylinder's axis line
  double radius;
  double t0, t1;  // axial extent along `axis` from `origin`
  double span;    // angle covered
};

// A cylindrical face is a hole wall when the material is outside it: its normal points
// toward the axis.
bool HoleWall(const TopoDS_Face& face, double tolerance, HoleFace& wall) {
  BRepAdaptor_Surface surface(face, Standard_True);
  if (surface.GetType() != GeomAbs_Cylinder) return false;
  const gp_Cylinder cylinder = surface.Cylinder();
  Standard_Real u0, u1, v0, v1;
  BRepTools::UVBounds(face, u0, u1, v0, v1);
  BRepLProp_SLProps properties(surface, (u0 + u1) / 2, (v0 + v1) / 2, 1, tolerance);
  if (!properties.IsNormalDefined()) return false;
  gp_Dir normal = properties.Normal();
  if (face.Orientation() == TopAbs_REVERSED) normal.Reverse();
  wall.origin = FromPnt(cylinder.Location());
  wall.axis = FromDir(cylinder.Axis().Direction());
  wall.radius = cylinder.Radius();
  Vec point = FromPnt(properties.Value());
  Vec offAxis = Sub(point, Add(wall.origin, Scale(wall.axis, Dot(Sub(point, wall.origin), wall.axis))));
  if (Dot(FromDir(normal), offAxis) >= 0) return false;
  wall.t0 = std::min(v0, v1);
  wall.t1 = std::max(v0, v1);
  wall.span = std::fabs(u1 - u0);
  return true;
}

bool SameCylinder(const HoleFace& a, const HoleFace& b, double tolerance) {
  if (std::fabs(a.radius - b.radius) > tolerance) return false;
  if (Norm(Cross(a.axis, b.axis)) > 1e-9) return false;
  Vec d = Sub(b.origin, a.origin);
  return Norm(Sub(d, Scale(a.axis, Dot(d, a.axis)))) <= tolerance;
}

double DistanceFromAxis(const HoleFace& hole, const Vec& point) {
  const Vec d = Sub(point, hole.origin);
  return Norm(Sub(d, Scale(hole.axis, Dot(d, hole.axis))));
}

bool OnAxis(const HoleFace& hole, const Vec& point, const Vec& direction, double tolerance) {
  return Norm(Cross(direction, hole.axis)) <= 1e-9 && DistanceFromAxis(hole, point) <= tolerance;
}

// Whether `face` is coaxial with the hole: a plane across the axis bounded only by circles about
// it (the floor of a wider coaxial hole: one or two wires), or a cone about the axis (a
// countersink).
bool CoaxialFace(const TopoDS_Face& face, const HoleFace& hole, double tolerance) {
  BRepAdaptor_Surface surface(face, Standard_False);
  if (surface.GetType() == GeomAbs_Cone) {
    const gp_Ax1 axis = surface.Cone().Axis();
    return OnAxis(hole, FromPnt(axis.Location()), FromDir(axis.Direction()), tolerance);
  }
  if (surface.GetType() != GeomAbs_Plane) return false;
  if (Norm(Cross(FromDir(surface.Plane().Axis().Direction()), hole.axis)) > 1e-9) return false;
  int wires = 0;
  for (TopoDS_Iterator it(face); it.More(); it.Next())
    if (++wires > 2) return false;  // a face of the part with several holes in it
  for (TopExp_Explorer edges(face, TopAbs_EDGE); edges.More(); edges.Next()) {
    const TopoDS_Edge& edge = TopoDS::Edge(edges.Current());
    if (BRep_Tool::Degenerated(edge)) continue;
    BRepAdaptor_Curve curve(edge);
    if (curve.GetType() != GeomAbs_Circle) return false;
    const gp_Ax1 axis = curve.Circle().Axis();
    if (!OnAxis(hole, FromPnt(axis.Location()), FromDir(axis.Direction()), tolerance)) return false;
  }
  return true;
}

// What a hole's end opens onto, from the faces met along the boundary of its wall there.
struct HoleEnd {
  double open = 0;                    // length of boundary where the next face runs away from the axis
  double closed = 0;                  // ... where it runs toward the axis: a floor, a drill point, a step
  std::vector<TopoDS_Face> openings;  // the faces it opens onto
};

// Which way the neighbouring face `face` leaves the wall's boundary edge at `point` (tangent
// `tangent`, on the end whose inward axial direction is `intoWall`): +1 away from the axis (the
// wall opens there), -1 toward it (the hole is closed there), 0 when that cannot be told.
// Across the edge, the part's boundary runs up the wall to the edge and on into the face, with
// the material on one side: the wall's outward normal (toward the axis) fixes that side, and so
// which of the face's two directions normal to the edge leads into the face.
int SideOfNeighbour(const TopoDS_Edge& edge, const TopoDS_Face& face, const HoleFace& hole, const Vec& point,
                    const Vec& tangent, const Vec& intoWall) {
  Standard_Real first, last;
  Handle(Geom2d_Curve) pcurve = BRep_Tool::CurveOnSurface(edge, face, first, last);
  if (pcurve.IsNull()) return 0;
  BRepAdaptor_Curve curve(edge);
  const double middle = (curve.FirstParameter() + curve.LastParameter()) / 2;
  const gp_Pnt2d uv = pcurve->Value(std::min(std::max(middle, std::min(first, last)), std::max(first, last)));
  BRepAdaptor_Surface surface(face, Standard_False);
  gp_Pnt p;
  gp_Vec du, dv;
  surface.D1(uv.X(), uv.Y(), p, du, dv);
  Vec normal = Unit(Cross(FromVec(du), FromVec(dv)));
  if (Norm(normal) == 0) return 0;
  if (face.Orientation() == TopAbs_REVERSED) normal = Scale(normal, -1);
  const Vec d = Sub(point, hole.origin);
  const Vec radial = Unit(Sub(d, Scale(hole.axis, Dot(d, hole.axis))));
  const Vec wallNormal = Scale(radial, -1);
  const double side = Dot(wallNormal, Cross(Scale(intoWall, -1), tangent)) > 0 ? 1 : -1;
  const Vec intoFace = Scale(Cross(normal, tangent), -side);
  const double away = Dot(intoFace, radial);
  if (std::fabs(away) <= 1e-6) return 0;
  return away > 0 ? 1 : -1;
}

// The direction from a point of the wall's boundary edge into the wall: the wall lies on the left
// of its boundary edges, run in their orientation, seen from its outward normal (toward the axis).
Vec IntoWall(const HoleFace& hole, const Vec& point, const Vec& tangent, bool reversed) {
  const Vec d = Sub(point, hole.origin);
  const Vec towardAxis = Scale(Unit(Sub(d, Scale(hole.axis, Dot(d, hole.axis)))), -1);
  return Cross(towardAxis, reversed ? Scale(tangent, -1) : tangent);
}

// Looks at every boundary edge of the hole's wall faces (not their seams, not the edges where
// they meet each other) and at the face on its other side. An edge bounds an end of the hole when
// the wall lies beyond it along the axis all the way along it (the circle of a plain end, the
// curve where the hole leaves a slanted or curved face or meets another hole at its end); an edge
// around which the wall lies on all sides (where a cross hole breaks through the wall) bounds no
// end.
void HoleEnds(const std::vector<TopoDS_Face>& wall, const HoleFace& hole,
              const TopTools_IndexedDataMapOfShapeListOfShape& facesOfEdges, HoleEnd ends[2]) {
  auto inWall = [&](const TopoDS_Shape& face) {
    for (const TopoDS_Face& own : wall)
      if (own.IsSame(face)) return true;
    return false;
  };
  for (const TopoDS_Face& face : wall) {
    for (TopExp_Explorer edges(face, TopAbs_EDGE); edges.More(); edges.Next()) {
      const TopoDS_Edge& edge = TopoDS::Edge(edges.Current());
      if (BRep_Tool::Degenerated(edge) || BRep_Tool::IsClosed(edge, face)) continue;
      const int index = facesOfEdges.FindIndex(edge);
      if (index == 0) continue;
      bool outside = false;
      for (TopTools_ListIteratorOfListOfShape it(facesOfEdges(index)); it.More() && !outside; it.Next())
        outside = !inWall(it.Value());
      if (!outside) continue;
      BRepAdaptor_Curve curve(edge);
      const bool reversed = edge.Orientation() == TopAbs_REVERSED;
      const int kSamples = 8;
      int which = -1;
      for (int i = 0; i < kSamples && which != 2; ++i) {
        const double u =
            curve.FirstParameter() + (i + 0.5) / kSamples * (curve.LastParameter() - curve.FirstParameter());
        gp_Pnt p;
        gp_Vec v;
        curve.D1(u, p, v);
        const double along = Dot(IntoWall(hole, FromPnt(p), Unit(FromVec(v)), reversed), hole.axis);
        const int here = along > 0.1 ? 0 : along < -0.1 ? 1 : 2;
        which = which < 0 || which == here ? here : 2;
      }
      if (which < 0 || which == 2) continue;
      gp_Pnt p;
      gp_Vec v;
      curve.D1((curve.FirstParameter() + curve.LastParameter()) / 2, p, v);
      const Vec middle = FromPnt(p), tangent = Unit(FromVec(v));
      if (Norm(tangent) == 0) continue;
      const Vec intoWall = IntoWall(hole, middle, tangent, reversed);
      HoleEnd& end = ends[which];
      GProp_GProps properties;
      BRepGProp::LinearProperties(edge, properties);
      const double length = std::max(properties.Mass(), 0.0);
      for (TopTools_ListIteratorOfListOfShape it(facesOfEdges(index)); it.More(); it.Next()) {
        if (inWall(it.Value())) continue;
        const TopoDS_Face& neighbour = TopoDS::Face(it.Value());
        const int side = SideOfNeighbour(edge, neighbour, hole, middle, tangent, intoWall);
        if (side > 0) {
          end.open += length;
          end.openings.push_back(neighbour);
        } else if (side < 0) {
          end.closed += length;
        }
      }
    }
  }
}

// Whether the part lies just beyond a hole's end, on its axis: only when the faces at that end
// told nothing.
bool MaterialAt(BRepClass3d_SolidClassifier& classifier, const Vec& point, double tolerance) {
  classifier.Perform(gp_Pnt(point[0], point[1], point[2]), tolerance);
  return classifier.State() != TopAbs_OUT;
}

// A hole is entered where its wall opens onto another face: the part's face for a drilled hole,
// the floor of a counterbore or the cone of a countersink for the hole below it. A blind hole
// (closed by a floor, a drill point or a narrower hole at one end) is entered from its open end;
// a hole open at both ends from the end that opens onto a coaxial counterbore or countersink,
// else so that its direction's largest component is negative. The depth is the length of the
// cylindrical wall (a drill point beyond it is not counted).
void SolidHoles(const TopoDS_Shape& solid, double diagonal, std::vector<DerivedHole>& holes) {
  const double tolerance = 1e-7 * diagonal + 1e-9;
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(solid, TopAbs_FACE, faces);
  std::vector<HoleFace> walls;
  std::vector<TopoDS_Face> wallFaces;
  for (int i = 1; i <= faces.Extent(); ++i) {
    HoleFace wall;
    if (HoleWall(TopoDS::Face(faces(i)), tolerance, wall)) {
      walls.push_back(wall);
      wallFaces.push_back(TopoDS::Face(faces(i)));
    }
  }
  if (walls.empty()) return;
  TopTools_IndexedDataMapOfShapeListOfShape facesOfEdges;
  TopExp::MapShapesAndAncestors(solid, TopAbs_EDGE, TopAbs_FACE, facesOfEdges);
  // A hole wall may be split in several faces: faces of one cylinder whose axial extents touch
  // make one hole, which must go all the way round (a concave fillet or a slot end does not).
  std::vector<bool> used(walls.size(), false);
  std::unique_ptr<BRepClass3d_SolidClassifier> classifier;  // made only if it is needed
  for (size_t i = 0; i < walls.size(); ++i) {
    if (used[i]) continue;
    used[i] = true;
    HoleFace hole = walls[i];
    std::vector<TopoDS_Face> wall{wallFaces[i]};
    for (bool grown = true; grown;) {
      grown = false;
      for (size_t j = i + 1; j < walls.size(); ++j) {
        if (used[j] || !SameCylinder(hole, walls[j], tolerance)) continue;
        const HoleFace& other = walls[j];
        double shift = Dot(Sub(other.origin, hole.origin), hole.axis);
        double sign = Dot(other.axis, hole.axis) > 0 ? 1 : -1;
        double a = shift + sign * other.t0, b = shift + sign * other.t1;
        double lo = std::min(a, b), hi = std::max(a, b);
        if (lo > hole.t1 + tolerance || hi < hole.t0 - tolerance) continue;
        const bool sameExtent = std::fabs(lo - hole.t0) <= tolerance && std::fabs(hi - hole.t1) <= tolerance;
        hole.span = sameExtent ? hole.span + other.span : std::max(hole.span, other.span);
        hole.t0 = std::min(hole.t0, lo);
        hole.t1 = std::max(hole.t1, hi);
        used[j] = true;
        wall.push_back(wallFaces[j]);
        grown = true;
      }
    }
    if (hole.span < 2 * M_PI - 1e-6) continue;
    const Vec start = Add(hole.origin, Scale(hole.axis, hole.t0));
    const Vec end = Add(hole.origin, Scale(hole.axis, hole.t1));
    HoleEnd ends[2];
    auto Coaxial = [&](const HoleEnd& e) {
      for (const TopoDS_Face& face : e.openings)
        if (CoaxialFace(face, hole, tolerance)) return true;
      return false;
    };
    HoleEnds(wall, hole, facesOfEdges, ends);
    bool open[2];
    for (int k = 0; k < 2; ++k) {
      if (ends[k].open > 0 || ends[k].closed > 0) {
        open[k] = ends[k].open > ends[k].closed;
      } else {
        const double probe = std::max(1e-4 * diagonal, 10 * tolerance);
        const Vec beyond = k == 0 ? Sub(start, Scale(hole.axis, probe)) : Add(end, Scale(hole.axis, probe));
        if (!classifier) classifier.reset(new BRepClass3d_SolidClassifier(solid));
        open[k] = !MaterialAt(*classifier, beyond, tolerance);
      }
    }
    bool fromStart;
    if (open[0] != open[1]) {
      fromStart = open[0];
    } else if (open[0] && Coaxial(ends[0]) != Coaxial(ends[1])) {
      fromStart = Coaxial(ends[0]);
    } else {
      fromStart = CanonicalSign(hole.axis) != hole.axis;
    }
    DerivedHole h;
    const Vec entry = fromStart ? start : end;
    const Vec direction = fromStart ? hole.axis : Scale(hole.axis, -1);
    for (int k = 0; k < 3; ++k) {
      h.position[k] = entry[k];
      h.direction[k] = direction[k];
    }
    h.diameter = 2 * hole.radius;
    h.depth = hole.t1 - hole.t0;
    holes.push_back(h);
  }
}

// Runs `work(i)` for i in [0, count) in parallel; the first failure is passed on once all ended.
template <typename Work>
void InParallel(int count, const Work& work) {
  std::exception_ptr failure;
  std::mutex guard;
  OSD_Parallel::For(0, count, [&](int i) {
    try {
      work(i);
    } catch (...) {
      std::lock_guard<std::mutex> lock(guard);
      if (!failure) failure = std::current_exception();
    }
  });
  if (failure) std::rethrow_exception(failure);
}

// The exact box of a face on a sphere, over the face's parameter range, as BRepBndLib::AddOptimal
// takes it, whose numerical search costs milliseconds on each. Along a parallel a coordinate is
// A cos u + B sin u + D, with the same ratio of A to B on every parallel; along a meridian it is
// E cos v + F sin v + G: its extremes over the range lie where the range ends or where these
// derivatives vanish. False when the face is on no sphere.
bool SphereFaceBox(const TopoDS_Face& face, Bnd_Box& box) {
  BRepAdaptor_Surface surface(face, Standard_True);
  if (surface.GetType() != GeomAbs_Sphere) return false;
  Standard_Real u0, u1, v0, v1;
  BRepTools::UVBounds(face, u0, u1, v0, v1);
  if (!(u0 <= u1 && v0 <= v1) || u1 - u0 > 4 * M_PI || v1 - v0 > 4 * M_PI) return false;
  // The angles t + n pi in [from, to] where A cos t + B sin t has an extreme, and both ends.
  auto candidates = [](double a, double b, double from, double to, std::vector<double>& out) {
    out.assign({from, to});
    if (a == 0 && b == 0) return;
    const double first = std::atan2(b, a);
    for (double t = first + M_PI * std::ceil((from - first) / M_PI); t <= to; t += M_PI) out.push_back(t);
  };
  std::vector<double> us, vs;
  for (int k = 1; k <= 3; ++k) {
    auto f = [&](double u, double v) { return surface.Value(u, v).Coord(k); };
    const double a = (f(0, 0) - f(M_PI, 0)) / 2, b = f(M_PI / 2, 0) - (f(0, 0) + f(M_PI, 0)) / 2;
    candidates(a, b, u0, u1, us);
    for (double u : us) {
      const double e = (f(u, 0) - f(u, M_PI)) / 2, g = f(u, M_PI / 2) - (f(u, 0) + f(u, M_PI)) / 2;
      candidates(e, g, v0, v1, vs);
      for (double v : vs) box.Add(surface.Value(u, v));
    }
  }
  return true;
}

// The shape's exact box, as BRepBndLib::AddOptimal gives it (without triangulations and shape
// tolerances), with its faces' boxes taken in parallel: on curved faces the optimal box is a
// numerical search that costs milliseconds each. The whole shape's box is the union of its faces'
// boxes, of its edges outside faces and of its vertices outside edges.
void ExactBox(const TopoDS_Shape& shape, Bnd_Box& bounds) {
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  std::vector<Bnd_Box> boxes(static_cast<size_t>(faces.Extent()));
  InParallel(faces.Extent(), [&](int i) {
    Bnd_Box& box = boxes[static_cast<size_t>(i)];
    if (!SphereFaceBox(TopoDS::Face(faces(i + 1)), box))
      BRepBndLib::AddOptimal(faces(i + 1), box, Standard_False, Standard_False);
  });
  for (const Bnd_Box& box : boxes) bounds.Add(box);
  for (TopExp_Explorer edges(shape, TopAbs_EDGE, TopAbs_FACE); edges.More(); edges.Next())
    BRepBndLib::AddOptimal(edges.Current(), bounds, Standard_False, Standard_False);
  for (TopExp_Explorer vertices(shape, TopAbs_VERTEX, TopAbs_EDGE); vertices.More(); vertices.Next())
    BRepBndLib::AddOptimal(vertices.Current(), bounds, Standard_False, Standard_False);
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

// Text of a file fit for a one-line message: printable ASCII, bounded.
std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (out.size() >= 60) return out + "...";
    out += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return out;
}

int Fail(DerivedPart& part, int code, const std::string& failure) {
  part.failure = failure;
  return code;
}

// Millimetres per length unit of a STEP file, from the unit's name as the reader gives it: a
// metre with or without an SI prefix, or one of the conversion-based units; 0 when it is none.
double MillimetresPerUnit(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::pair<const char*, double> kConversions[] = {
      {"inch", 25.4},  {"foot", 304.8},  {"yard", 914.4},       {"mile", 1609344},
      {"mil", 0.0254}, {"thou", 0.0254}, {"microinch", 2.54e-5}};
  for (const auto& c : kConversions)
    if (name == c.first) return c.second;
  static const std::pair<const char*, double> kPrefixes[] = {
      {"exa", 1e21},   {"peta", 1e18}, {"tera", 1e15}, {"giga", 1e12},   {"mega", 1e9},   {"kilo", 1e6},
      {"hecto", 1e5},  {"deca", 1e4},  {"deka", 1e4},  {"deci", 100},    {"centi", 10},   {"milli", 1},
      {"micro", 1e-3}, {"nano", 1e-6}, {"pico", 1e-9}, {"femto", 1e-12}, {"atto", 1e-15}, {"", 1000}};
  for (const char* metre : {"metre", "meter"}) {
    if (name.size() < 5 || name.compare(name.size() - 5, 5, metre) != 0) continue;
    const std::string prefix = name.substr(0, name.size() - 5);
    for (const auto& p : kPrefixes)
      if (prefix == p.first) return p.second;
  }
  return 0;
}

int DeriveStep(const std::string& path, size_t skip, DerivedPart& part) {
  STEPControl_Reader reader;
  IFSelect_ReturnStatus read;
  if (skip == 0) {
    read = reader.ReadFile(path.c_str());
  } else {
    // The reader takes no byte order mark: it reads the text after it.
    std::ifstream stream(FileName(path), std::ios::binary);
    stream.seekg(static_cast<std::streamoff>(skip));
    if (!stream) return Fail(part, kDeriveUnreadable, "the STEP file cannot be read");
    read = reader.ReadStream(path.c_str(), stream);
  }
  if (read != IFSelect_RetDone) return Fail(part, kDeriveUnreadable, "the STEP file cannot be read");
  // The reader converts to millimetres by default: derive in the part's own length unit instead.
  TColStd_SequenceOfAsciiString lengths, angles, solidAngles;
  reader.FileUnits(lengths, angles, solidAngles);
  double unit = 1;  // a file that names no unit is in millimetres, as the reader takes it
  if (lengths.Length() > 0) {
    unit = MillimetresPerUnit(lengths(1).ToCString());
    if (!(unit > 0))
      return Fail(part, kDeriveUnreadable,
                  "the STEP file's length unit '" + Printable(lengths(1).ToCString()) + "' is not one this host knows");
  }
  // The unit is a process-wide setting of the reader: set for every file, put back after.
  struct UnitRestorer {
    STEPControl_Reader& reader;
    ~UnitRestorer() { reader.SetSystemLengthUnit(1); }
  } restorer{reader};
  reader.SetSystemLengthUnit(unit);
  if (reader.TransferRoots() == 0) return Fail(part, kDeriveNoGeometry, "the STEP file holds no shape");
  const TopoDS_Shape shape = reader.OneShape();
  if (shape.IsNull()) return Fail(part, kDeriveNoGeometry, "the STEP file holds no shape");

  Bnd_Box bounds;
  ExactBox(shape, bounds);
  if (bounds.IsVoid()) return Fail(part, kDeriveNoGeometry, "the STEP file's shape has no extent");
  double lo[3], hi[3];
  bounds.Get(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
  for (int k = 0; k < 3; ++k) {
    part.boxOrigin[k] = lo[k];
    part.boxSize[k] = hi[k] - lo[k];
  }
  const double diagonal = Norm(Vec{part.boxSize[0], part.boxSize[1], part.boxSize[2]});
  // The triangulation and the sections are made meanwhile, on copies of the shape's topology (the
  // geometry is shared, only read): meshing writes into the faces and edges it meshes, and a
  // Boolean section may widen the tolerances of those it cuts; the measures below read them. The
  // sections' copy holds only the faces near their planes.
  const TopoDS_Shape meshed = BRepBuilderAPI_Copy(shape, Standard_False, Standard_False).Shape();
  std::vector<DerivedMesh> meshes;
  Concurrently meshing([&] { MeshShape(meshed, diagonal, meshes); });
  bool hasSection[3];
  double section[3][4];
  Concurrently sectioning([&] {  // reads the shape, as the measures below do, and cuts its copy
    std::vector<gp_Pln> planes;
    for (int axis = 0; axis < 3; ++axis) planes.push_back(SectionPlane(axis, lo[axis] + part.boxSize[axis] / 2));
    const TopoDS_Shape cut = BRepBuilderAPI_Copy(FacesNear(shape).Of(planes), Standard_False, Standard_False).Shape();
    const FacesNear near(cut);
    for (int axis = 0; axis < 3; ++axis)
      hasSection[axis] = ShapeSection(near, axis, lo[axis] + part.boxSize[axis] / 2, section[axis]);
  });
  GProp_GProps properties;
  BRepGProp::VolumeProperties(shape, properties);
  // A solid that encloses no volume (every point in one plane, on one line or at one point) is
  // no part: refused, not derived into a flat box.
  if (TopExp_Explorer(shape, TopAbs_SOLID).More() &&
      !(std::fabs(properties.Mass()) > 1e-9 * diagonal * diagonal * diagonal)) {
    part.failure = "the part's solids enclose no volume";
    return kDeriveUnreadable;
  }
  if (!(properties.Mass() > 0)) {
    properties = GProp_GProps();
    BRepGProp::SurfaceProperties(shape, properties);
  }
  if (properties.Mass() > 0) {
    const gp_Mat m = properties.MatrixOfInertia();
    double inertia[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) inertia[i][j] = m(i + 1, j + 1);
    PrincipalOrientation(inertia, FromPnt(properties.CentreOfMass()), part.orientation);
  }

  part.holesKnown = true;
  for (TopExp_Explorer solids(shape, TopAbs_SOLID); solids.More(); solids.Next())
    SolidHoles(solids.Current(), diagonal, part.holes);

  sectioning.Finish();
  for (int axis = 0; axis < 3; ++axis) {
    part.hasSection[axis] = hasSection[axis];
    if (hasSection[axis]) std::copy(section[axis], section[axis] + 4, part.section[axis]);
  }
  meshing.Finish();
  part.meshes = std::move(meshes);
  if (part.meshes.empty()) return Fail(part, kDeriveNoGeometry, "the STEP file's shape has no surface to mesh");
  SectionsFromMesh(part);  // where the exact section gave nothing
  return kDeriveOk;
}

// The area of the triangles: a search signature needs some.
double MeshArea(const std::vector<DerivedMesh>& meshes) {
  double area = 0;
  for (const DerivedMesh& mesh : meshes) {
    auto vertex = [&](uint32_t i) {
      return Vec{mesh.coordinates[3 * i], mesh.coordinates[3 * i + 1], mesh.coordinates[3 * i + 2]};
    };
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
      const Vec a = vertex(mesh.indices[t]);
      area += Norm(Cross(Sub(vertex(mesh.indices[t + 1]), a), Sub(vertex(mesh.indices[t + 2]), a))) / 2;
    }
  }
  return area;
}

// True when the STL text holds no facet at all (the reader gives nothing for it, as for a text it
// cannot read).
bool StlTextHasNoFacet(const std::string& path) {
  std::ifstream in(FileName(path), std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text.find("facet") == std::string::npos;
}

// `declared` is a binary STL's triangle count (its size was checked against it).
int DeriveStl(const std::string& path, bool binary, uint64_t declared, DerivedPart& part) {
  const char* const kind = binary ? "the binary STL mesh" : "the STL text";
  if (binary && declared == 0) return Fail(part, kDeriveNoGeometry, std::string(kind) + " holds no triangle");
  Handle(Poly_Triangulation) triangulation =
      binary ? RWStl::ReadBinary(OSD_Path(path.c_str())) : RWStl::ReadAscii(OSD_Path(path.c_str()));
  if (triangulation.IsNull()) {
    // The reader drops triangles whose corners coincide: a binary mesh of such triangles comes back
    // empty, and so does a text without a facet.
    if (binary)
      return Fail(part, kDeriveNoGeometry, std::string(kind) + " has no surface: every triangle has zero area");
    if (StlTextHasNoFacet(path)) return Fail(part, kDeriveNoGeometry, std::string(kind) + " holds no triangle");
    return Fail(part, kDeriveUnreadable, std::string(kind) + " cannot be read");
  }
  if (triangulation->NbTriangles() == 0) return Fail(part, kDeriveNoGeometry, std::string(kind) + " holds no triangle");
  DerivedMesh mesh;
  mesh.coordinates.reserve(static_cast<size_t>(triangulation->NbNodes()) * 3);
  for (Standard_Integer i = 1; i <= triangulation->NbNodes(); ++i) {
    const gp_Pnt p = triangulation->Node(i);
    if (!std::isfinite(p.X()) || !std::isfinite(p.Y()) || !std::isfinite(p.Z()))
      return Fail(part, kDeriveUnreadable, std::string(kind) + " holds a coordinate that is not a finite number");
    mesh.coordinates.push_back(static_cast<float>(p.X()));
    mesh.coordinates.push_back(static_cast<float>(p.Y()));
    mesh.coordinates.push_back(static_cast<float>(p.Z()));
  }
  mesh.indices.reserve(static_cast<size_t>(triangulation->NbTriangles()) * 3);
  for (Standard_Integer t = 1; t <= triangulation->NbTriangles(); ++t) {
    Standard_Integer n[3];
    triangulation->Triangle(t).Get(n[0], n[1], n[2]);
    for (Standard_Integer index : n) {
      if (index < 1 || index > triangulation->NbNodes())
        return Fail(part, kDeriveUnreadable, std::string(kind) + " cannot be read");
      mesh.indices.push_back(static_cast<uint32_t>(index - 1));
    }
  }
  part.meshes.push_back(std::move(mesh));
  if (!(MeshArea(part.meshes) > 0))
    return Fail(part, kDeriveNoGeometry, std::string(kind) + " has no surface: every triangle has zero area");

  Vec low, high;
  MeshBox(part.meshes, low, high);
  for (int k = 0; k < 3; ++k) {
    part.boxOrigin[k] = low[k];
    part.boxSize[k] = high[k] - low[k];
  }
  double inertia[3][3];
  Vec centre;
  // Moments taken about the box centre keep the sums small.
  MeshInertia(part.meshes, Scale(Add(low, high), 0.5), inertia, centre);
  PrincipalOrientation(inertia, centre, part.orientation);
  SectionsFromMesh(part);
  part.holesKnown = false;
  return kDeriveOk;
}

enum class PartFormat { kNone, kStep, kBinaryStl, kAsciiStl };

// Bytes a binary STL may hold after its last triangle (some exporters pad the file): fewer than
// one more triangle record.
const uint64_t kStlPaddingBytes = 49;

// Tells a part file's format from its first bytes and its size, never by a reader's guess:
//  - STEP: the header "ISO-10303-21", after white space and an optional UTF-8 byte order mark;
//  - binary STL: exactly 84 + 50 x (the declared triangle count) bytes, plus at most
//    kStlPaddingBytes, whatever the 80 bytes of its header hold;
//  - STL text: "solid" after white space, with no NUL byte in the first bytes.
// Anything else is not a part file, named as precisely as the bytes allow.
PartFormat Recognise(const std::string& path, size_t& skip, uint64_t& stlTriangles, std::string& failure) {
  skip = 0;
  stlTriangles = 0;
#ifdef _WIN32
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(FileName(path), error);
  if (error || !std::filesystem::exists(status)) {
    failure = "the file cannot be found";
    return PartFormat::kNone;
  }
  if (!std::filesystem::is_regular_file(status)) {
    failure = "not a part file (not a regular file)";
    return PartFormat::kNone;
  }
  const uint64_t size = static_cast<uint64_t>(std::filesystem::file_size(FileName(path), error));
  if (error) {
    failure = "the file cannot be opened";
    return PartFormat::kNone;
  }
#else
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    failure = "the file cannot be found";
    return PartFormat::kNone;
  }
  if (!S_ISREG(info.st_mode)) {
    failure = "not a part file (not a regular file)";
    return PartFormat::kNone;
  }
  const uint64_t size = static_cast<uint64_t>(info.st_size);
#endif
  std::ifstream file(FileName(path), std::ios::binary);
  if (!file) {
    failure = "the file cannot be opened";
    return PartFormat::kNone;
  }
  char buffer[512];
  file.read(buffer, sizeof buffer);
  const std::string head(buffer, static_cast<size_t>(file.gcount()));
  if (size == 0) {
    failure = "not a part file (the file is empty)";
    return PartFormat::kNone;
  }
  const bool utf8Mark = head.compare(0, 3, "\xEF\xBB\xBF") == 0;
  const size_t textStart = head.find_first_not_of(" \t\r\n", utf8Mark ? 3 : 0);
  // The size rule first: a text's bytes 80 to 83 declare hundreds of millions of triangles, so no
  // STEP file meets it, while a binary STL's header may hold any text, "ISO-10303-21" included.
  if (size >= 84 && head.size() >= 84) {
    const unsigned char* count = reinterpret_cast<const unsigned char*>(head.data() + 80);
    const uint64_t triangles = static_cast<uint64_t>(count[0]) | static_cast<uint64_t>(count[1]) << 8 |
                               static_cast<uint64_t>(count[2]) << 16 | static_cast<uint64_t>(count[3]) << 24;
    const uint64_t expected = 84 + 50 * triangles;
    if (size >= expected && size - expected <= kStlPaddingBytes) {
      stlTriangles = triangles;
      return PartFormat::kBinaryStl;
    }
  }
  if (textStart != std::string::npos && head.compare(textStart, 12, "ISO-10303-21") == 0) {
    skip = utf8Mark ? 3 : 0;
    return PartFormat::kStep;
  }
  if (utf8Mark) {
    failure = "not a part file (a text that starts with a UTF-8 byte order mark)";
    return PartFormat::kNone;
  }
  if (head.compare(0, 2, "\xFF\xFE") == 0 || head.compare(0, 2, "\xFE\xFF") == 0) {
    failure = "not a part file (a UTF-16 text)";
    return PartFormat::kNone;
  }
  if (textStart != std::string::npos && head.find('\0') == std::string::npos && head.size() >= textStart + 5) {
    std::string word = head.substr(textStart, 5);
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool ends = head.size() == textStart + 5 || std::isspace(static_cast<unsigned char>(head[textStart + 5]));
    if (word == "solid" && ends) return PartFormat::kAsciiStl;
  }
  failure = "not a part file (neither a STEP file nor an STL mesh)";
  return PartFormat::kNone;
}

}  // namespace

void SilenceOpenCascade() {
  static std::once_flag once;
  std::call_once(once, [] {
    try {
      Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
    } catch (const Standard_Failure&) {
    }
  });
}

int DerivePart(const std::string& path, DerivedPart& part, const DeriveOptions& options) {
  SilenceOpenCascade();
  part = DerivedPart();
  try {
    size_t skip = 0;
    uint64_t stlTriangles = 0;
    std::string failure;
    int code = kDeriveUnreadable;
    switch (Recognise(path, skip, stlTriangles, failure)) {
      case PartFormat::kStep:
        part.format = "STEP";
        code = DeriveStep(path, skip, part);
        break;
      case PartFormat::kBinaryStl:
        part.format = "STL";
        code = DeriveStl(path, true, stlTriangles, part);
        break;
      case PartFormat::kAsciiStl:
        part.format = "STL";
        code = DeriveStl(path, false, 0, part);
        break;
      case PartFormat::kNone:
        return Fail(part, kDeriveUnreadable, failure);
    }
    if (code == kDeriveOk && options.preview) {
      // The document's colours where the build reads them; the mesh just derived otherwise.
      const double diagonal = Norm(Vec{part.boxSize[0], part.boxSize[1], part.boxSize[2]});
      if (!(part.format == "STEP" && MakeColouredStepPreview(path, skip, diagonal, part.preview)))
        MakeMeshPreview(part.meshes, part.preview);
    }
    return code;
  } catch (const Standard_Failure& error) {
    return Fail(part, kDeriveUnreadable, std::string("the part reader failed (") + error.DynamicType()->Name() + ")");
  } catch (const std::exception&) {
    return Fail(part, kDeriveUnreadable, "the part reader ran out of memory or failed");
  }
}

}  // namespace vok_standalone
