// The flows of lusearch that more than one subcommand runs (the demo runs them all).
#ifndef LUSEARCH_FLOWS_H
#define LUSEARCH_FLOWS_H

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CatalogueIndex.h"
#include "Ranking.h"
#include "StandaloneHost.h"
#include "VOKPLMMerkatImportNotif.h"
#include "VOKUnicodeString.h"

namespace lusearch {

/** Delivers the archive `hex` (the page's hexadecimal text) for part `id` through the import
 * notification as the web viewer does, waits for completion, unpacks it and copies the unpacked
 * part into a new directory of its own under `out` (CopyPartOut); gives the model file's path in
 * that copy, or false and a one-line `error` naming `input`. */
bool ImportArchiveText(VOKUnicodeString&& hex, const std::string& id, VOKPLMMerkatExtension::Enum kind,
                       const std::string& input, bool fromArchive, const std::string& out, std::string& modelPath,
                       std::string& error);

/** The one-line error of a flow whose hold of the temporary area failed: the host's line when
 * another run held the area for the whole wait, else `what` and the host's reason. */
std::string AreaFailure(const VOKStandalone::TemporaryAreaLock& hold, const std::string& what);

/** Copies the part tree that holds `model` (the model file in its extraction directory of the
 * temporary area, which the caller holds) into a new owner-only directory under `out`, named
 * after the part `id`, that no other run ever writes or empties; gives the model file's path in
 * the copy, or false and a one-line `error` (the new directory is then removed). */
bool CopyPartOut(const std::string& model, const std::string& out, const std::string& id, std::string& copiedModel,
                 std::string& error);

/** What the search's derivation of one part gives: `lusearch query` shows all of it. */
struct SearchPart {
  struct Hole {
    double diameter, depth;
    double entry[3], direction[3];
  };
  std::string part;         // absolute: the document's display name
  std::string command;      // "LumenSearchCmd" or "MerkatSearchCmd"
  std::string derivedData;  // the derived-data directory
  std::string format;       // "STEP" or "STL", as the derivation told it from the file's bytes
  double boxOrigin[3] = {0, 0, 0};
  double boxSize[3] = {0, 0, 0};
  double orientation[12] = {};
  std::vector<Hole> holes;
  bool hasSection[3] = {false, false, false};
  double sections[3][4] = {};
  std::string signatureQuery;  // empty: the representation gave none
};

/** Derives `part` as the selected part of a search in application `app` ("lumen", "merkat") as
 * `lusearch query` does: stages a one-part product selected in the main viewer, finds the part's
 * document through the occurrence services, derives it (into `repository` when not empty, else
 * the current index repository) and reads its light specs and signature query. False with the
 * one-line error that `query` prints. */
bool DerivePart(const std::string& part, const std::string& app, const std::string& repository, SearchPart& report,
                std::string& error);

/** The light specs as `lusearch query --json` shows them ("specs"). */
nlohmann::json SpecsJson(const SearchPart& part);

/** The ranking's features of a part from its signature query and its light specs as SpecsJson
 * gives them (what the catalogue index keeps); `holesKnown` is false for a mesh (an STL file).
 * False with a one-line error naming `part` when the signature is none the ranking reads. */
bool RankingFeatures(const std::string& part, const std::string& signature, const nlohmann::json& specs,
                     bool holesKnown, luu_ranking::Features& features, std::string& error);

/** Derives part files for the catalogue index as `query` derives the selected part (DerivePart,
 * Lumen's search) into a repository of its own in the temporary area that holds one part at a
 * time; the current index repository is the default one again once it ends. */
class CatalogueDeriver {
 public:
  CatalogueDeriver();
  ~CatalogueDeriver();
  CatalogueDeriver(const CatalogueDeriver&) = delete;
  CatalogueDeriver& operator=(const CatalogueDeriver&) = delete;

  /** False with a one-line error when its repository cannot be used. */
  bool Ready(std::string& error) const;
  /** What catalogue::UpdateOptions::derive takes. */
  bool operator()(const std::string& path, catalogue::PartRecord& record, std::string& cause);
  /** What derives (catalogue::UpdateOptions::derivation): parts indexed by another lusearch are
   * derived again. */
  static std::string Derivation();

 private:
  std::string _repository, _error;
};

/** Brings `index` up to date with `folders` as `lusearch index` does, with its lines: "index: PATH",
 * a progress line on a terminal, "failed: ..." for each part that fails, and the closing counts
 * ("parts: ...", "total: ..."). `jobs` part readers at a time (0: one per processor); `stop` ends it
 * at its next step (`report.stopped`). False with a one-line `error` when the index could not be
 * updated. */
bool UpdateIndex(catalogue::Index& index, const std::vector<std::string>& folders, int jobs,
                 const std::atomic<bool>* stop, catalogue::UpdateReport& report, std::string& error);

/** What the catalogue index keeps of a derived part. */
catalogue::PartRecord RecordOf(const SearchPart& part);

/** Derives `part` as the selected part of a search in application `app` ("lumen", "merkat"),
 * writes its upload message under `out`, and gives what `lusearch query --json` prints.
 * Gives the exit status; on failure `error` is the one line to show. */
int QueryPart(const std::string& part, const std::string& app, const std::string& out, nlohmann::json& report,
              std::string& error);

}  // namespace lusearch

#endif
