// Reading an STL mesh (text or binary) and deriving its light geometry from the triangles: box,
// principal axes (the mass properties of the closed surface) and sections.
#include <OSD_Path.hxx>
#include <Poly_Triangulation.hxx>
#include <RWStl.hxx>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Geometry.h"

namespace standalone_host {
namespace geometry {

namespace {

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

}  // namespace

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

}  // namespace geometry
}  // namespace standalone_host
