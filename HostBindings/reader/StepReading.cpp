// Reading a STEP part in its own length unit and deriving its light geometry: the exact box, the
// principal axes of its volume, sections and holes, while its triangulation is made meanwhile.
#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <BRepGProp.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <OSD_Parallel.hxx>
#include <STEPControl_Reader.hxx>
#include <StepData_StepModel.hxx>
#include <StepGeom_CartesianPoint.hxx>
#include <TColStd_SequenceOfAsciiString.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Geometry.h"

namespace standalone_host {
namespace geometry {

namespace {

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

// The exact box of a face on a sphere, over the face's parameter range, as BRepBndLib::AddOptimal
// takes it, whose numerical search costs milliseconds on each. Along a parallel a coordinate is
// A cos u + B sin u + D, with the same ratio of A to B on every parallel; along a meridian it is
// E cos v + F sin v + G: its extremes over the range lie where the range ends or where these
// derivatives vanish. False when the face is on no sphere.
bool SphereFaceBox(const TopoDS_Face& face, Bnd_Box& box) {
  // Without the face's restriction: the surface's kind and points are the same, and its bounds,
  // which a plane's edges without curves on it would have to be projected for, are not needed.
  BRepAdaptor_Surface surface(face, Standard_False);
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

// Whether any face of `shape` already holds a triangulation, or any edge a polygon.
bool HoldsTriangulations(const TopoDS_Shape& shape) {
  TopLoc_Location location;
  for (TopExp_Explorer faces(shape, TopAbs_FACE); faces.More(); faces.Next())
    if (!BRep_Tool::Triangulation(TopoDS::Face(faces.Current()), location).IsNull()) return true;
  for (TopExp_Explorer edges(shape, TopAbs_EDGE); edges.More(); edges.Next())
    if (!BRep_Tool::Polygon3D(TopoDS::Edge(edges.Current()), location).IsNull()) return true;
  return false;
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

// The farthest from the origin, in the file's own length unit, that a coordinate of a part may lie:
// 1,000 km in millimetres, beyond any physical part, and where the spacing of double numbers
// reaches the part kernel's smallest tolerance (1e-7 of the unit). A point beyond it, or one
// that is not a number, would send the shape's healing and meshing spinning for minutes.
const double kFarthestCoordinate = 1e9;

// Why the model cannot be a physical part, or empty: a point that is not a number or lies beyond
// kFarthestCoordinate, named by its entity number.
std::string FarPoint(const Handle(StepData_StepModel) & model) {
  if (model.IsNull()) return "";
  for (int i = 1; i <= model->NbEntities(); ++i) {
    const Handle(StepGeom_CartesianPoint) point = Handle(StepGeom_CartesianPoint)::DownCast(model->Value(i));
    if (point.IsNull()) continue;
    for (int k = 1; k <= point->NbCoordinates(); ++k) {
      const double coordinate = point->CoordinatesValue(k);
      if (std::fabs(coordinate) <= kFarthestCoordinate) continue;
      const std::string entity = "#" + std::to_string(model->IdentLabel(point));
      if (std::isnan(coordinate)) return "the STEP file's point " + entity + " has a coordinate that is not a number";
      char text[64];
      std::snprintf(text, sizeof text, "%.10g", coordinate);
      return "the STEP file's point " + entity + " has the coordinate " + text +
             ", beyond any physical part (at most 1e9 of the file's length unit)";
    }
  }
  return "";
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

}  // namespace

int DeriveStep(const std::string& path, size_t skip, DerivedPart& part) {
  // The part reader exits as soon as it has answered: the file's model and the shape are never
  // freed, since taking them apart costs a fair share of the reading.
  STEPControl_Reader& reader = *new STEPControl_Reader;
  IFSelect_ReturnStatus read;
  if (skip == 0) {
    read = reader.ReadFile(SystemName(path).c_str());
  } else {
    // The reader takes no byte order mark: it reads the text after it.
    std::ifstream stream(FileName(path), std::ios::binary);
    stream.seekg(static_cast<std::streamoff>(skip));
    if (!stream) return Fail(part, kDeriveUnreadable, "the STEP file cannot be read");
    read = reader.ReadStream(path.c_str(), stream);
  }
  if (read != IFSelect_RetDone) return Fail(part, kDeriveUnreadable, "the STEP file cannot be read");
  // Refused on sight, before the transfer heals the shape.
  const std::string farPoint = FarPoint(reader.StepModel());
  if (!farPoint.empty()) return Fail(part, kDeriveUnreadable, farPoint);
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
  // The triangulation is made meanwhile, on the meshing's thread, while the measures below read the
  // shape; the mesher stores it into the shape's faces and edges only once they are done. A shape
  // that holds triangulations of its own (which the mesher would replace first) is meshed after
  // them.
  std::promise<void> measured;
  std::shared_future<void> measuresDone = measured.get_future().share();
  struct Opener {  // the measures end on every path, a failure's too
    std::promise<void>& promise;
    bool opened = false;
    void Open() {
      if (!opened) promise.set_value();
      opened = true;
    }
    ~Opener() { Open(); }
  };
  std::vector<DerivedMesh> meshes;
  const bool meshedAlready = HoldsTriangulations(shape);
  std::unique_ptr<Concurrently> meshing;
  if (!meshedAlready)
    meshing.reset(new Concurrently([&] {
      MeshShape(
          shape, diagonal, [&] { measuresDone.wait(); }, meshes);
    }));
  Opener opener{measured};
  ShapeSection sections[3];
  ShapeSections(shape, lo, part.boxSize, sections);
  GProp_GProps properties;
  ExactVolumeProperties(shape, properties);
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

  // The holes, solid by solid in parallel (each solid's in turn, in parallel, when there is one).
  part.holesKnown = true;
  std::vector<TopoDS_Shape> solids;
  for (TopExp_Explorer explorer(shape, TopAbs_SOLID); explorer.More(); explorer.Next())
    solids.push_back(explorer.Current());
  std::vector<std::vector<DerivedHole>> holes(solids.size());
  if (solids.size() == 1) {
    SolidHoles(solids[0], diagonal, true, holes[0]);
  } else {
    InParallel(static_cast<int>(solids.size()), [&](int i) {
      SolidHoles(solids[static_cast<size_t>(i)], diagonal, false, holes[static_cast<size_t>(i)]);
    });
  }
  for (const std::vector<DerivedHole>& own : holes) part.holes.insert(part.holes.end(), own.begin(), own.end());

  opener.Open();
  if (meshing) {
    meshing->Finish();
  } else {
    MeshShape(
        shape, diagonal, [] {}, meshes);
  }
  part.meshes = std::move(meshes);
  if (part.meshes.empty()) return Fail(part, kDeriveNoGeometry, "the STEP file's shape has no surface to mesh");
  FaceMeshSections(lo, part.boxSize, sections);
  for (int axis = 0; axis < 3; ++axis) {
    part.hasSection[axis] = sections[axis].box.any;
    if (part.hasSection[axis]) std::copy(sections[axis].box.box, sections[axis].box.box + 4, part.section[axis]);
  }
  SectionsFromMesh(part);  // where no face meets the plane
  return kDeriveOk;
}

}  // namespace geometry
}  // namespace standalone_host
