// What lusearch serve asks of its catalogue: the indexed parts, their previews
// and the ranking of the catalogue against a signature query. The pages reach
// a part only through its identifier here, never through a path.
#ifndef LUSEARCH_SERVE_PARTS_H
#define LUSEARCH_SERVE_PARTS_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace lusearch {
namespace serve {

/** One part of the catalogue as the pages show it. */
struct PartInfo {
  long long id = 0;
  std::string name;           // the file's name
  std::string path;           // the file (shown in a part's detail; never taken from a request)
  std::string format;         // "STEP" or "STL"
  double box[3] = {0, 0, 0};  // the box's sides along x, y and z, in the part's units (mm)
  bool holesKnown = false;    // a mesh has no features: no holes are known
  std::vector<double> holeDiameters;
  unsigned long long bytes = 0;
};

/** What the search page's filters keep; a bound that is not set is 0 (none) or negative. */
struct Filters {
  double sideMin[3] = {0, 0, 0};  // box sides, x, y, z, in mm
  double sideMax[3] = {0, 0, 0};  // 0: no upper bound
  int holesMin = -1;              // -1: no bound
  int holesMax = -1;
  double diameterMin = 0;  // a hole of a diameter in [min, max] must exist (0: no bound)
  double diameterMax = 0;
  std::vector<std::string> words;  // each must occur in the name (letter case aside)
};

/** True when `part` passes `filters`. */
bool Passes(const PartInfo& part, const Filters& filters);

/** What the search ranks the catalogue against: the signature query the page sent, and the light
 * specs of the selected part (JSON as `lusearch query --json` shows them; null when unknown). */
struct RankQuery {
  std::string signature;
  nlohmann::json specs;
  bool holesKnown = false;  // false for a mesh: it has no features to find holes in
};

struct RankedPart {
  PartInfo part;
  double distance = 0;    // the ranking's distance to the query
  double similarity = 0;  // 1 for the same part, toward 0 for parts far apart
};

class Parts {
 public:
  virtual ~Parts() = default;
  /** Number of parts in the catalogue. */
  virtual size_t Count() = 0;
  /** The parts whose name holds every word of `words` (letter case aside), in name order:
   * `limit` of them from `offset`, and how many there are in all. */
  virtual bool List(const std::vector<std::string>& words, size_t offset, size_t limit, std::vector<PartInfo>& parts,
                    size_t& total, std::string& error) = 0;
  /** The part `id`; false when there is none. */
  virtual bool Find(long long id, PartInfo& part) = 0;
  /** The part's preview as binary glTF (made and kept on first use); false with a one-line
   * `error` when it has none. */
  virtual bool Preview(long long id, std::string& glb, std::string& error) = 0;
  /** The `top` parts nearest to `query` among those that pass `filters`, nearest first; false with
   * a one-line `error` when the query cannot be ranked. */
  virtual bool Rank(const RankQuery& query, const Filters& filters, size_t top, std::vector<RankedPart>& ranked,
                    std::string& error) = 0;
};

}  // namespace serve
}  // namespace lusearch

#endif
