// The components of the distance between two parts, their scales over a
// catalogue, and the combined distance.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <random>

#include "Ranking.h"
#include "ViewAlignments.h"

namespace luu_ranking {

namespace {

const int kSilhouetteBytes = kViewZernike + kViewFourier;  // the bytes that look alike from both sides
const int kFrontAt = kSilhouetteBytes;
const int kBackAt = kSilhouetteBytes + kViewZernike;

int L1(const uint8_t* a, const uint8_t* b, int n) {
  int sum = 0;
  for (int i = 0; i < n; ++i) sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
  return sum;
}

// The least, over the alignments, of the summed distances of the views each alignment pairs.
double ViewDistance(const Features& a, const Features& b) {
  // Each pair of directions of one class, once seen the same way and once reversed.
  int same[kViewDirections][kViewDirections], reversed[kViewDirections][kViewDirections];
  for (int i = 0; i < kViewDirections; ++i) {
    const uint8_t* va = a.views.data() + i * kViewFeatures;
    for (int j = 0; j < kViewDirections; ++j) {
      if (detail::DirectionClass(i) != detail::DirectionClass(j)) continue;
      const uint8_t* vb = b.views.data() + j * kViewFeatures;
      const int outline = L1(va, vb, kSilhouetteBytes);
      same[i][j] =
          outline + L1(va + kFrontAt, vb + kFrontAt, kViewZernike) + L1(va + kBackAt, vb + kBackAt, kViewZernike);
      reversed[i][j] =
          outline + L1(va + kFrontAt, vb + kBackAt, kViewZernike) + L1(va + kBackAt, vb + kFrontAt, kViewZernike);
    }
  }
  int best = std::numeric_limits<int>::max();
  const detail::Alignment* alignments = detail::Alignments();
  for (int g = 0; g < detail::kAlignmentCount; ++g) {
    const detail::Alignment& al = alignments[g];
    int sum = 0;
    for (int i = 0; i < kViewDirections && sum < best; ++i)
      sum += al.reversed[i] ? reversed[i][al.target[i]] : same[i][al.target[i]];
    best = std::min(best, sum);
  }
  return best;
}

template <size_t N>
double L1(const std::array<float, N>& a, const std::array<float, N>& b) {
  double sum = 0;
  for (size_t i = 0; i < N; ++i) sum += std::fabs(static_cast<double>(a[i]) - static_cast<double>(b[i]));
  return sum;
}

double HoleDistance(const Features& a, const Features& b) {
  double d = std::fabs(static_cast<double>(a.holes[0]) - b.holes[0]);
  // Sizes compare only between parts that both have holes: the count tells the rest.
  if (a.holes[0] > 0 && b.holes[0] > 0)
    d += std::fabs(static_cast<double>(a.holes[1]) - b.holes[1]) +
         std::fabs(static_cast<double>(a.holes[2]) - b.holes[2]);
  return d;
}

double ComponentOf(const Features& a, const Features& b, int c) {
  switch (c) {
    case kViews:
      return ViewDistance(a, b);
    case kD2:
      return L1(a.d2, b.d2);
    case kBox:
      return L1(a.box, b.box);
    case kSections:
      return L1(a.sections, b.sections);
    case kHoles:
      return HoleDistance(a, b);
    case kArea:
      return std::fabs(static_cast<double>(a.area) - b.area);
    case kVolume:
      return std::fabs(static_cast<double>(a.volume) - b.volume);
  }
  return 0;
}

double Median(std::vector<double>& values) {
  if (values.empty()) return 0;
  const size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
  double m = values[middle];
  if (values.size() % 2 == 0) {
    m = (m + *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle))) / 2;
  }
  return m;
}

}  // namespace

double ScaleFloor(int component) {
  // The measures are logarithms of lengths, areas and volumes: turned, mirrored, moved or meshed
  // again, a part's change by at most about half a percent each (the part families). 1 % is above
  // that, and far below the differences between unlike parts.
  const double kResolution = 0.01;
  switch (component) {
    case kBox:
    case kHoles:
      return 3 * kResolution;
    case kSections:
      return 6 * kResolution;
    case kArea:
    case kVolume:
      return kResolution;
  }
  return 0;
}

Weights Weights::Equal() {
  Weights w;
  w.value.fill(1.0);
  return w;
}

Weights Weights::Only(Component component) {
  Weights w;
  w.value.fill(0.0);
  if (component >= 0 && component < kComponentCount) w.value[static_cast<size_t>(component)] = 1.0;
  return w;
}

ComponentDistances Components(const Features& a, const Features& b) {
  ComponentDistances d;
  for (int c = 0; c < kComponentCount; ++c)
    d[static_cast<size_t>(c)] =
        a.Has(static_cast<luu_ranking::Component>(c)) && b.Has(static_cast<luu_ranking::Component>(c))
            ? ComponentOf(a, b, c)
            : -1;
  return d;
}

double Distance(const Features& a, const Features& b, const Scales& scales, const Weights& weights) {
  double sum = 0, weight = 0;
  const uint32_t both = a.present & b.present;
  for (int c = 0; c < kComponentCount; ++c) {
    const double w = weights.value[static_cast<size_t>(c)];
    if (!((both >> c) & 1u) || !(w > 0)) continue;
    sum += w * ComponentOf(a, b, c) / scales.value[static_cast<size_t>(c)];
    weight += w;
  }
  return weight > 0 ? sum / weight : std::numeric_limits<double>::infinity();
}

Scales ComputeScales(const std::vector<const Features*>& parts, size_t maxPairs) {
  Scales scales;
  const size_t n = parts.size();
  if (n < 2) return scales;
  try {
    // Every pair when there are few enough, else pairs drawn from a fixed seed (raw bits: the
    // standard's distributions differ between libraries).
    std::vector<std::pair<size_t, size_t>> pairs;
    if (n * (n - 1) / 2 <= maxPairs) {
      for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) pairs.emplace_back(i, j);
    } else {
      std::mt19937_64 generator(0x5CA1E5ULL);
      while (pairs.size() < maxPairs) {
        const size_t i = static_cast<size_t>(generator() % n), j = static_cast<size_t>(generator() % n);
        if (i != j) pairs.emplace_back(i, j);
      }
    }
    std::vector<double> values;
    values.reserve(pairs.size());
    for (int c = 0; c < kComponentCount; ++c) {
      values.clear();
      for (const auto& p : pairs) {
        const Features& a = *parts[p.first];
        const Features& b = *parts[p.second];
        if (a.Has(static_cast<luu_ranking::Component>(c)) && b.Has(static_cast<luu_ranking::Component>(c)))
          values.push_back(ComponentOf(a, b, c));
      }
      const double m = std::max(Median(values), ScaleFloor(c));
      scales.value[static_cast<size_t>(c)] = values.size() > 0 && m > 0 && std::isfinite(m) ? m : 1.0;
    }
  } catch (const std::exception&) {
    return Scales();
  }
  return scales;
}

Scales ComputeScales(const std::vector<Features>& parts, size_t maxPairs) {
  std::vector<const Features*> pointers;
  try {
    pointers.reserve(parts.size());
    for (const Features& f : parts) pointers.push_back(&f);
  } catch (const std::exception&) {
    return Scales();
  }
  return ComputeScales(pointers, maxPairs);
}

}  // namespace luu_ranking
