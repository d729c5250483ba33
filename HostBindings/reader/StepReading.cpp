// Reading a STEP part in its own length unit and deriving its light geometry: the exact box, the
// principal axes of its volume, sections and holes, while its triangulation is made meanwhile.
#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepGProp.hxx>
#include <BRepTools.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <OSD_Parallel.hxx>
#include <STEPControl_Reader.hxx>
#include <TColStd_SequenceOfAsciiString.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <fstream>
#include <functional>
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

// Text of a file fit for a one-line message: printable ASCII, bounded.
std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (out.size() >= 60) return out + "...";
    out += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return out;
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
  // The sections read the shape, as the measures below do, and cut its copy.
  Concurrently sectioning([&] { ShapeSections(shape, lo, part.boxSize, hasSection, section); });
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

}  // namespace geometry
}  // namespace standalone_host
