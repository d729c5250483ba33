// A D2 shape distribution (the histogram of distances between random pairs of
// surface points) with the bounding box, area and volume of the surface. The
// random points come from a fixed seed and a generator whose sequence the
// standard fixes, so a representation always gives the same query.
#include "derivation/ShapeSignature.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>

#include "VOKRep.h"
#include "derivation/RepFile.h"

namespace standalone_host {

namespace {

const int kVersion = 1;  // of the D2 kind: kept as first published
// The query's layout: 1 held D2 alone; 2 adds the view descriptor and the principal frame, when
// the representation carries them.
const int kSignatureVersion = 2;
const uint64_t kSeed = 0x5EED5EED2D2DULL;
const int kPairs = 8192;
const int kBins = 64;

typedef std::array<double, 3> Vec;

Vec Sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec Cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Norm(const Vec& a) { return std::sqrt(Dot(a, a)); }

struct Triangle {
  Vec a, b, c;
};

void CollectTriangles(const VOKRep& rep, std::vector<Triangle>& out, int depth) {
  if (depth > 64) return;
  if (rep.IsAKindOf("VOK3DBagRep")) {
    const VOK3DBagRep& bag = static_cast<const VOK3DBagRep&>(rep);
    for (size_t i = 0; i < bag.GetChildCount(); ++i) CollectTriangles(*bag.GetChild(i), out, depth + 1);
    return;
  }
  if (!rep.IsAKindOf("VOK3DRep")) return;
  const VOK3DRep& mesh = static_cast<const VOK3DRep&>(rep);
  const std::vector<float>& xyz = mesh.GetCoordinates();
  const std::vector<uint32_t>& index = mesh.GetIndices();
  auto vertex = [&](uint32_t i) { return Vec{xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]}; };
  for (size_t t = 0; t + 2 < index.size(); t += 3)
    out.push_back({vertex(index[t]), vertex(index[t + 1]), vertex(index[t + 2])});
}

// Uniform in [0, 1) from the generator's raw 64 bits (the standard distributions are not
// specified bit for bit).
double Uniform(std::mt19937_64& generator) { return static_cast<double>(generator() >> 11) * 0x1.0p-53; }

}  // namespace

bool ComputeShapeSignature(const VOKRep& rep, std::string& json) {
  try {
    std::vector<Triangle> triangles;
    CollectTriangles(rep, triangles, 0);
    if (triangles.empty()) return false;

    Vec low{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    Vec high{-low[0], -low[1], -low[2]};
    std::vector<double> cumulative(triangles.size());
    double area = 0, volume = 0;
    for (size_t i = 0; i < triangles.size(); ++i) {
      const Triangle& t = triangles[i];
      for (const Vec* p : {&t.a, &t.b, &t.c})
        for (int k = 0; k < 3; ++k) {
          low[k] = std::min(low[k], (*p)[k]);
          high[k] = std::max(high[k], (*p)[k]);
        }
      Vec n = Cross(Sub(t.b, t.a), Sub(t.c, t.a));
      area += Norm(n) / 2;
      volume += Dot(t.a, Cross(t.b, t.c)) / 6;  // signed tetrahedra from the origin
      cumulative[i] = area;
    }
    if (!(area > 0)) return false;

    // Area-weighted surface points: a triangle by its share of the area, a point in it by the
    // square-root rule, which is uniform over the triangle.
    std::mt19937_64 generator(kSeed);
    auto samplePoint = [&]() {
      double pick = Uniform(generator) * area;
      size_t i = static_cast<size_t>(std::upper_bound(cumulative.begin(), cumulative.end(), pick) - cumulative.begin());
      if (i >= triangles.size()) i = triangles.size() - 1;
      const Triangle& t = triangles[i];
      double r1 = std::sqrt(Uniform(generator)), r2 = Uniform(generator);
      double wa = 1 - r1, wb = r1 * (1 - r2), wc = r1 * r2;
      return Vec{wa * t.a[0] + wb * t.b[0] + wc * t.c[0], wa * t.a[1] + wb * t.b[1] + wc * t.c[1],
                 wa * t.a[2] + wb * t.b[2] + wc * t.c[2]};
    };
    const double diagonal = Norm(Sub(high, low));
    std::vector<int> counts(kBins, 0);
    for (int pair = 0; pair < kPairs; ++pair) {
      Vec p = samplePoint();
      Vec q = samplePoint();
      double d = Norm(Sub(p, q));
      int bin = diagonal > 0 ? static_cast<int>(d / diagonal * kBins) : 0;
      counts[std::min(std::max(bin, 0), kBins - 1)]++;
    }

    nlohmann::ordered_json histogram = nlohmann::ordered_json::array();
    for (int c : counts) histogram.push_back(static_cast<double>(c) / kPairs);
    nlohmann::ordered_json query;
    query["signature"] = {
        {"kind", "D2"},
        {"version", kVersion},
        {"triangleCount", triangles.size()},
        {"boundingBox", {{"min", {low[0], low[1], low[2]}}, {"max", {high[0], high[1], high[2]}}}},
        {"area", area},
        {"volume", std::fabs(volume)},
        {"d2",
         {{"seed", kSeed}, {"pairs", kPairs}, {"bins", kBins}, {"maxDistance", diagonal}, {"histogram", histogram}}},
        {"signatureVersion", kSignatureVersion}};
    if (const part_views::PartViews* views = RepViews(rep)) {
      nlohmann::ordered_json features = nlohmann::ordered_json::array();
      for (uint8_t v : views->features) features.push_back(v);
      query["signature"]["views"] = {{"version", part_views::kVersion},
                                     {"directions", part_views::kDirections},
                                     {"featuresPerView", part_views::kFeaturesPerView},
                                     {"resolution", part_views::kResolution},
                                     {"features", features}};
      nlohmann::ordered_json extents = nlohmann::ordered_json::array(), sections = nlohmann::ordered_json::array();
      for (int k = 0; k < 3; ++k) {
        extents.push_back(views->extents[k]);
        sections.push_back({views->sections[k][0], views->sections[k][1]});
      }
      query["signature"]["frame"] = {{"version", 1}, {"extents", extents}, {"sections", sections}};
    }
    json = query.dump();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace standalone_host
