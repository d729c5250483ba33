// What the part reader's geometry units share: the vector arithmetic they compute with, a part
// file's name as the streams take it, and each unit's entry point. The units: PartGeometry.cpp
// (a file's format, and DerivePart, which runs the reading), StepReading.cpp, StlReading.cpp,
// Holes.cpp (hole recognition), Sections.cpp, Meshing.cpp and PrincipalAxes.cpp. Internal to the
// part reader.
#ifndef ReaderGeometry_h
#define ReaderGeometry_h

#include <TopoDS_Shape.hxx>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#ifdef _WIN32
#include <filesystem>
#endif
#include <gp_Dir.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>
#include <string>
#include <vector>

#include "derivation/DerivedPart.h"

namespace standalone_host {
namespace geometry {

typedef std::array<double, 3> Vec;

// A part file's name as the streams take it. Names are UTF-8: on Windows the narrow name would be
// read in the ANSI code page, so the streams take it in the platform's own wide form there.
#ifdef _WIN32
inline std::filesystem::path FileName(const std::string& path) { return std::filesystem::u8path(path); }
#else
inline const std::string& FileName(const std::string& path) { return path; }
#endif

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

// Appends the holes of `solid` (whose box has the diagonal `diagonal`) to `holes`.
void SolidHoles(const TopoDS_Shape& solid, double diagonal, std::vector<DerivedHole>& holes);

// ---- sections (Sections.cpp) ----

// The exact sections of `shape` through the centre of its box (`low`, `size`) normal to each
// axis: the 2D box of each in `section`, where `hasSection` says there is one. Reads the shape,
// and cuts a copy of its faces near the planes.
void ShapeSections(const TopoDS_Shape& shape, const double low[3], const double size[3], bool hasSection[3],
                   double section[3][4]);
// The sections of the part's triangles through the centre of its box, for each axis that has none yet.
void SectionsFromMesh(DerivedPart& part);

// ---- meshing (Meshing.cpp) ----

// The triangulation of `shape` (whose box has the diagonal `diagonal`): one mesh per solid, or one
// for the whole shape when it has no solid.
void MeshShape(const TopoDS_Shape& shape, double diagonal, std::vector<DerivedMesh>& meshes);

}  // namespace geometry
}  // namespace standalone_host

#endif
