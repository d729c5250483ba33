#include "PartGeometry.h"

#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_Section.hxx>
#include <BRepBndLib.hxx>
#include <BRepClass3d_SolidClassifier.hxx>
#include <BRepGProp.hxx>
#include <BRepLProp_SLProps.hxx>
#include <BRepMesh_Context.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <Poly_Triangulation.hxx>
#include <RWStl.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TColStd_SequenceOfAsciiString.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <gp_Cylinder.hxx>
#include <gp_Pln.hxx>
#include <math_Jacobi.hxx>
#include <math_Matrix.hxx>
#include <mutex>
#include <utility>

namespace vok_standalone {

namespace {

typedef std::array<double, 3> Vec;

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

// Whether the part lies just beyond a hole's end, on its axis.
bool MaterialAt(BRepClass3d_SolidClassifier& classifier, const Vec& point, double tolerance) {
  classifier.Perform(gp_Pnt(point[0], point[1], point[2]), tolerance);
  return classifier.State() != TopAbs_OUT;
}

void SolidHoles(const TopoDS_Shape& solid, double diagonal, std::vector<DerivedHole>& holes) {
  const double tolerance = 1e-7 * diagonal + 1e-9;
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(solid, TopAbs_FACE, faces);
  std::vector<HoleFace> walls;
  for (int i = 1; i <= faces.Extent(); ++i) {
    HoleFace wall;
    if (HoleWall(TopoDS::Face(faces(i)), tolerance, wall)) walls.push_back(wall);
  }
  // A hole wall may be split in several faces: faces of one cylinder whose axial extents touch
  // make one hole, which must go all the way round (a concave fillet or a slot end does not).
  std::vector<bool> used(walls.size(), false);
  BRepClass3d_SolidClassifier classifier(solid);
  for (size_t i = 0; i < walls.size(); ++i) {
    if (used[i]) continue;
    used[i] = true;
    HoleFace hole = walls[i];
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
        grown = true;
      }
    }
    if (hole.span < 2 * M_PI - 1e-6) continue;
    const Vec start = Add(hole.origin, Scale(hole.axis, hole.t0));
    const Vec end = Add(hole.origin, Scale(hole.axis, hole.t1));
    const double probe = std::max(1e-4 * diagonal, 10 * tolerance);
    const bool startOpen = !MaterialAt(classifier, Sub(start, Scale(hole.axis, probe)), tolerance);
    const bool endOpen = !MaterialAt(classifier, Add(end, Scale(hole.axis, probe)), tolerance);
    bool fromStart;
    if (startOpen != endOpen) {
      fromStart = startOpen;  // a blind hole is entered from its open end
    } else {
      // Open (or closed) at both ends: enter so that the direction's largest component is negative.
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

bool ShapeSection(const TopoDS_Shape& shape, int axis, double level, double box[4]) {
  gp_Pnt origin(0, 0, 0);
  gp_Dir normal(axis == 0 ? 1 : 0, axis == 1 ? 1 : 0, axis == 2 ? 1 : 0);
  origin.SetCoord(axis + 1, level);
  BRepAlgoAPI_Section section(shape, gp_Pln(origin, normal), Standard_False);
  section.ComputePCurveOn1(Standard_False);
  section.Approximation(Standard_False);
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

// Millimetres per length unit of a STEP file, from the unit's name; 1 when it is not one known.
double MillimetresPerUnit(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::pair<const char*, double> kConversions[] = {{"inch", 25.4},    {"foot", 304.8}, {"yard", 914.4},
                                                                {"mile", 1609344}, {"mil", 0.0254}, {"thou", 0.0254}};
  for (const auto& c : kConversions)
    if (name == c.first) return c.second;
  static const std::pair<const char*, double> kPrefixes[] = {{"kilo", 1e6},   {"hecto", 1e5}, {"deca", 1e4},
                                                             {"deci", 100},   {"centi", 10},  {"milli", 1},
                                                             {"micro", 1e-3}, {"nano", 1e-6}, {"", 1000}};
  static const char kMetre[] = "metre";
  if (name.size() < 5 || name.compare(name.size() - 5, 5, kMetre) != 0) return 1;
  const std::string prefix = name.substr(0, name.size() - 5);
  for (const auto& p : kPrefixes)
    if (prefix == p.first) return p.second;
  return 1;
}

int DeriveStep(const std::string& path, DerivedPart& part) {
  STEPControl_Reader reader;
  if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return kDeriveUnreadable;
  // The reader converts to millimetres by default: derive in the part's own length unit instead.
  TColStd_SequenceOfAsciiString lengths, angles, solidAngles;
  reader.FileUnits(lengths, angles, solidAngles);
  // The unit is a process-wide setting of the reader: set for every file, put back after.
  struct UnitRestorer {
    STEPControl_Reader& reader;
    ~UnitRestorer() { reader.SetSystemLengthUnit(1); }
  } restorer{reader};
  reader.SetSystemLengthUnit(lengths.Length() > 0 ? MillimetresPerUnit(lengths(1).ToCString()) : 1);
  if (reader.TransferRoots() == 0) return kDeriveNoGeometry;
  const TopoDS_Shape shape = reader.OneShape();
  if (shape.IsNull()) return kDeriveNoGeometry;

  Bnd_Box bounds;
  BRepBndLib::AddOptimal(shape, bounds, Standard_False, Standard_False);
  if (bounds.IsVoid()) return kDeriveNoGeometry;
  double lo[3], hi[3];
  bounds.Get(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
  for (int k = 0; k < 3; ++k) {
    part.boxOrigin[k] = lo[k];
    part.boxSize[k] = hi[k] - lo[k];
  }
  const double diagonal = Norm(Vec{part.boxSize[0], part.boxSize[1], part.boxSize[2]});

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

  for (int axis = 0; axis < 3; ++axis)
    part.hasSection[axis] = ShapeSection(shape, axis, lo[axis] + part.boxSize[axis] / 2, part.section[axis]);

  part.holesKnown = true;
  for (TopExp_Explorer solids(shape, TopAbs_SOLID); solids.More(); solids.Next())
    SolidHoles(solids.Current(), diagonal, part.holes);

  MeshShape(shape, diagonal, part.meshes);
  if (part.meshes.empty()) return kDeriveNoGeometry;
  SectionsFromMesh(part);  // where the exact section gave nothing
  return kDeriveOk;
}

int DeriveStl(const std::string& path, DerivedPart& part) {
  Handle(Poly_Triangulation) triangulation = RWStl::ReadFile(path.c_str());
  if (triangulation.IsNull() || triangulation->NbTriangles() == 0) return kDeriveUnreadable;
  DerivedMesh mesh;
  mesh.coordinates.reserve(static_cast<size_t>(triangulation->NbNodes()) * 3);
  for (Standard_Integer i = 1; i <= triangulation->NbNodes(); ++i) {
    const gp_Pnt p = triangulation->Node(i);
    if (!std::isfinite(p.X()) || !std::isfinite(p.Y()) || !std::isfinite(p.Z())) return kDeriveUnreadable;
    mesh.coordinates.push_back(static_cast<float>(p.X()));
    mesh.coordinates.push_back(static_cast<float>(p.Y()));
    mesh.coordinates.push_back(static_cast<float>(p.Z()));
  }
  mesh.indices.reserve(static_cast<size_t>(triangulation->NbTriangles()) * 3);
  for (Standard_Integer t = 1; t <= triangulation->NbTriangles(); ++t) {
    Standard_Integer n[3];
    triangulation->Triangle(t).Get(n[0], n[1], n[2]);
    for (Standard_Integer index : n) {
      if (index < 1 || index > triangulation->NbNodes()) return kDeriveUnreadable;
      mesh.indices.push_back(static_cast<uint32_t>(index - 1));
    }
  }
  part.meshes.push_back(std::move(mesh));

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

bool StartsWithStepHeader(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  char head[64] = {};
  size_t read = std::fread(head, 1, sizeof head - 1, file);
  std::fclose(file);
  std::string text(head, read);
  size_t start = text.find_first_not_of(" \t\r\n");
  return start != std::string::npos && text.compare(start, 12, "ISO-10303-21") == 0;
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

int DerivePart(const std::string& path, DerivedPart& part) {
  SilenceOpenCascade();
  part = DerivedPart();
  try {
    if (StartsWithStepHeader(path)) {
      part.format = "STEP";
      return DeriveStep(path, part);
    }
    part.format = "STL";
    return DeriveStl(path, part);
  } catch (const Standard_Failure&) {
    return kDeriveUnreadable;
  } catch (const std::exception&) {
    return kDeriveUnreadable;
  }
}

}  // namespace vok_standalone
