// What the part reader's geometry units share: the vector arithmetic they compute with, the part
// file (PartFiles.h), and each unit's entry point. The units: PartGeometry.cpp
// (a file's format, and DerivePart, which runs the reading), StepReading.cpp, StlReading.cpp,
// Holes.cpp (hole recognition), Sections.cpp, Meshing.cpp and PrincipalAxes.cpp. Internal to the
// part reader.
#ifndef ReaderGeometry_h
#define ReaderGeometry_h

#include <GProp_GProps.hxx>
#include <OSD_Parallel.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <gp_Dir.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>
#include <mutex>
#include <string>
#include <vector>

#include "PartFiles.h"
#include "derivation/DerivedPart.h"

namespace standalone_host {
namespace geometry {

typedef std::array<double, 3> Vec;

inline Vec Add(const Vec& a, const Vec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec Sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec Scale(const Vec& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec Cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double Norm(const Vec& a) { return std::sqrt(Dot(a, a)); }
inline Vec Unit(const Vec& a) {
  double n = Norm(a);
  return n > 0 ? Scale(a, 1 / n) : a;
}
inline Vec FromPnt(const gp_Pnt& p) { return {p.X(), p.Y(), p.Z()}; }
inline Vec FromDir(const gp_Dir& d) { return {d.X(), d.Y(), d.Z()}; }
inline Vec FromVec(const gp_Vec& v) { return {v.X(), v.Y(), v.Z()}; }

// An axis's sign is arbitrary: make its largest component positive so the same part
// always gives the same orientation.
inline Vec CanonicalSign(const Vec& v) {
  int largest = 0;
  for (int k = 1; k < 3; ++k)
    if (std::fabs(v[k]) > std::fabs(v[largest]) + 1e-12) largest = k;
  return v[largest] < 0 ? Scale(v, -1) : v;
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

// Records why the reading failed (one line) and gives the result code.
inline int Fail(DerivedPart& part, int code, const std::string& failure) {
  part.failure = failure;
  return code;
}

// ---- principal axes (PrincipalAxes.cpp) ----

// Principal axes of an inertia tensor (about the centre) as the rows of a rotation, from the
// smallest moment (the part's longest direction) to the largest; the translation puts the
// centre at the origin. Equal moments leave axes free: they are then chosen from the world axes.
void PrincipalOrientation(const double inertia[3][3], const Vec& centre, double out[12]);

// ---- STEP reading (StepReading.cpp) ----

// Derives the STEP part in `path`, whose text starts `skip` bytes in (after a byte order mark).
int DeriveStep(const std::string& path, size_t skip, DerivedPart& part);

// ---- STL reading (StlReading.cpp) ----

// Derives the STL mesh in `path`; `declared` is a binary STL's triangle count (its size was
// checked against it).
int DeriveStl(const std::string& path, bool binary, uint64_t declared, DerivedPart& part);

// ---- hole recognition (Holes.cpp) ----

// Appends the holes of `solid` (whose box has the diagonal `diagonal`) to `holes`, looking at its
// faces in parallel when `parallel` says so. Only reads the solid.
void SolidHoles(const TopoDS_Shape& solid, double diagonal, bool parallel, std::vector<DerivedHole>& holes);

// ---- volume (Volume.cpp) ----

// The shape's exact volume properties, exactly as BRepGProp::VolumeProperties gives them, its
// faces integrated in parallel. Only reads the shape.
void ExactVolumeProperties(const TopoDS_Shape& shape, GProp_GProps& properties);

// ---- sections (Sections.cpp) ----

// A section's 2D box (umin, vmin, umax, vmax), once it holds a point.
struct SectionBox {
  bool any = false;
  double box[4] = {0, 0, 0, 0};
};
// The section of a shape by one plane: the box of its exact cut, and the faces whose cut is to be
// taken from their triangulation (faces on surfaces other than planes, cylinders, cones, spheres
// and tori).
struct ShapeSection {
  SectionBox box;
  std::vector<TopoDS_Face> fromMesh;
};
// The sections of `shape` through the centre of its box (`low`, `size`) normal to each axis, each
// face the plane crosses cut directly (in parallel). Only reads the shape.
void ShapeSections(const TopoDS_Shape& shape, const double low[3], const double size[3], ShapeSection cuts[3]);
// Adds to each of `cuts` the cut of the triangulation of each face it leaves to the mesh (once the
// shape is meshed).
void FaceMeshSections(const double low[3], const double size[3], ShapeSection cuts[3]);
// The sections of the part's triangles through the centre of its box, for each axis that has none yet.
void SectionsFromMesh(DerivedPart& part);

// ---- meshing (Meshing.cpp) ----

// The triangulation of `shape` (whose box has the diagonal `diagonal`): one mesh per solid, or one
// for the whole shape when it has no solid. The mesher puts each face's triangulation into the
// face as it is made (no measure reads a triangulation); before it stores the edges' polygons it
// calls `hold`, which returns once nothing else reads the shape.
void MeshShape(const TopoDS_Shape& shape, double diagonal, const std::function<void()>& hold,
               std::vector<DerivedMesh>& meshes);

}  // namespace geometry
}  // namespace standalone_host

#endif
