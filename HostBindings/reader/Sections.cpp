// The section boxes of a part: the 2D box of its cut by the plane through its box centre normal
// to each axis. On a shape each face that the plane crosses is intersected with it directly, in
// parallel: the cut of a face is bounded by the points where the plane crosses the face's edges and
// by the points of the cut where it turns back along an axis of the plane (there the face's normal
// has no component along the other axis), which on planes, cylinders, cones, spheres and tori are
// found in closed form (on tori by a root search along the tube). A face on any other surface is
// cut through its triangulation. On a mesh the triangles are cut.
#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <BRepTopAdaptor_FClass2d.hxx>
#include <BRep_Tool.hxx>
#include <BndLib_Add3dCurve.hxx>
#include <Bnd_Box.hxx>
#include <ElSLib.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <Geom_Plane.hxx>
#include <IntCurveSurface_HInter.hxx>
#include <IntCurveSurface_IntersectionPoint.hxx>
#include <IntCurveSurface_IntersectionSegment.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Vertex.hxx>
#include <algorithm>
#include <cmath>
#include <gp_Pln.hxx>
#include <vector>

#include "Geometry.h"

namespace standalone_host {
namespace geometry {

namespace {

const int kSectionAxes[3][2] = {{1, 2}, {0, 2}, {0, 1}};  // (u, v) of the section normal to x, y, z

// The plane normal to the world axis `axis` at `level`; `u` and `v` are the two other axes, in order.
struct Cut {
  int axis, u, v;
  double level;
  gp_Pln plane;
  Cut(int a, double l) : axis(a), u(kSectionAxes[a][0]), v(kSectionAxes[a][1]), level(l) {
    gp_Pnt origin(0, 0, 0);
    origin.SetCoord(axis + 1, level);
    plane = gp_Pln(origin, gp_Dir(axis == 0 ? 1 : 0, axis == 1 ? 1 : 0, axis == 2 ? 1 : 0));
  }
  double Off(const gp_Pnt& p) const { return p.Coord(axis + 1) - level; }
};

void Widen(SectionBox& box, double u, double v) {
  if (!box.any) {
    box.box[0] = box.box[2] = u;
    box.box[1] = box.box[3] = v;
    box.any = true;
    return;
  }
  box.box[0] = std::min(box.box[0], u);
  box.box[1] = std::min(box.box[1], v);
  box.box[2] = std::max(box.box[2], u);
  box.box[3] = std::max(box.box[3], v);
}
void Widen(SectionBox& box, const Cut& cut, const gp_Pnt& p) { Widen(box, p.Coord(cut.u + 1), p.Coord(cut.v + 1)); }
void Widen(SectionBox& box, const SectionBox& other) {
  if (!other.any) return;
  Widen(box, other.box[0], other.box[1]);
  Widen(box, other.box[2], other.box[3]);
}
// A piece of the cut that lies in the plane, by its exact 3D box.
void Widen(SectionBox& box, const Cut& cut, const Bnd_Box& bounds) {
  if (bounds.IsVoid()) return;
  double lo[3], hi[3];
  bounds.Get(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
  Widen(box, lo[cut.u], lo[cut.v]);
  Widen(box, hi[cut.u], hi[cut.v]);
}

// The angles t in [first, last] of a periodic curve (period 2 pi) where a cos t + b sin t + d
// vanishes; `tolerance` bounds |d| beyond the amplitude for a touch.
template <typename Visit>
void TrigonometricRoots(double a, double b, double d, double tolerance, double first, double last, Visit visit) {
  const double amplitude = std::hypot(a, b);
  if (!(amplitude > 0) || std::fabs(d) > amplitude + tolerance) return;
  const double phase = std::atan2(b, a);
  const double spread = std::acos(std::max(-1.0, std::min(1.0, -d / amplitude)));
  for (double t : {phase + spread, phase - spread}) {
    t = first + std::fmod(std::fmod(t - first, 2 * M_PI) + 2 * M_PI, 2 * M_PI);
    if (t <= last + 1e-12) visit(std::min(t, last));
  }
}

// The points where `edge` meets the plane: its vertices within their tolerance of it, its curve's
// crossings, and the whole of it where it lies in the plane.
void EdgeCut(const TopoDS_Edge& edge, const Cut& cut, SectionBox& box) {
  TopoDS_Vertex ends[2];
  TopExp::Vertices(edge, ends[0], ends[1]);
  for (const TopoDS_Vertex& end : ends)
    if (!end.IsNull()) {
      const gp_Pnt p = BRep_Tool::Pnt(end);
      if (std::fabs(cut.Off(p)) <= BRep_Tool::Tolerance(end)) Widen(box, cut, p);
    }
  if (BRep_Tool::Degenerated(edge) || !BRep_Tool::IsGeometric(edge)) return;
  const BRepAdaptor_Curve curve(edge);
  const double first = curve.FirstParameter(), last = curve.LastParameter();
  const double tolerance = BRep_Tool::Tolerance(edge);
  const int a = cut.axis + 1;
  switch (curve.GetType()) {
    case GeomAbs_Line: {
      const double f0 = cut.Off(curve.Value(first)), f1 = cut.Off(curve.Value(last));
      if (std::fabs(f0) <= tolerance && std::fabs(f1) <= tolerance) {
        Widen(box, cut, curve.Value(first));
        Widen(box, cut, curve.Value(last));
      } else if ((f0 < 0 && f1 > 0) || (f0 > 0 && f1 < 0)) {
        Widen(box, cut, curve.Value(first + (last - first) * f0 / (f0 - f1)));
      }
      return;
    }
    case GeomAbs_Circle:
    case GeomAbs_Ellipse: {
      // centre + r1 cos t X + r2 sin t Y
      gp_Ax2 position;
      double r1, r2;
      if (curve.GetType() == GeomAbs_Circle) {
        const gp_Circ circle = curve.Circle();
        position = circle.Position();
        r1 = r2 = circle.Radius();
      } else {
        const gp_Elips ellipse = curve.Ellipse();
        position = ellipse.Position();
        r1 = ellipse.MajorRadius();
        r2 = ellipse.MinorRadius();
      }
      const double ca = r1 * position.XDirection().Coord(a), sa = r2 * position.YDirection().Coord(a);
      const double d = cut.Off(position.Location());
      if (std::hypot(ca, sa) <= tolerance) {
        // In a plane parallel to the cut's: all of it or none.
        if (std::fabs(d) <= tolerance) {
          Bnd_Box bounds;
          BndLib_Add3dCurve::AddOptimal(curve, first, last, 0, bounds);
          Widen(box, cut, bounds);
        }
        return;
      }
      TrigonometricRoots(ca, sa, d, tolerance, first, last, [&](double t) { Widen(box, cut, curve.Value(t)); });
      return;
    }
    default: {
      // Any other curve: the part kernel's curve/plane intersection, which also gives the pieces
      // that lie in the plane.
      Bnd_Box reach;
      BndLib_Add3dCurve::Add(curve, tolerance, reach);
      if (reach.IsOut(cut.plane)) return;
      IntCurveSurface_HInter intersection;
      intersection.Perform(new BRepAdaptor_Curve(curve), new GeomAdaptor_Surface(new Geom_Plane(cut.plane)));
      if (!intersection.IsDone()) return;
      for (int i = 1; i <= intersection.NbPoints(); ++i) Widen(box, cut, intersection.Point(i).Pnt());
      for (int i = 1; i <= intersection.NbSegments(); ++i) {
        const IntCurveSurface_IntersectionSegment& segment = intersection.Segment(i);
        Bnd_Box bounds;
        BndLib_Add3dCurve::AddOptimal(curve, std::min(segment.FirstPoint().W(), segment.SecondPoint().W()),
                                      std::max(segment.FirstPoint().W(), segment.SecondPoint().W()), 0, bounds);
        Widen(box, cut, bounds);
      }
      return;
    }
  }
}

// Where the cut of a face turns back along the plane's axis `w`: on the face's surface, in the
// plane, with the surface normal free of the other axis `k`. Each candidate comes with its
// surface parameters.
struct Candidate {
  gp_Pnt point;
  double s, t;
};

// The cylinder or cone through `position`, its generator at angle `s` given by `base` + r
// `along`: the point where the generator meets the plane.
void GeneratorCut(const Cut& cut, const gp_Pnt& base, const gp_Vec& along, double s, std::vector<Candidate>& out) {
  const double slope = along.Coord(cut.axis + 1);
  if (std::fabs(slope) < 1e-12) return;  // the generator lies parallel to the plane
  const double r = -cut.Off(base) / slope;
  out.push_back({base.Translated(along * r), s, r});
}

void CylinderTurns(const gp_Cylinder& cylinder, const Cut& cut, int k, std::vector<Candidate>& out) {
  const gp_Ax3& p = cylinder.Position();
  const double xk = p.XDirection().Coord(k + 1), yk = p.YDirection().Coord(k + 1);
  if (std::hypot(xk, yk) < 1e-12) return;  // the axis is along k: the cut's lines run along k
  const double s0 = std::atan2(-xk, yk);
  for (double s : {s0, s0 + M_PI}) {
    const gp_Pnt base = ElSLib::CylinderValue(s, 0, p, cylinder.Radius());
    GeneratorCut(cut, base, gp_Vec(p.Direction()), s, out);
  }
}

void ConeTurns(const gp_Cone& cone, const Cut& cut, int k, std::vector<Candidate>& out) {
  // Point (R + t sin a) rho(s) + t cos a A; normal along cos a rho(s) - sin a A.
  const gp_Ax3& p = cone.Position();
  const double angle = cone.SemiAngle();
  const double xk = p.XDirection().Coord(k + 1), yk = p.YDirection().Coord(k + 1), ak = p.Direction().Coord(k + 1);
  TrigonometricRoots(std::cos(angle) * xk, std::cos(angle) * yk, -std::sin(angle) * ak, 0, 0, 2 * M_PI, [&](double s) {
    const gp_Vec rho = gp_Vec(p.XDirection()) * std::cos(s) + gp_Vec(p.YDirection()) * std::sin(s);
    const gp_Pnt base = ElSLib::ConeValue(s, 0, p, cone.RefRadius(), angle);
    GeneratorCut(cut, base, rho * std::sin(angle) + gp_Vec(p.Direction()) * std::cos(angle), s, out);
  });
}

void SphereTurns(const gp_Sphere& sphere, const Cut& cut, int k, std::vector<Candidate>& out) {
  const gp_Pnt centre = sphere.Location();
  const double off = cut.Off(centre), r = sphere.Radius();
  if (std::fabs(off) > r) return;
  const int w = cut.u == k ? cut.v : cut.u;
  const double reach = std::sqrt(std::max(0.0, r * r - off * off));
  for (double side : {-1.0, 1.0}) {
    gp_Pnt point = centre;
    point.SetCoord(cut.axis + 1, cut.level);
    point.SetCoord(w + 1, centre.Coord(w + 1) + side * reach);
    double s, t;
    ElSLib::Parameters(sphere, point, s, t);
    out.push_back({point, s, t});
  }
}

void TorusTurns(const gp_Torus& torus, const Cut& cut, int k, std::vector<Candidate>& out) {
  // Point (R + r cos t) rho(s) + r sin t A, normal cos t rho(s) + sin t A; rho(s) = cos s X + sin s Y.
  const gp_Ax3& p = torus.Position();
  const double major = torus.MajorRadius(), minor = torus.MinorRadius();
  const double xk = p.XDirection().Coord(k + 1), yk = p.YDirection().Coord(k + 1), ak = p.Direction().Coord(k + 1);
  const int a = cut.axis + 1;
  const double xa = p.XDirection().Coord(a), ya = p.YDirection().Coord(a), aa = p.Direction().Coord(a);
  const double off = cut.Off(p.Location());
  auto add = [&](double s, double t) {
    const gp_Pnt point = ElSLib::TorusValue(s, t, p, major, minor);
    out.push_back({point, s, t});
  };
  // The tube's circle at s where the normal has no k component for any t: meet it with the plane.
  auto meridians = [&](double s) {
    const double rho = xa * std::cos(s) + ya * std::sin(s);
    TrigonometricRoots(minor * rho, minor * aa, off + major * rho, 0, 0, 2 * M_PI, [&](double t) { add(s, t); });
  };
  if (std::hypot(xk, yk) > 1e-12) {
    const double s0 = std::atan2(-xk, yk);
    meridians(s0);
    meridians(s0 + M_PI);
  }
  // Elsewhere the normal's k component vanishes at t(s) = atan2(-rho_k, A_k) and t(s) + pi: find
  // where those curves on the torus cross the plane. Where A_k is 0 they jump at those circles: a
  // sign change there is no crossing, and the point found is off the plane (FaceCut drops it).
  for (double branch : {0.0, M_PI}) {
    auto tube = [&](double s) { return std::atan2(-(xk * std::cos(s) + yk * std::sin(s)), ak) + branch; };
    auto height = [&](double s) {
      const double t = tube(s), rho = xa * std::cos(s) + ya * std::sin(s);
      return off + (major + minor * std::cos(t)) * rho + minor * std::sin(t) * aa;
    };
    const int samples = 720;
    double s0 = 0, h0 = height(0);
    for (int i = 1; i <= samples; ++i) {
      const double s1 = 2 * M_PI * i / samples, h1 = height(s1);
      if (h0 == 0) add(s0, tube(s0));
      if ((h0 < 0 && h1 > 0) || (h0 > 0 && h1 < 0)) {
        double lo = s0, hi = s1, hlo = h0;
        for (int step = 0; step < 60; ++step) {
          const double mid = (lo + hi) / 2, hm = height(mid);
          if ((hm < 0) == (hlo < 0)) {
            lo = mid;
            hlo = hm;
          } else {
            hi = mid;
          }
        }
        add((lo + hi) / 2, tube((lo + hi) / 2));
      }
      s0 = s1;
      h0 = h1;
    }
  }
}

// The cut of one face that its edges do not bound: its turns inside the face (on a curved face),
// the whole face where it lies in the plane (a plane). False for a face on a surface of another
// kind: its cut is then taken from its triangulation.
bool FaceCut(const TopoDS_Face& face, const Cut& cut, SectionBox& box) {
  const BRepAdaptor_Surface surface(face, Standard_False);
  std::vector<Candidate> candidates;
  for (int k : {cut.u, cut.v}) {
    switch (surface.GetType()) {
      case GeomAbs_Plane: {
        const gp_Pln plane = surface.Plane();
        if (k == cut.v) break;  // once for the face
        const double tolerance = BRep_Tool::Tolerance(face);
        if (plane.Axis().Direction().IsParallel(cut.plane.Axis().Direction(), 1e-12) &&
            std::fabs(cut.Off(plane.Location())) <= tolerance) {
          // In the plane: the cut is the face, bounded by its edges.
          for (TopExp_Explorer edges(face, TopAbs_EDGE); edges.More(); edges.Next()) {
            Bnd_Box bounds;
            BRepBndLib::AddOptimal(edges.Current(), bounds, Standard_False, Standard_False);
            Widen(box, cut, bounds);
          }
        }
        break;  // a plane's cut is straight: its ends are on edges
      }
      case GeomAbs_Cylinder:
        CylinderTurns(surface.Cylinder(), cut, k, candidates);
        break;
      case GeomAbs_Cone:
        ConeTurns(surface.Cone(), cut, k, candidates);
        break;
      case GeomAbs_Sphere:
        SphereTurns(surface.Sphere(), cut, k, candidates);
        break;
      case GeomAbs_Torus:
        TorusTurns(surface.Torus(), cut, k, candidates);
        break;
      default:
        return false;
    }
  }
  if (candidates.empty()) return true;
  const double tolerance = BRep_Tool::Tolerance(face);
  const BRepTopAdaptor_FClass2d inside(face, tolerance);
  for (const Candidate& c : candidates) {
    if (std::fabs(cut.Off(c.point)) > tolerance) continue;
    const TopAbs_State state = inside.Perform(gp_Pnt2d(c.s, c.t));
    if (state == TopAbs_IN || state == TopAbs_ON) Widen(box, cut, c.point);
  }
  return true;
}

}  // namespace

void ShapeSections(const TopoDS_Shape& shape, const double low[3], const double size[3], ShapeSection cuts[3]) {
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  std::vector<Bnd_Box> reach(static_cast<size_t>(faces.Extent()));
  InParallel(faces.Extent(),
             [&](int i) { BRepBndLib::Add(faces(i + 1), reach[static_cast<size_t>(i)], Standard_False); });
  for (int axis = 0; axis < 3; ++axis) {
    const Cut cut(axis, low[axis] + size[axis] / 2);
    ShapeSection& out = cuts[axis];
    out = ShapeSection();
    // The faces the plane may meet (their boxes, enlarged by their tolerances, reach it), their
    // edges, and the edges and vertices outside faces.
    std::vector<TopoDS_Face> crossed;
    TopTools_IndexedMapOfShape edges;
    for (int i = 1; i <= faces.Extent(); ++i)
      if (!reach[static_cast<size_t>(i - 1)].IsOut(cut.plane)) {
        crossed.push_back(TopoDS::Face(faces(i)));
        TopExp::MapShapes(faces(i), TopAbs_EDGE, edges);
      }
    for (TopExp_Explorer loose(shape, TopAbs_EDGE, TopAbs_FACE); loose.More(); loose.Next()) edges.Add(loose.Current());
    for (TopExp_Explorer loose(shape, TopAbs_VERTEX, TopAbs_EDGE); loose.More(); loose.Next()) {
      const TopoDS_Vertex& vertex = TopoDS::Vertex(loose.Current());
      if (std::fabs(cut.Off(BRep_Tool::Pnt(vertex))) <= BRep_Tool::Tolerance(vertex))
        Widen(out.box, cut, BRep_Tool::Pnt(vertex));
    }
    std::vector<SectionBox> edgeBoxes(static_cast<size_t>(edges.Extent())), faceBoxes(crossed.size());
    std::vector<char> exact(crossed.size(), 1);
    const int edgeCount = edges.Extent();
    InParallel(edgeCount + static_cast<int>(crossed.size()), [&](int i) {
      if (i < edgeCount) {
        EdgeCut(TopoDS::Edge(edges(i + 1)), cut, edgeBoxes[static_cast<size_t>(i)]);
      } else {
        const size_t f = static_cast<size_t>(i - edgeCount);
        exact[f] = FaceCut(crossed[f], cut, faceBoxes[f]);
      }
    });
    for (const SectionBox& box : edgeBoxes) Widen(out.box, box);
    for (size_t f = 0; f < crossed.size(); ++f) {
      Widen(out.box, faceBoxes[f]);
      if (!exact[f]) out.fromMesh.push_back(crossed[f]);
    }
  }
}

void FaceMeshSections(const double low[3], const double size[3], ShapeSection cuts[3]) {
  for (int axis = 0; axis < 3; ++axis) {
    const Cut cut(axis, low[axis] + size[axis] / 2);
    for (const TopoDS_Face& face : cuts[axis].fromMesh) {
      TopLoc_Location location;
      const Handle(Poly_Triangulation) triangulation = BRep_Tool::Triangulation(face, location);
      if (triangulation.IsNull()) continue;
      const gp_Trsf transformation = location.Transformation();
      std::vector<gp_Pnt> nodes;
      for (int i = 1; i <= triangulation->NbNodes(); ++i)
        nodes.push_back(triangulation->Node(i).Transformed(transformation));
      for (int t = 1; t <= triangulation->NbTriangles(); ++t) {
        int n[3];
        triangulation->Triangle(t).Get(n[0], n[1], n[2]);
        for (int e = 0; e < 3; ++e) {
          const gp_Pnt& p = nodes[static_cast<size_t>(n[e] - 1)];
          const gp_Pnt& q = nodes[static_cast<size_t>(n[(e + 1) % 3] - 1)];
          const double dp = cut.Off(p), dq = cut.Off(q);
          if (dp == 0) Widen(cuts[axis].box, cut, p);
          if ((dp < 0 && dq > 0) || (dp > 0 && dq < 0))
            Widen(cuts[axis].box, cut, p.Translated(gp_Vec(p, q) * (dp / (dp - dq))));
        }
      }
    }
  }
}

// ---- a mesh's sections ----

namespace {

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

}  // namespace

void SectionsFromMesh(DerivedPart& part) {
  for (int axis = 0; axis < 3; ++axis) {
    if (part.hasSection[axis]) continue;
    double level = part.boxOrigin[axis] + part.boxSize[axis] / 2;
    part.hasSection[axis] = MeshSection(part.meshes, axis, level, part.section[axis]);
  }
}

}  // namespace geometry
}  // namespace standalone_host
