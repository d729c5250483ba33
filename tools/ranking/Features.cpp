// The features of a part, read from its signature query and light specs, and
// their storage form.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>

#include "Ranking.h"

namespace luu_ranking {

namespace {

static_assert(std::numeric_limits<float>::is_iec559, "stored features are IEEE 754 numbers");

const char kMagic[4] = {'L', 'U', 'R', 'F'};
// 2: the views of the second descriptor, the measures other than the box taken relative to it.
const uint8_t kBlobVersion = 2;
const int kViewsVersion = 2;
const int kFrameVersion = 1;
// Sides below this share of the largest are taken as that share: a flat mesh or a missing
// section stays a finite, small measure.
const double kFloor = 1e-3;

bool Fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

bool Number(const nlohmann::json& object, const char* key, double& value) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return false;
  value = it->get<double>();
  return std::isfinite(value);
}

// The view descriptor, when it is one of the version this unit reads.
bool ReadViews(const nlohmann::json& signature, Features& f) {
  auto views = signature.find("views");
  if (views == signature.end() || !views->is_object()) return false;
  double version = 0, directions = 0, perView = 0;
  if (!Number(*views, "version", version) || version != kViewsVersion || !Number(*views, "directions", directions) ||
      directions != kViewDirections || !Number(*views, "featuresPerView", perView) || perView != kViewFeatures)
    return false;
  auto values = views->find("features");
  if (values == views->end() || !values->is_array() || values->size() != f.views.size()) return false;
  for (size_t i = 0; i < f.views.size(); ++i) {
    const nlohmann::json& v = (*values)[i];
    if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > 255) return false;
    f.views[i] = static_cast<uint8_t>(v.get<long long>());
  }
  return true;
}

// The D2 distribution over distances relative to their mean: the signature's bins span the box's
// diagonal, which changes when the part turns; the mean distance does not (nor, relative, its
// size). The mass of each bin is spread evenly over the bins it covers once rescaled.
const double kD2Range = 3.0;  // in mean distances

bool ReadD2(const nlohmann::json& signature, Features& f) {
  auto d2 = signature.find("d2");
  if (d2 == signature.end() || !d2->is_object()) return false;
  auto histogram = d2->find("histogram");
  double maxDistance = 0;
  if (histogram == d2->end() || !histogram->is_array() || histogram->size() != kD2Bins ||
      !Number(*d2, "maxDistance", maxDistance) || !(maxDistance > 0))
    return false;
  double mass[kD2Bins], total = 0, mean = 0;
  for (int i = 0; i < kD2Bins; ++i) {
    const nlohmann::json& v = (*histogram)[static_cast<size_t>(i)];
    if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0 || v.get<double>() > 1) return false;
    mass[i] = v.get<double>();
    total += mass[i];
    mean += mass[i] * (i + 0.5) / kD2Bins;
  }
  if (!(total > 0) || !(mean > 0)) return false;
  mean /= total;
  // Source bin i spans [i, i + 1) / kD2Bins of the diagonal: in target bins, [a, b).
  const double factor = kD2Bins / (mean * kD2Range * kD2Bins);
  double out[kD2Bins] = {};
  for (int i = 0; i < kD2Bins; ++i) {
    if (mass[i] == 0) continue;
    const double a = i * factor, b = (i + 1) * factor;
    for (int t = static_cast<int>(a); t <= static_cast<int>(b) && t < kD2Bins; ++t) {
      const double overlap = std::min(b, t + 1.0) - std::max(a, static_cast<double>(t));
      if (overlap > 0) out[t] += mass[i] / total * overlap / (b - a);
    }
    if (b > kD2Bins) out[kD2Bins - 1] += mass[i] / total * (b - std::max(a, static_cast<double>(kD2Bins))) / (b - a);
  }
  // Kept as the cumulative share: the L1 distance of two is then the earth mover's distance of
  // the histograms, which a few pairs more or less in a bin hardly move.
  double cumulative = 0;
  for (int i = 0; i < kD2Bins; ++i) {
    cumulative += out[i];
    f.d2[static_cast<size_t>(i)] = static_cast<float>(std::min(1.0, cumulative));
  }
  return true;
}

// The extents and central sections in the principal frame, as the signature gives them.
bool ReadFrame(const nlohmann::json& signature, double extents[3], double sections[3][2]) {
  auto frame = signature.find("frame");
  if (frame == signature.end() || !frame->is_object()) return false;
  double version = 0;
  if (!Number(*frame, "version", version) || version != kFrameVersion) return false;
  auto e = frame->find("extents");
  auto s = frame->find("sections");
  if (e == frame->end() || s == frame->end() || !e->is_array() || !s->is_array() || e->size() != 3 || s->size() != 3)
    return false;
  for (size_t k = 0; k < 3; ++k) {
    if (!(*e)[k].is_number() || !(*s)[k].is_array() || (*s)[k].size() != 2) return false;
    extents[k] = (*e)[k].get<double>();
    for (size_t j = 0; j < 2; ++j) {
      if (!(*s)[k][j].is_number()) return false;
      sections[k][j] = (*s)[k][j].get<double>();
    }
  }
  for (size_t k = 0; k < 3; ++k)
    if (!std::isfinite(extents[k]) || extents[k] < 0 || !std::isfinite(sections[k][0]) || sections[k][0] < 0 ||
        !std::isfinite(sections[k][1]) || sections[k][1] < 0)
      return false;
  return true;
}

// The box and section components from extents and sections by axis (each section's sides in the
// two other axes, in order): the box's sides in ascending order, each section's sides over the
// box's sides along the same axes, ascending, the sections in the order of the box's sides; every
// length at least kFloor of the largest side. `sides` gets the box's sides (floored) in that order.
bool SizeComponents(const double extents[3], const double sections[3][2], bool sectionsKnown, Features& f,
                    double sides[3]) {
  static const int kOthers[3][2] = {{1, 2}, {0, 2}, {0, 1}};
  int order[3] = {0, 1, 2};
  std::sort(order, order + 3, [&](int a, int b) { return extents[a] < extents[b]; });
  const double largest = extents[order[2]];
  if (!(largest > 0) || !std::isfinite(largest)) return false;
  const double floor = kFloor * largest;
  double side[3];
  for (int axis = 0; axis < 3; ++axis) side[axis] = std::max(extents[axis], floor);
  for (int k = 0; k < 3; ++k) {
    const int axis = order[k];
    sides[k] = side[axis];
    f.box[static_cast<size_t>(k)] = static_cast<float>(std::log(side[axis]));
    if (!sectionsKnown) continue;
    double a = std::log(std::max(sections[axis][0], floor) / side[kOthers[axis][0]]);
    double b = std::log(std::max(sections[axis][1], floor) / side[kOthers[axis][1]]);
    if (a > b) std::swap(a, b);
    f.sections[static_cast<size_t>(2 * k)] = static_cast<float>(a);
    f.sections[static_cast<size_t>(2 * k + 1)] = static_cast<float>(b);
  }
  f.present |= 1u << kBox;
  if (sectionsKnown) f.present |= 1u << kSections;
  return true;
}

bool Finite(const PartSpecs& specs) {
  for (int k = 0; k < 3; ++k) {
    if (!std::isfinite(specs.boxSize[k])) return false;
    for (int j = 0; j < 4; ++j)
      if (!std::isfinite(specs.section[k][j])) return false;
  }
  for (const HoleSpec& h : specs.holes)
    if (!std::isfinite(h.diameter) || !std::isfinite(h.depth)) return false;
  return true;
}

class Writer {
 public:
  explicit Writer(std::string& out) : _out(out) {}
  void U8(uint8_t v) { _out.push_back(static_cast<char>(v)); }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
  }

 private:
  std::string& _out;
};

class Reader {
 public:
  Reader(const unsigned char* p, size_t size) : _p(p), _left(size) {}
  size_t Left() const { return _left; }
  bool U8(uint8_t& v) {
    if (_left < 1) return false;
    v = *_p++;
    --_left;
    return true;
  }
  bool U32(uint32_t& v) {
    if (_left < 4) return false;
    v = static_cast<uint32_t>(_p[0]) | static_cast<uint32_t>(_p[1]) << 8 | static_cast<uint32_t>(_p[2]) << 16 |
        static_cast<uint32_t>(_p[3]) << 24;
    _p += 4;
    _left -= 4;
    return true;
  }
  bool F32(float& v) {
    uint32_t bits;
    if (!U32(bits)) return false;
    std::memcpy(&v, &bits, 4);
    return std::isfinite(v);
  }

 private:
  const unsigned char* _p;
  size_t _left;
};

// What the blob holds of each component, in the order of the components.
template <typename Visit>
bool Fields(Features& f, Visit&& visit) {
  for (int c = 0; c < kComponentCount; ++c) {
    if (!f.Has(static_cast<Component>(c))) continue;
    switch (c) {
      case kViews:
        if (!visit.Bytes(f.views.data(), f.views.size())) return false;
        break;
      case kD2:
        if (!visit.Floats(f.d2.data(), f.d2.size())) return false;
        break;
      case kBox:
        if (!visit.Floats(f.box.data(), f.box.size())) return false;
        break;
      case kSections:
        if (!visit.Floats(f.sections.data(), f.sections.size())) return false;
        break;
      case kHoles:
        if (!visit.Floats(f.holes.data(), f.holes.size())) return false;
        break;
      case kArea:
        if (!visit.Floats(&f.area, 1)) return false;
        break;
      case kVolume:
        if (!visit.Floats(&f.volume, 1)) return false;
        break;
    }
  }
  return true;
}

struct Encoder {
  Writer& w;
  bool Bytes(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) w.U8(p[i]);
    return true;
  }
  bool Floats(float* p, size_t n) {
    for (size_t i = 0; i < n; ++i) w.F32(p[i]);
    return true;
  }
};

struct Decoder {
  Reader& r;
  bool Bytes(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (!r.U8(p[i])) return false;
    return true;
  }
  bool Floats(float* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (!r.F32(p[i])) return false;
    return true;
  }
};

}  // namespace

const char* ComponentName(int component) {
  static const char* const kNames[kComponentCount] = {"views", "d2", "box", "sections", "holes", "area", "volume"};
  return component >= 0 && component < kComponentCount ? kNames[component] : "";
}

bool MakeFeatures(const std::string& signatureJson, const PartSpecs& specs, Features& features, std::string* error) {
  features = Features();
  try {
    if (!Finite(specs)) return Fail(error, "the light specs hold a number that is not finite");
    nlohmann::json query = nlohmann::json::parse(signatureJson, nullptr, false);
    if (query.is_discarded()) return Fail(error, "the signature query is not JSON");
    auto signature = query.find("signature");
    if (!query.is_object() || signature == query.end() || !signature->is_object())
      return Fail(error, "the signature query has no \"signature\" object");
    Features f;
    if (!ReadD2(*signature, f)) return Fail(error, "the signature query has no D2 histogram of 64 bins");
    f.present |= 1u << kD2;
    if (ReadViews(*signature, f)) f.present |= 1u << kViews;

    double extents[3], sections[3][2], sides[3] = {0, 0, 0};
    if (ReadFrame(*signature, extents, sections)) {
      SizeComponents(extents, sections, true, f, sides);
    } else {
      // The light specs' own box and sections, in the part's axes.
      bool all = true;
      for (int k = 0; k < 3; ++k) {
        extents[k] = specs.boxSize[k];
        all = all && specs.hasSection[k];
        sections[k][0] = specs.section[k][2] - specs.section[k][0];
        sections[k][1] = specs.section[k][3] - specs.section[k][1];
      }
      SizeComponents(extents, sections, all, f, sides);
    }
    // The box alone measures the part's size: the other measures are taken relative to it, so that
    // a member twice as large as another differs in one component, not in all of them. Without a
    // box (a part of no extent) they are left out, but for the hole count.
    const bool boxed = f.Has(kBox);
    const double mean = boxed ? std::cbrt(sides[0] * sides[1] * sides[2]) : 0;

    if (specs.holesKnown) {
      const size_t n = specs.holes.size();
      f.holes[0] = static_cast<float>(std::log1p(static_cast<double>(n)));
      if (n > 0 && boxed) {
        const double floor = 1e-6 * sides[2];
        double diameters = 0, depths = 0;
        for (const HoleSpec& h : specs.holes) {
          diameters += std::log(std::max(h.diameter, floor) / mean);
          depths += std::log(std::max(h.depth, floor) / mean);
        }
        f.holes[1] = static_cast<float>(diameters / static_cast<double>(n));
        f.holes[2] = static_cast<float>(depths / static_cast<double>(n));
      }
      f.present |= 1u << kHoles;
    }

    double area = 0, volume = 0;
    if (boxed && Number(*signature, "area", area) && area > 0) {
      const double surface = 2 * (sides[0] * sides[1] + sides[1] * sides[2] + sides[0] * sides[2]);
      f.area = static_cast<float>(std::log(area / surface));
      f.present |= 1u << kArea;
      // An open mesh encloses no volume worth comparing.
      if (Number(*signature, "volume", volume) && volume > 1e-9 * std::pow(area, 1.5)) {
        f.volume = static_cast<float>(std::log(volume / (sides[0] * sides[1] * sides[2])));
        f.present |= 1u << kVolume;
      }
    }
    features = f;
    return true;
  } catch (const std::exception&) {
    features = Features();
    return Fail(error, "the features could not be made (out of memory)");
  }
}

void EncodeFeatures(const Features& features, std::string& blob) {
  Features f = features;
  Writer w(blob);
  blob.append(kMagic, sizeof kMagic);
  w.U8(kBlobVersion);
  w.U32(f.present);
  Encoder e{w};
  Fields(f, e);
}

bool DecodeFeatures(const void* data, size_t size, Features& features) {
  features = Features();
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  if (!bytes || size < sizeof kMagic + 5 || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return false;
  Reader r(bytes + sizeof kMagic, size - sizeof kMagic);
  uint8_t version;
  Features f;
  if (!r.U8(version) || version != kBlobVersion || !r.U32(f.present) || f.present >= (1u << kComponentCount))
    return false;
  Decoder d{r};
  if (!Fields(f, d) || r.Left() != 0) return false;
  if (f.Has(kD2))
    for (float v : f.d2)
      if (v < 0 || v > 1) return false;
  features = f;
  return true;
}

}  // namespace luu_ranking
