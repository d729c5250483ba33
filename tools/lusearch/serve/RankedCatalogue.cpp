#include "RankedCatalogue.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "Flows.h"

namespace lusearch {
namespace serve {

namespace {

// The scan computes the full distance of at most this many parts (four times as many as asked
// for, when more): the codes' bound orders them well enough that the nearest are among them,
// and a query of a million parts stays within tens of milliseconds (bench/serve_bench).
const size_t kCandidates = 512;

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
  // The first query makes the codes that later ones only read.
  if (_features.Size() > 0) _features.Nearest(_features.At(0), 1);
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
    const std::vector<luu_ranking::Match> matches = _features.Nearest(query, wanted, std::max(kCandidates, 4 * wanted));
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

size_t MemoryParts::Count() { return _catalogue.Size(); }

bool MemoryParts::List(const std::vector<std::string>& words, size_t offset, size_t limit, std::vector<PartInfo>& parts,
                       size_t& total, std::string&) {
  _catalogue.List(words, offset, limit, parts, total);
  return true;
}

bool MemoryParts::Find(long long id, PartInfo& part) {
  const PartInfo* found = _catalogue.Find(id);
  if (found) part = *found;
  return found != nullptr;
}

bool MemoryParts::Preview(long long id, std::string& glb, std::string& error) {
  glb.clear();
  error = _catalogue.Find(id) ? "the part has no preview" : "no such part";
  return false;
}

bool MemoryParts::Rank(const RankQuery& query, const Filters& filters, size_t top, std::vector<RankedPart>& ranked,
                       std::string& error) {
  ranked.clear();
  luu_ranking::Features features;
  if (!QueryFeatures(query, features, error)) return false;
  _catalogue.Rank(features, filters, top, ranked);
  return true;
}

bool QueryFeatures(const RankQuery& query, luu_ranking::Features& features, std::string& error) {
  return RankingFeatures("the selected part", query.signature, query.specs, query.holesKnown, features, error);
}

double Similarity(double distance) { return std::isfinite(distance) && distance >= 0 ? std::exp(-distance) : 0.0; }

}  // namespace serve
}  // namespace lusearch
