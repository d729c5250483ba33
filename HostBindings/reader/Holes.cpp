// Hole recognition on an exact solid: its cylindrical walls with the material outside, their
// ends (open or closed, by the faces met there), entry, direction, diameter and depth.
#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepClass3d_SolidClassifier.hxx>
#include <BRepGProp.hxx>
#include <BRepLProp_SLProps.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <Geom2d_Curve.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ListIteratorOfListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Iterator.hxx>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gp_Cylinder.hxx>
#include <gp_Pnt2d.hxx>
#include <memory>
#include <vector>

#include "Geometry.h"

namespace standalone_host {
namespace geometry {

namespace {

struct HoleFace {
  Vec origin, axis;  // the cylinder's axis line
  double radius;
  double t0, t1;  // axial extent along `axis` from `origin`
  double span;    // angle covered
};

// A cylindrical face is a hole wall when the material is outside it: its normal points
// toward the axis.
bool HoleWall(const TopoDS_Face& face, double tolerance, HoleFace& wall) {
  // The kind of surface first: the face's parameter range costs a walk of all its edges.
  if (BRepAdaptor_Surface(face, Standard_False).GetType() != GeomAbs_Cylinder) return false;
  BRepAdaptor_Surface surface(face, Standard_True);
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

}  // namespace

// A hole is entered where its wall opens onto another face: the part's face for a drilled hole,
// the floor of a counterbore or the cone of a countersink for the hole below it. A blind hole
// (closed by a floor, a drill point or a narrower hole at one end) is entered from its open end;
// a hole open at both ends from the end that opens onto a coaxial counterbore or countersink,
// else so that its direction's largest component is negative. The depth is the length of the
// cylindrical wall (a drill point beyond it is not counted).
void SolidHoles(const TopoDS_Shape& solid, double diagonal, bool parallel, std::vector<DerivedHole>& holes) {
  const double tolerance = 1e-7 * diagonal + 1e-9;
  // Each step below looks at faces or holes one by one, reading the solid alone: in parallel
  // when asked, the results kept in the faces' order.
  auto forEach = [parallel](int count, const std::function<void(int)>& work) {
    if (parallel) {
      InParallel(count, work);
    } else {
      for (int i = 0; i < count; ++i) work(i);
    }
  };
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(solid, TopAbs_FACE, faces);
  std::vector<HoleFace> found(static_cast<size_t>(faces.Extent()));
  std::vector<char> isWall(found.size(), 0);
  forEach(faces.Extent(), [&](int i) {
    isWall[static_cast<size_t>(i)] = HoleWall(TopoDS::Face(faces(i + 1)), tolerance, found[static_cast<size_t>(i)]);
  });
  std::vector<HoleFace> walls;
  std::vector<TopoDS_Face> wallFaces;
  for (int i = 1; i <= faces.Extent(); ++i) {
    if (isWall[static_cast<size_t>(i - 1)]) {
      walls.push_back(found[static_cast<size_t>(i - 1)]);
      wallFaces.push_back(TopoDS::Face(faces(i)));
    }
  }
  if (walls.empty()) return;
  TopTools_IndexedDataMapOfShapeListOfShape facesOfEdges;
  TopExp::MapShapesAndAncestors(solid, TopAbs_EDGE, TopAbs_FACE, facesOfEdges);
  // A hole wall may be split in several faces: faces of one cylinder whose axial extents touch
  // make one hole, which must go all the way round (a concave fillet or a slot end does not).
  struct Candidate {
    HoleFace hole;
    std::vector<TopoDS_Face> wall;
    HoleEnd ends[2];
  };
  std::vector<Candidate> candidates;
  std::vector<bool> used(walls.size(), false);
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
    candidates.push_back({hole, wall, {}});
  }
  forEach(static_cast<int>(candidates.size()), [&](int i) {
    Candidate& c = candidates[static_cast<size_t>(i)];
    HoleEnds(c.wall, c.hole, facesOfEdges, c.ends);
  });
  std::unique_ptr<BRepClass3d_SolidClassifier> classifier;  // made only if it is needed
  for (Candidate& c : candidates) {
    const HoleFace& hole = c.hole;
    const HoleEnd* ends = c.ends;
    const Vec start = Add(hole.origin, Scale(hole.axis, hole.t0));
    const Vec end = Add(hole.origin, Scale(hole.axis, hole.t1));
    auto Coaxial = [&](const HoleEnd& e) {
      for (const TopoDS_Face& face : e.openings)
        if (CoaxialFace(face, hole, tolerance)) return true;
      return false;
    };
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

}  // namespace geometry
}  // namespace standalone_host
