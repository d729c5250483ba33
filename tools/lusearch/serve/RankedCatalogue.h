// The catalogue's parts held in memory for the pages: what the lists and the
// filters read, and the ranking unit's features of every part that can be
// ranked, scanned for a query as `lusearch similar` does.
#ifndef LUSEARCH_SERVE_RANKED_CATALOGUE_H
#define LUSEARCH_SERVE_RANKED_CATALOGUE_H

#include <map>
#include <string>
#include <vector>

#include "Parts.h"
#include "Ranking.h"

namespace lusearch {
namespace serve {

class RankedCatalogue {
 public:
  /** Adds a part, with its features when it has some (`features` null: listed, never ranked);
   * false when memory runs out. Call Ready() once every part is in. */
  bool Add(const PartInfo& part, const luu_ranking::Features* features);
  /** Orders the parts by name, computes the ranking's scales over the catalogue and makes the
   * scan's codes: from then on queries may run on several threads at once. */
  void Ready();

  size_t Size() const { return _parts.size(); }
  /** The part `id`, or null. */
  const PartInfo* Find(long long id) const;
  /** The parts whose name holds every word (letter case aside), in name order. */
  void List(const std::vector<std::string>& words, size_t offset, size_t limit, std::vector<PartInfo>& parts,
            size_t& total) const;
  /** The `top` parts nearest to `query` that pass `filters`, nearest first. */
  void Rank(const luu_ranking::Features& query, const Filters& filters, size_t top,
            std::vector<RankedPart>& ranked) const;

 private:
  std::vector<PartInfo> _parts;
  std::vector<size_t> _byName;        // indexes of _parts in name order
  std::map<long long, size_t> _byId;  // id -> index of _parts
  luu_ranking::Catalogue _features;   // in the order of _rankedPart
  std::vector<size_t> _rankedPart;    // index of _parts of each entry of _features
};

/** The Parts of a catalogue held in memory: its lists, its filters and its ranking (no
 * previews: the catalogue index adds them, CatalogueParts.h). */
class MemoryParts : public Parts {
 public:
  /** Filled, then made ready (RankedCatalogue::Ready), before the first request. */
  RankedCatalogue& Catalogue() { return _catalogue; }

  size_t Count() override;
  bool List(const std::vector<std::string>& words, size_t offset, size_t limit, std::vector<PartInfo>& parts,
            size_t& total, std::string& error) override;
  bool Find(long long id, PartInfo& part) override;
  bool Preview(long long id, std::string& glb, std::string& error) override;
  bool Rank(const RankQuery& query, const Filters& filters, size_t top, std::vector<RankedPart>& ranked,
            std::string& error) override;

 protected:
  RankedCatalogue _catalogue;
};

/** The ranking's features of a part from its signature query and its light specs (as `lusearch
 * query --json` shows them); false with `error` saying why when the query cannot be ranked. */
bool QueryFeatures(const RankQuery& query, luu_ranking::Features& features, std::string& error);

/** The similarity shown beside a distance: 1 for the same part, toward 0 for parts far apart. */
double Similarity(double distance);

}  // namespace serve
}  // namespace lusearch

#endif
