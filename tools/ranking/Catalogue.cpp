// Parts held in memory and ranked against a query: a short code per part,
// scanned for all, bounds the combined distance from below, so that the full
// distance is computed for the few parts that can still be among the nearest.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <new>
#include <queue>

#include "Ranking.h"
#include "ViewAlignments.h"

namespace luu_ranking {

namespace {

// Code layout (48 bytes): the view sums (3 classes of directions x 5 groups of features), the D2
// cumulative distribution at 16 points, then box, sections, hole count, area and volume. Each byte is a
// lower-bounding projection of its component: sums of features that any alignment pairs with
// sums of the same features, points of the cumulative distribution, the size measures themselves.
constexpr int kCodeBytes = 48;
constexpr int kViewAt = 0, kViewDims = 15;
constexpr int kD2At = 16, kD2Dims = 16;
constexpr int kBoxAt = 32, kSectionsAt = 35, kHolesAt = 41, kAreaAt = 42, kVolumeAt = 43;

// The feature groups of the view sums: silhouette Zernike of low and high order, outline
// Fourier, depth Zernike (both sides together, which an alignment may swap) of low and high order.
struct Group {
  int from, count;
  bool depth;
};
const Group kGroups[5] = {{0, 6, false},
                          {6, kViewZernike - 6, false},
                          {kViewZernike, kViewFourier, false},
                          {kViewZernike + kViewFourier, 6, true},
                          {kViewZernike + kViewFourier + 6, kViewZernike - 6, true}};

int CodeComponent(int dim) {
  if (dim < kD2At) return dim < kViewDims ? kViews : -1;
  if (dim < kBoxAt) return kD2;
  if (dim < kSectionsAt) return kBox;
  if (dim < kHolesAt) return kSections;
  if (dim == kHolesAt) return kHoles;
  if (dim == kAreaAt) return kArea;
  if (dim == kVolumeAt) return kVolume;
  return -1;
}

// The unscaled projections of a part, dimension by dimension.
void Project(const Features& f, float (&e)[kCodeBytes]) {
  std::fill(e, e + kCodeBytes, 0.0f);
  if (f.Has(kViews)) {
    for (int i = 0; i < kViewDirections; ++i) {
      const uint8_t* v = f.views.data() + i * kViewFeatures;
      const int cls = detail::DirectionClass(i);
      for (int g = 0; g < 5; ++g) {
        int sum = 0;
        for (int k = 0; k < kGroups[g].count; ++k) {
          sum += v[kGroups[g].from + k];
          if (kGroups[g].depth) sum += v[kGroups[g].from + kViewZernike + k];
        }
        e[kViewAt + cls * 5 + g] += static_cast<float>(sum);
      }
    }
  }
  if (f.Has(kD2))  // every fourth point of the cumulative distribution: part of the L1 sum
    for (int b = 0; b < kD2Dims; ++b) e[kD2At + b] = f.d2[static_cast<size_t>((b + 1) * (kD2Bins / kD2Dims) - 1)];
  if (f.Has(kBox))
    for (int k = 0; k < 3; ++k) e[kBoxAt + k] = f.box[static_cast<size_t>(k)];
  if (f.Has(kSections))
    for (int k = 0; k < 6; ++k) e[kSectionsAt + k] = f.sections[static_cast<size_t>(k)];
  if (f.Has(kHoles)) e[kHolesAt] = f.holes[0];
  if (f.Has(kArea)) e[kAreaAt] = f.area;
  if (f.Has(kVolume)) e[kVolumeAt] = f.volume;
}

struct Candidate {
  float bound;
  size_t index;
  bool operator<(const Candidate& other) const {
    return bound < other.bound || (bound == other.bound && index < other.index);
  }
};

bool Better(const Match& a, const Match& b) {
  return a.distance < b.distance || (a.distance == b.distance && a.index < b.index);
}

}  // namespace

struct Catalogue::Data {
  std::vector<Features> parts;
  std::vector<uint8_t> codes;   // kCodeBytes per part
  std::vector<uint8_t> kind;    // per part: its presence mask's place in `masks`
  std::vector<uint32_t> masks;  // the distinct presence masks of the parts
  Scales scales;
  Weights weights = Weights::Equal();
  // The code's quantisation: dimension value = (projection * factor - low) / step.
  float factor[kCodeBytes] = {};
  float low[kCodeBytes] = {};
  float step = 1;
  bool quantised = false;

  void Quantise(const float (&e)[kCodeBytes], uint32_t present, uint8_t* code) const {
    for (int d = 0; d < kCodeBytes; ++d) {
      const int c = CodeComponent(d);
      if (c < 0 || !((present >> c) & 1u)) {
        code[d] = 0;
        continue;
      }
      const float q = std::round((e[d] * factor[d] - low[d]) / step);
      code[d] = static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, q)));
    }
  }

  bool Kind(uint32_t present, uint8_t& out) {
    for (size_t i = 0; i < masks.size(); ++i)
      if (masks[i] == present) {
        out = static_cast<uint8_t>(i);
        return true;
      }
    masks.push_back(present);  // at most 2^7 masks: a byte holds the place
    out = static_cast<uint8_t>(masks.size() - 1);
    return true;
  }

  // The factors from the scales and weights, the ranges from the parts' projections, then every
  // part's code.
  void Requantise() {
    for (int d = 0; d < kCodeBytes; ++d) {
      const int c = CodeComponent(d);
      factor[d] =
          c < 0 ? 0.0f
                : static_cast<float>(weights.value[static_cast<size_t>(c)] / scales.value[static_cast<size_t>(c)]);
    }
    // Ranges from the 0.5 and 99.5 percentiles: clipping only tightens neither code, so the bound
    // holds, and a stray value does not coarsen every step.
    std::vector<float> values;
    float widest = 0;
    std::vector<std::array<float, kCodeBytes>> projected;
    const size_t n = parts.size();
    const size_t stride = std::max<size_t>(1, n / 100000);  // a sample of a large catalogue
    for (size_t i = 0; i < n; i += stride) {
      float e[kCodeBytes];
      Project(parts[i], e);
      std::array<float, kCodeBytes> p;
      for (int d = 0; d < kCodeBytes; ++d) p[static_cast<size_t>(d)] = e[d] * factor[d];
      projected.push_back(p);
    }
    for (int d = 0; d < kCodeBytes; ++d) {
      const int c = CodeComponent(d);
      values.clear();
      for (size_t s = 0; s < projected.size(); ++s)
        if (c >= 0 && parts[s * stride].Has(static_cast<Component>(c)))
          values.push_back(projected[s][static_cast<size_t>(d)]);
      if (values.empty()) {
        low[d] = 0;
        continue;
      }
      std::sort(values.begin(), values.end());
      const float lo = values[values.size() / 200], hi = values[values.size() - 1 - values.size() / 200];
      low[d] = lo;
      widest = std::max(widest, hi - lo);
    }
    step = widest > 0 ? widest / 255.0f : 1.0f;
    codes.resize(n * kCodeBytes);
    for (size_t i = 0; i < n; ++i) {
      float e[kCodeBytes];
      Project(parts[i], e);
      Quantise(e, parts[i].present, &codes[i * kCodeBytes]);
    }
    quantised = true;
  }
};

Catalogue::Catalogue() : _data(new (std::nothrow) Data) {}
Catalogue::~Catalogue() { delete _data; }

bool Catalogue::Reserve(size_t count) {
  if (!_data) return false;
  try {
    _data->parts.reserve(count);
    _data->codes.reserve(count * kCodeBytes);
    _data->kind.reserve(count);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool Catalogue::Add(const Features& features) {
  if (!_data) return false;
  try {
    uint8_t kind = 0;
    _data->Kind(features.present, kind);
    _data->parts.push_back(features);
    _data->kind.push_back(kind);
    if (_data->quantised) {
      float e[kCodeBytes];
      Project(features, e);
      const size_t at = _data->codes.size();
      _data->codes.resize(at + kCodeBytes);
      _data->Quantise(e, features.present, &_data->codes[at]);
    }
    return true;
  } catch (const std::exception&) {
    if (_data->kind.size() > _data->parts.size()) _data->kind.pop_back();
    if (_data->parts.size() > _data->kind.size()) _data->parts.pop_back();
    return false;
  }
}

size_t Catalogue::Size() const { return _data ? _data->parts.size() : 0; }
const Features& Catalogue::At(size_t index) const { return _data->parts.at(index); }

void Catalogue::UpdateScales() {
  if (!_data) return;
  _data->scales = ComputeScales(_data->parts);
  _data->quantised = false;
}

void Catalogue::SetScales(const Scales& scales) {
  if (!_data) return;
  _data->scales = scales;
  _data->quantised = false;
}

void Catalogue::SetWeights(const Weights& weights) {
  if (!_data) return;
  _data->weights = weights;
  _data->quantised = false;
}

const Scales& Catalogue::GetScales() const {
  static const Scales kDefault;
  return _data ? _data->scales : kDefault;
}

std::vector<Match> Catalogue::NearestExhaustive(const Features& query, size_t count) const {
  std::vector<Match> all;
  if (!_data) return all;
  try {
    all.reserve(_data->parts.size());
    for (size_t i = 0; i < _data->parts.size(); ++i)
      all.push_back(Match{i, Distance(query, _data->parts[i], _data->scales, _data->weights)});
    count = std::min(count, all.size());
    std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count), all.end(), Better);
    all.resize(count);
  } catch (const std::exception&) {
    all.clear();
  }
  return all;
}

std::vector<Match> Catalogue::Nearest(const Features& query, size_t count, size_t candidates) const {
  std::vector<Match> best;
  if (!_data || count == 0 || _data->parts.empty()) return best;
  try {
    Data& d = *_data;
    // The codes follow the scales and weights; made on the first query after a change.
    if (!d.quantised) const_cast<Data&>(d).Requantise();
    const size_t n = d.parts.size();
    count = std::min(count, n);

    float e[kCodeBytes];
    Project(query, e);
    uint8_t full[kCodeBytes];
    d.Quantise(e, query.present, full);
    // For each kind of part: the query's code and a mask of the dimensions both have, the weight
    // those components carry, and the slack of their rounding.
    struct Kind {
      uint8_t code[kCodeBytes];
      uint8_t mask[kCodeBytes];
      float scale;  // step / weight: code units to distance
      int dims;
      bool shared;  // false: the parts of this kind share no weighted component with the query
    };
    std::vector<Kind> kinds(d.masks.size());
    for (size_t k = 0; k < kinds.size(); ++k) {
      const uint32_t both = d.masks[k] & query.present;
      double weight = 0;
      for (int c = 0; c < kComponentCount; ++c)
        if ((both >> c) & 1u) weight += d.weights.value[static_cast<size_t>(c)];
      kinds[k].dims = 0;
      for (int dim = 0; dim < kCodeBytes; ++dim) {
        const int c = CodeComponent(dim);
        const bool used = c >= 0 && ((both >> c) & 1u) && d.factor[dim] > 0;
        kinds[k].mask[dim] = used ? 0xFF : 0;
        kinds[k].code[dim] = used ? full[dim] : 0;
        kinds[k].dims += used ? 1 : 0;
      }
      kinds[k].scale = weight > 0 ? static_cast<float>(d.step / weight) : 0.0f;
      kinds[k].shared = weight > 0;
    }

    size_t want = candidates > 0 ? std::min(candidates, n) : std::min(n, std::max<size_t>(256, 8 * count));
    for (;;) {
      // The `want` smallest bounds, by one pass over the codes.
      std::priority_queue<Candidate> heap;
      const uint8_t* code = d.codes.data();
      for (size_t i = 0; i < n; ++i, code += kCodeBytes) {
        const Kind& kind = kinds[d.kind[i]];
        unsigned sum = 0;
        for (int dim = 0; dim < kCodeBytes; ++dim) {
          const int diff = static_cast<int>(code[dim]) - static_cast<int>(kind.code[dim]);
          sum += static_cast<unsigned>(diff < 0 ? -diff : diff) & kind.mask[dim];
        }
        const float bound = kind.shared ? static_cast<float>(sum) * kind.scale : std::numeric_limits<float>::infinity();
        if (heap.size() < want) {
          heap.push(Candidate{bound, i});
        } else if (bound < heap.top().bound) {
          heap.pop();
          heap.push(Candidate{bound, i});
        }
      }
      std::vector<Candidate> order;
      order.reserve(heap.size());
      while (!heap.empty()) {
        order.push_back(heap.top());
        heap.pop();
      }
      std::reverse(order.begin(), order.end());
      const float worstBound = order.empty() ? 0 : order.back().bound;

      best.clear();
      bool settled = false;
      for (const Candidate& c : order) {
        const Kind& kind = kinds[d.kind[c.index]];
        // What the bound can be at least, whatever the rounding of either code.
        const double safe =
            kind.shared ? std::max(0.0, static_cast<double>(c.bound) - kind.dims * static_cast<double>(kind.scale))
                        : std::numeric_limits<double>::infinity();
        if (best.size() == count && safe > best.back().distance) {
          settled = true;
          break;
        }
        Match m{c.index, Distance(query, d.parts[c.index], d.scales, d.weights)};
        auto at = std::upper_bound(best.begin(), best.end(), m, Better);
        if (best.size() < count || at != best.end()) {
          best.insert(at, m);
          if (best.size() > count) best.pop_back();
        }
      }
      // Every part left out has a bound of at least the largest one kept.
      if (!settled && best.size() == count && order.size() < n) {
        double slack = 0;
        for (const Kind& kind : kinds) slack = std::max(slack, kind.dims * static_cast<double>(kind.scale));
        settled = static_cast<double>(worstBound) - slack > best.back().distance;
      }
      if (settled || candidates > 0 || want >= n) break;
      want = std::min(n, want * 4);
    }
  } catch (const std::exception&) {
    best.clear();
  }
  return best;
}

}  // namespace luu_ranking
