#include "CatalogueParts.h"

namespace lusearch {
namespace serve {

namespace {

// Until the catalogue index is built in: a catalogue without parts.
class NoParts : public CatalogueParts {
 public:
  std::string IndexFile() const override { return ""; }
  size_t Count() override { return 0; }
  bool List(const std::vector<std::string>&, size_t, size_t, std::vector<PartInfo>& parts, size_t& total,
            std::string&) override {
    parts.clear();
    total = 0;
    return true;
  }
  bool Find(long long, PartInfo&) override { return false; }
  bool Preview(long long, std::string&, std::string& error) override {
    error = "no such part";
    return false;
  }
  bool Rank(const std::string&, const Filters&, size_t, std::vector<RankedPart>& ranked, std::string&) override {
    ranked.clear();
    return true;
  }
};

}  // namespace

std::unique_ptr<CatalogueParts> OpenCatalogue(const CatalogueSettings&, std::string&) {
  return std::unique_ptr<CatalogueParts>(new NoParts);
}

}  // namespace serve
}  // namespace lusearch
