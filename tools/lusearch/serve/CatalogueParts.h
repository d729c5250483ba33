// The catalogue that lusearch serve shows: the index that `lusearch index`
// keeps, brought up to date from the catalogue folders at start, and the
// ranking of `lusearch similar` over the parts held in memory.
#ifndef LUSEARCH_SERVE_CATALOGUE_PARTS_H
#define LUSEARCH_SERVE_CATALOGUE_PARTS_H

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "RankedCatalogue.h"

namespace lusearch {
namespace serve {

struct CatalogueSettings {
  std::vector<std::string> folders;         // none: the built-in catalogue
  std::string index;                        // the index file; empty: the default one
  const std::atomic<bool>* stop = nullptr;  // set: the indexing ends at the next part
};

class CatalogueParts : public MemoryParts {
 public:
  /** The index file in use. */
  virtual std::string IndexFile() const = 0;
};

/** Opens (or makes) the index, indexes the folders (progress on a terminal) and loads the parts;
 * null with a one-line `error` on failure. */
std::unique_ptr<CatalogueParts> OpenCatalogue(const CatalogueSettings& settings, std::string& error);

}  // namespace serve
}  // namespace lusearch

#endif
