// lusearch index: the catalogue index of part folders. Every STEP and STL file
// under the folders is derived once as `query` derives the selected part (the
// part readers of the next files run meanwhile), and kept in the index file
// with its identity; a later run derives only what is new or changed.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CatalogueFiles.h"
#include "CatalogueIndex.h"
#include "Command.h"
#include "Flows.h"
#include "PLMBasicFileUtilities.h"
#include "Platform.h"
#include "Ranking.h"
#include "StandaloneHost.h"
#include "VOKPLMMerkatServices.h"
#include "VOKUnicodeString.h"

namespace {

// Raised whenever what the derivation makes of a part changes (its specs, its signature, its
// features): an index made before is then derived again, part by part. 2: the second view
// descriptor and the features of blob version 2.
const int kDerivationFormat = 2;

struct IndexOptions {
  std::vector<std::string> folders;
  std::string index;
  int jobs = 0;
};

std::string Duration(double seconds) {
  const long long s = static_cast<long long>(seconds + 0.5);
  char text[40];
  if (s < 60)
    std::snprintf(text, sizeof text, "%lld s", s);
  else if (s < 3600)
    std::snprintf(text, sizeof text, "%lld min %02lld s", s / 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld h %02lld min", s / 3600, (s % 3600) / 60);
  return text;
}

// The progress line on a terminal: the files found, then the count, the rate and the time left.
class ProgressLine {
 public:
  void Show(const catalogue::UpdateProgress& p) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    if (p.phase == catalogue::UpdateProgress::Phase::kIndexing && !_indexing) {
      _indexing = true;
      _since = now;
      _doneAtStart = p.done;
    } else if (now - _shown < std::chrono::milliseconds(200)) {
      return;  // a few times a second is enough to read
    }
    _shown = now;
    if (!_indexing) {
      lusearch::Progress("looking for part files: " + std::to_string(p.found) + " found");
      return;
    }
    std::string line = "indexing " + std::to_string(p.done) + " of " + std::to_string(p.total) + " files";
    const double seconds = std::chrono::duration<double>(now - _since).count();
    const size_t done = p.done - _doneAtStart;
    if (done > 0 && seconds > 0) {
      const double rate = static_cast<double>(done) / seconds;
      char text[40];
      std::snprintf(text, sizeof text, "%.1f", rate);
      line += std::string(", ") + text + " files/s, about " + Duration(static_cast<double>(p.total - p.done) / rate) +
              " left";
    }
    lusearch::Progress(line);
  }

 private:
  bool _indexing = false;
  std::chrono::steady_clock::time_point _since, _shown;
  size_t _doneAtStart = 0;
};

int RunIndex(const IndexOptions& options) {
  // Standard output holds the report alone: the library's lines of a part that fails go aside.
  lusearch::DivertLibraryOutput();
  std::string error, path = options.index;
  if (path.empty()) {
    if (!catalogue::Index::DefaultPath(path, error)) return lusearch::Fail(error);
  } else {
    path = catalogue::files::AbsolutePath(path);
  }
  std::unique_ptr<catalogue::Index> index = catalogue::Index::Open(path, catalogue::Index::Mode::kCreate, error);
  if (!index) return lusearch::Fail(error);

  // Ctrl-C ends the run at its next step; what was indexed before stays.
  static std::atomic<bool> stop{false};
  lusearch::platform::StopOnInterrupt(&stop);
  catalogue::UpdateReport report;
  if (!lusearch::UpdateIndex(*index, options.folders, options.jobs, &stop, report, error)) return lusearch::Fail(error);
  if (report.stopped)
    return lusearch::Fail("interrupted: the index keeps the parts indexed before the stop, and the next run goes on");
  // The index is up to date but for the folders named above.
  return report.incomplete > 0 ? lusearch::kFailure : lusearch::kSuccess;
}

}  // namespace

namespace lusearch {

bool UpdateIndex(catalogue::Index& index, const std::vector<std::string>& folders, int jobs,
                 const std::atomic<bool>* stop, catalogue::UpdateReport& report, std::string& error) {
  long long total = 0;
  // A damaged index is named before anything else is said or done.
  if (!index.Count(total, error)) return false;
  CatalogueDeriver deriver;
  if (!deriver.Ready(error)) return false;
  Printf("index: %s\n", index.Path().c_str());

  ProgressLine progress;
  catalogue::UpdateOptions update;
  update.derive = [&deriver](const std::string& part, catalogue::PartRecord& record, std::string& cause) {
    return deriver(part, record, cause);
  };
  update.derivation = CatalogueDeriver::Derivation();
  update.readers = jobs;
  update.stop = stop;
  update.progress = [&progress](const catalogue::UpdateProgress& p) { progress.Show(p); };
  update.failed = [](const catalogue::Failure& failure) {
    Progress("");
    Printf("failed: %s\n", failure.cause.c_str());
  };
  update.warning = [](const std::string& line) {
    Progress("");
    Fail(line);
  };
  report = catalogue::UpdateReport();
  const bool updated = index.Update(folders, update, report, error);
  Progress("");
  if (!updated) return false;

  std::string line = "parts: " + std::to_string(report.added) + " new, " + std::to_string(report.changed) +
                     " changed, " + std::to_string(report.unchanged) + " unchanged, " + std::to_string(report.removed) +
                     " removed, " + std::to_string(report.failed) + " failed";
  if (report.failedBefore > 0) line += " (and " + std::to_string(report.failedBefore) + " unchanged since they failed)";
  if (report.skipped > 0)
    line += ", " + std::to_string(report.skipped) + " changed while indexed (left for the next run)";
  Printf("%s\n", line.c_str());
  if (!index.Count(total, error)) return false;
  Printf("total: %lld part%s indexed\n", total, total == 1 ? "" : "s");
  return true;
}

CatalogueDeriver::CatalogueDeriver() {
  VOKUnicodeString directory;
  if (FAILED(PLMBasicFileUtilities::getTemporaryDirectory(VOKUnicodeString("CatalogueRepository"), directory)))
    _error = "cannot use the temporary area: " + VOKStandalone::TemporaryAreaError();
  else
    _repository = directory.ConvertToChar();
}

CatalogueDeriver::~CatalogueDeriver() { PLMBasicFileUtilities::setIndexRepository(VOKUnicodeString(""), 1); }

bool CatalogueDeriver::Ready(std::string& error) const {
  error = _error;
  return _error.empty();
}

bool CatalogueDeriver::operator()(const std::string& path, catalogue::PartRecord& record, std::string& cause) {
  // The derivation's steps in the area and the removal of its data are one hold of the area,
  // taken at the first of them: the part is read and meshed with the area free for other runs.
  VOKStandalone::TemporaryAreaLock area(VOKStandalone::TemporaryAreaLock::kAtFirstStep);
  SearchPart part;
  const bool derived = DerivePart(path, "lumen", _repository, part, cause);
  // The part's derived data are in the record now: the repository stays small, its archive too.
  if (!part.derivedData.empty()) VOKPLMMerkatServices::EmptyDirectory(VOKUnicodeString(part.derivedData.c_str()));
  if (!derived) return false;
  record = RecordOf(part);
  luu_ranking::Features features;
  if (!RankingFeatures(path, part.signatureQuery, SpecsJson(part), part.format == "STEP", features, cause))
    return false;
  luu_ranking::EncodeFeatures(features, record.features);
  return true;
}

std::string CatalogueDeriver::Derivation() {
  return std::string("lusearch ") + LUSEARCH_VERSION + ", derivation " + std::to_string(kDerivationFormat);
}

catalogue::PartRecord RecordOf(const SearchPart& part) {
  catalogue::PartRecord record;
  record.specs = Dump(SpecsJson(part));
  record.signature = part.signatureQuery;
  for (int k = 0; k < 3; ++k) record.box[k] = part.boxSize[k];
  // A mesh has no features to find holes in: its count is unknown, not nought.
  record.holes = part.format == "STEP" ? static_cast<long long>(part.holes.size()) : -1;
  return record;
}

}  // namespace lusearch

namespace {

lusearch::CommandRegistration s_index(70, [](lusearch::CommandContext& context) {
  CLI::App* command = context.app.add_subcommand(
      "index",
      "Index the STEP and STL files under folders into the catalogue index: each new or changed file is derived as "
      "`query` derives a part, files gone are dropped");
  auto options = std::make_shared<IndexOptions>();
  command->add_option("folders", options->folders, "The folders of part files (\".stp\", \".step\", \".stl\")")
      ->required();
  command->add_option("--index", options->index,
                      "The index file (default: Catalogue/index.sqlite in the temporary area, LUU_TEMPORARY_AREA)");
  command->add_option("--jobs", options->jobs, "Part readers run at a time (default: one per processor, at most 8)")
      ->check(CLI::Range(1, 64));
  command->callback([options, &context] { context.exitStatus = RunIndex(*options); });
});

}  // namespace
