#include "RankedCatalogue.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace lusearch {
namespace serve {

namespace {

double Number(const nlohmann::json& value) {
  return value.is_number() && std::isfinite(value.get<double>()) ? value.get<double>() : 0.0;
}

}  // namespace

bool RankedCatalogue::Add(const PartInfo& part, const luu_ranking::Features* features) {
  try {
    _parts.push_back(part);
    if (features) {
      if (!_features.Add(*features)) {
        _parts.pop_back();
        return false;
      }
      _rankedPart.push_back(_parts.size() - 1);
    }
    _byId[part.id] = _parts.size() - 1;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void RankedCatalogue::Ready() {
  _byName.resize(_parts.size());
  for (size_t i = 0; i < _parts.size(); ++i) _byName[i] = i;
  std::sort(_byName.begin(), _byName.end(), [this](size_t a, size_t b) {
    const PartInfo &pa = _parts[a], &pb = _parts[b];
    return pa.name != pb.name ? pa.name < pb.name : pa.path < pb.path;
  });
  _features.UpdateScales();
}

const PartInfo* RankedCatalogue::Find(long long id) const {
  auto found = _byId.find(id);
  return found == _byId.end() ? nullptr : &_parts[found->second];
}

void RankedCatalogue::List(const std::vector<std::string>& words, size_t offset, size_t limit,
                           std::vector<PartInfo>& parts, size_t& total) const {
  parts.clear();
  total = 0;
  Filters filters;
  filters.words = words;
  for (size_t i : _byName) {
    if (!Passes(_parts[i], filters)) continue;
    if (total >= offset && parts.size() < limit) parts.push_back(_parts[i]);
    ++total;
  }
}

void RankedCatalogue::Rank(const luu_ranking::Features& query, const Filters& filters, size_t top,
                           std::vector<RankedPart>& ranked) const {
  ranked.clear();
  const size_t size = _features.Size();
  if (top == 0 || size == 0) return;
  // The nearest parts come from the scan in growing numbers until enough of them pass the
  // filters (without filters, the first scan gives them all).
  size_t wanted = std::min(size, top);
  for (;;) {
    const std::vector<luu_ranking::Match> matches = _features.Nearest(query, wanted);
    ranked.clear();
    for (const luu_ranking::Match& match : matches) {
      const PartInfo& part = _parts[_rankedPart[match.index]];
      if (!Passes(part, filters)) continue;
      RankedPart r;
      r.part = part;
      r.distance = match.distance;
      r.similarity = Similarity(match.distance);
      ranked.push_back(std::move(r));
      if (ranked.size() == top) return;
    }
    if (wanted == size) return;
    wanted = std::min(size, wanted * 8);
  }
}

bool QueryFeatures(const RankQuery& query, luu_ranking::Features& features, std::string& error) {
  luu_ranking::PartSpecs specs;
  const nlohmann::json& given = query.specs;
  if (given.is_object()) {
    const nlohmann::json box = given.value("box", nlohmann::json::object());
    const nlohmann::json size = box.is_object() ? box.value("size", nlohmann::json::array()) : nlohmann::json();
    for (size_t k = 0; k < 3 && size.is_array() && k < size.size(); ++k) specs.boxSize[k] = Number(size[k]);
    static const char* const kAxes[3] = {"x", "y", "z"};
    const nlohmann::json sections = given.value("sections", nlohmann::json::object());
    for (int axis = 0; axis < 3 && sections.is_object(); ++axis) {
      const nlohmann::json section = sections.value(kAxes[axis], nlohmann::json());
      specs.hasSection[axis] = section.is_array() && section.size() == 4;
      for (size_t j = 0; specs.hasSection[axis] && j < 4; ++j) specs.section[axis][j] = Number(section[j]);
    }
    const nlohmann::json holes = given.value("holes", nlohmann::json::array());
    for (const nlohmann::json& hole : holes.is_array() ? holes : nlohmann::json::array())
      if (hole.is_object())
        specs.holes.push_back(
            {Number(hole.value("diameter", nlohmann::json())), Number(hole.value("depth", nlohmann::json()))});
  }
  specs.holesKnown = query.holesKnown;
  std::string why;
  if (luu_ranking::MakeFeatures(query.signature, specs, features, &why)) return true;
  error = "the signature query cannot be ranked: " + why;
  return false;
}

double Similarity(double distance) { return std::isfinite(distance) && distance >= 0 ? std::exp(-distance) : 0.0; }

}  // namespace serve
}  // namespace lusearch
