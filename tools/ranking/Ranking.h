// The ranking of similar parts: one distance between two parts, computed from
// their signature queries (the view descriptor, the D2 shape distribution, the
// area and volume, the part's extents in its principal frame) and their light
// specs (box, section boxes, holes), and the nearest parts of a query among
// many held in memory.
//
// Each component's distance is divided by its scale, the median of that
// component's distance between parts of the catalogue, so that every
// component counts alike whatever its units; the combined distance is the
// weighted mean of the scaled components present in both parts (equal weights
// by default). The part's size is measured once, by the box: the sections,
// holes, area and volume are taken relative to the box, and the views see the
// part with its proportions taken out. A component that one of the two parts lacks (an STL file knows
// no holes, an older signature has no view descriptor) is left out of that
// pair's mean: the part is neither favoured nor pushed away by what it lacks.
//
// Nothing here throws: allocation failures and malformed input are results.
#ifndef LUU_RANKING_H
#define LUU_RANKING_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace luu_ranking {

/** The components of the distance, in the order of every per-component array. */
enum Component : int {
  kViews = 0,     // view descriptor: silhouettes and depth images from 13 directions
  kD2 = 1,        // D2 shape distribution over distances relative to their mean (scale-free)
  kBox = 2,       // sorted sides of the box (principal frame when the signature has one): size and proportions
  kSections = 3,  // the three central sections, relative to the box
  kHoles = 4,     // hole count, diameters and depths (relative to the box)
  kArea = 5,      // surface area, relative to the box's
  kVolume = 6,    // enclosed volume, relative to the box's
  kComponentCount = 7
};

/** "views", "d2", "box", "sections", "holes", "area", "volume"; "" out of range. */
const char* ComponentName(int component);

/** One hole of the light specs. */
struct HoleSpec {
  double diameter = 0;
  double depth = 0;
};

/** The light specs of a part as LUIndexing::getSpecs gives them (see RankingHostSpecs.h for the
 * conversion from the host's record). */
struct PartSpecs {
  double boxSize[3] = {0, 0, 0};  // sides of the box, in the part's units
  bool hasSection[3] = {false, false, false};
  double section[3][4] = {};  // umin, vmin, umax, vmax of the section normal to x, y, z
  bool holesKnown = false;    // false for a mesh (STL): it has no features to find holes in
  std::vector<HoleSpec> holes;
};

/** The view descriptor's layout (signature "views", version 2): 13 directions (the 3 principal
 * axes, the 6 diagonals of their planes, the 4 diagonals of their octants), 116 bytes each:
 * 36 Zernike magnitudes (orders 0 to 10) of the silhouette, 8 Fourier magnitudes of its outline,
 * 36 Zernike magnitudes of the depth image seen along the direction and 36 of the one seen
 * against it. */
constexpr int kViewDirections = 13;
constexpr int kViewZernike = 36;
constexpr int kViewFourier = 8;
constexpr int kViewFeatures = 2 * kViewZernike + kViewFourier + kViewZernike;  // 116
constexpr int kD2Bins = 64;

/** A part's compact features: what the distance reads. Build them with MakeFeatures, store them
 * with EncodeFeatures. */
struct Features {
  uint32_t present = 0;  // bit (1 << Component) for each component the part has
  std::array<uint8_t, kViewDirections * kViewFeatures> views{};
  std::array<float, kD2Bins> d2{};  // cumulative D2 distribution over 0 to 3 mean distances
  std::array<float, 3> box{};       // ln of the sides, ascending
  std::array<float, 6> sections{};  // ln of each section's sides over the box's along the same axes,
                                    // each section's two ascending, the sections by the box's order
  std::array<float, 3> holes{};     // ln(1 + count), mean ln diameter and mean ln depth over the
                                    // box's mean side (the cube root of its volume)
  float area = 0;                   // ln of the area over the box's
  float volume = 0;                 // ln of the volume over the box's
  bool Has(Component c) const { return (present >> c) & 1u; }
};

/** The features of a part from its signature query (the JSON text the signature component gave)
 * and its light specs. False, with `error` saying why, when the query is not a signature this
 * unit reads (not JSON, no "signature" object, no D2 histogram); a view descriptor or frame of
 * another version is left out (the component is then missing), never misread. */
bool MakeFeatures(const std::string& signatureJson, const PartSpecs& specs, Features& features,
                  std::string* error = nullptr);

/** The features as a compact byte blob for storage ("LURF", version 2, then the fields,
 * little-endian); appended to `blob`. */
void EncodeFeatures(const Features& features, std::string& blob);
/** Reads what EncodeFeatures wrote: false, with `features` empty, for anything else (every size
 * and value checked), a blob of an earlier version among them (its features compare with no
 * current one: derive the part again). */
bool DecodeFeatures(const void* data, size_t size, Features& features);

/** The scale of each component: the median of its distance over pairs of catalogue parts that
 * both have it, but for the measures kept as logarithms (box, sections, holes, area, volume) at
 * least their resolution, ScaleFloor: in a catalogue whose parts all share one such measure
 * (the sections of boxes of any size, say) the median is the rounding of the mesh, which must not
 * count as a difference. 1 where fewer than two parts have a component, or the median of views
 * or D2 is 0. */
struct Scales {
  std::array<double, kComponentCount> value;
  Scales() { value.fill(1.0); }
};

/** The least scale of a component: 0.01 (a difference of 1 %) for each logarithm it sums (box 3,
 * sections 6, holes 3, area 1, volume 1), 0 for the views and D2. */
double ScaleFloor(int component);

/** The scales of a catalogue, from at most `maxPairs` pairs drawn with a fixed seed (so the same
 * catalogue always gives the same scales). */
Scales ComputeScales(const std::vector<const Features*>& parts, size_t maxPairs = 20000);
Scales ComputeScales(const std::vector<Features>& parts, size_t maxPairs = 20000);

/** The weight of each component in the combined distance. */
struct Weights {
  std::array<double, kComponentCount> value;
  /** Every component alike: the ranking's default. */
  static Weights Equal();
  /** One component alone (the benchmark compares D2 alone and the views alone). */
  static Weights Only(Component component);
};

/** The distance of each component between two parts, unscaled; -1 where either part lacks it. */
typedef std::array<double, kComponentCount> ComponentDistances;
ComponentDistances Components(const Features& a, const Features& b);

/** The combined distance: the weighted mean of the scaled components that both parts have;
 * symmetric, 0 for a part and itself; +infinity when the parts share no weighted component. */
double Distance(const Features& a, const Features& b, const Scales& scales, const Weights& weights = Weights::Equal());

struct Match {
  size_t index;     // of the part in the catalogue, in the order of Add
  double distance;  // Distance(query, part)
};

/** Many parts held in memory and ranked against a query. Each part also keeps a short code (48
 * bytes) whose distance bounds the combined distance from below: a query scans the codes of all
 * parts, then computes the full distance of the most promising ones only, best first, until no
 * remaining bound can beat the N-th best. */
class Catalogue {
 public:
  Catalogue();
  ~Catalogue();
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  /** Room for `count` parts; false when that memory cannot be had. */
  bool Reserve(size_t count);
  /** Adds a part (its index is the count before the call); false when memory runs out. */
  bool Add(const Features& features);
  size_t Size() const;
  const Features& At(size_t index) const;

  /** The scales of the parts held (ComputeScales), also used from then on. */
  void UpdateScales();
  /** Sets the scales (as stored with an index, say) and the weights. */
  void SetScales(const Scales& scales);
  void SetWeights(const Weights& weights);
  const Scales& GetScales() const;

  /** The `count` parts nearest to `query`, nearest first (ties by index). The first query after
   * Add, UpdateScales, SetScales or SetWeights makes the codes: queries may run on several threads
   * at once only after it. At most `candidates`
   * parts get their full distance computed (0: as many as the bound requires, i.e. exact). */
  std::vector<Match> Nearest(const Features& query, size_t count, size_t candidates = 0) const;
  /** The same by computing every part's full distance (for checks and measurements). */
  std::vector<Match> NearestExhaustive(const Features& query, size_t count) const;

 private:
  struct Data;
  Data* _data;
};

}  // namespace luu_ranking

#endif
