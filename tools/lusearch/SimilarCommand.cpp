// lusearch similar: the parts of the catalogue index nearest to a part. The
// part is derived as `query` derives the selected part; the index's parts are
// ranked against it by the ranking unit, on their features held in memory.
#include <cmath>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CatalogueFiles.h"
#include "CatalogueIndex.h"
#include "Command.h"
#include "Flows.h"
#include "Ranking.h"

namespace {

// Ranks the parts of a catalogue index by their distance from one given part and prints the
// nearest, as text or as one JSON object. The callback registered at the end fills a
// SimilarOptions and hands it to RunSimilar, whose result becomes the exit status. RunSimilar
// opens the index, derives the part, gathers features for both sides, ranks them in memory and
// then reads the entries of the matches. The list of ids runs parallel to the ranked features, so
// a position in one is a position in the other. RankingFeatures turns a signature and its specs
// into features, for the given part and for indexed parts whose stored features do not decode.
struct SimilarOptions {
  std::string part;
  std::string index;
  int top = 10;
  bool json = false;
};

// A null or a string would make get<double> throw, so whatever is not a number counts as 0.
double Number(const nlohmann::json& value) { return value.is_number() ? value.get<double>() : 0.0; }

std::string Shown(double value) {
  char text[40];
  // Adding 0.0 turns a negative zero into a plain one, so "-0" is never printed. Six significant
  // digits are kept: 12.3456789 becomes "12.3457".
  std::snprintf(text, sizeof text, "%.6g", value + 0.0);
  return text;
}

std::string Holes(long long holes) {
  // A negative count means the holes are not known, which differs from 0, shown as "0 holes".
  if (holes < 0) return "holes unknown (a mesh)";
  return std::to_string(holes) + (holes == 1 ? " hole" : " holes");
}

// A match joined with its index entry. The distance may be infinite, so both reports test it
// before they print it.
struct Found {
  long long id;
  double distance;
  catalogue::Entry entry;
  bool self;
};

int RunSimilar(const SimilarOptions& options) {
  if (options.json) lusearch::DivertLibraryOutput();  // trace lines never break the JSON document
  std::string error, path = options.index;
  if (path.empty()) {
    if (!catalogue::Index::DefaultPath(path, error)) return lusearch::Fail(error);
  } else {
    path = catalogue::files::AbsolutePath(path);
  }
  std::unique_ptr<catalogue::Index> index = catalogue::Index::Open(path, catalogue::Index::Mode::kReadOnly, error);
  long long count = 0;
  // A damaged index is named before the part is derived.
  if (!index || !index->Count(count, error)) return lusearch::Fail(error);

  lusearch::SearchPart part;
  lusearch::Progress("deriving " + options.part);
  // The result is kept and tested only after the next line, so the progress text is ended on
  // failure too, before Fail writes its message.
  const bool derived = lusearch::DerivePart(options.part, "lumen", std::string(), part, error);
  lusearch::Progress("");
  if (!derived) return lusearch::Fail(error);
  // Holes count as known only for a part in STEP format; for an indexed part, a hole count of 0 or
  // more plays that role below.
  luu_ranking::Features query;
  if (!lusearch::RankingFeatures(options.part, part.signatureQuery, lusearch::SpecsJson(part), part.format == "STEP",
                                 query, error))
    return lusearch::Fail(error);

  // Every indexed part's features in memory; those stored in another form are made again from the
  // part's signature and specs, as the index keeps them.
  luu_ranking::Catalogue ranked;
  // ids[i] belongs to the i-th features added to ranked: each successful Add must be followed by
  // one push_back here, or matches would name the wrong parts.
  std::vector<long long> ids;
  std::vector<long long> again;
  lusearch::Progress("reading the catalogue index");
  bool read = index->ForEachFeatures(
      [&](long long id, const std::string& blob) {
        luu_ranking::Features features;
        if (!luu_ranking::DecodeFeatures(blob.data(), blob.size(), features)) {
          again.push_back(id);
          return true;
        }
        if (!ranked.Add(features)) return false;
        ids.push_back(id);
        return true;
      },
      error);
  // These entries are fetched after the walk over the index has ended, not from inside its
  // callback. Their ids land behind the decoded ones, so ids need not follow the order of the
  // index.
  for (long long id : again) {
    catalogue::Entry entry;
    bool found = false;
    // A failed walk ends this loop at once, and a failed Get stores false in read; both are
    // reported after the loop.
    if (!read || !(read = index->Get(id, entry, found, error))) break;
    luu_ranking::Features features;
    std::string ignored;
    // With exceptions off, text that does not parse gives a discarded value. That is not an
    // object, so RankingFeatures goes on with the signature alone.
    const nlohmann::json specs = nlohmann::json::parse(entry.record.specs, nullptr, false);
    if (!found || !lusearch::RankingFeatures(entry.path, entry.record.signature, specs, entry.record.holes >= 0,
                                             features, ignored))
      continue;  // nothing the ranking reads: it cannot be ranked
    if (!ranked.Add(features)) break;
    ids.push_back(id);
  }
  lusearch::Progress("");
  if (!read) return lusearch::Fail(error);
  if (ids.size() != ranked.Size()) return lusearch::Fail("not enough memory to rank the catalogue index's parts");

  // Runs once, after the last Add and before Nearest, when the set of parts is complete.
  ranked.UpdateScales();
  // The range check on --top keeps it between 1 and 100000, so the cast never meets a negative
  // number.
  const std::vector<luu_ranking::Match> matches = ranked.Nearest(query, static_cast<size_t>(options.top));
  catalogue::Entry self;
  bool selfIndexed = false;
  if (!index->Find(part.part, self, selfIndexed, error)) return lusearch::Fail(error);
  std::vector<Found> nearest;
  for (const luu_ranking::Match& match : matches) {
    // match.index is a position, not an id: with ids {4, 9, 17}, index 2 means entry 17.
    Found f{ids[match.index], match.distance, catalogue::Entry(), false};
    bool found = false;
    if (!index->Get(f.id, f.entry, found, error)) return lusearch::Fail(error);
    if (!found) continue;  // dropped by an update meanwhile
    // self.id counts only when Find reported the part. The part itself stays in the list and takes
    // one of the --top places: with 10, it leaves at most nine others.
    f.self = selfIndexed && f.id == self.id;
    nearest.push_back(std::move(f));
  }

  if (options.json) {
    nlohmann::json out = {{"part", part.part},
                          {"index", path},
                          {"indexed", ids.size()},
                          {"self", selfIndexed ? nlohmann::json(self.id) : nlohmann::json()},
                          {"similar", nlohmann::json::array()}};
    for (size_t i = 0; i < nearest.size(); ++i) {
      const Found& f = nearest[i];
      const catalogue::PartRecord& r = f.entry.record;
      // The rank comes from the position in nearest, so an entry skipped above leaves no gap. JSON
      // has no infinity, so a distance that is not finite is written as null, as are unknown
      // holes.
      out["similar"].push_back({{"rank", i + 1},
                                {"id", f.id},
                                {"distance", std::isfinite(f.distance) ? nlohmann::json(f.distance) : nlohmann::json()},
                                {"name", f.entry.name},
                                {"path", f.entry.path},
                                {"box", {r.box[0], r.box[1], r.box[2]}},
                                {"holes", r.holes >= 0 ? nlohmann::json(r.holes) : nlohmann::json()},
                                {"self", f.self}});
    }
    lusearch::Print(lusearch::Dump(out) + "\n");
    return lusearch::kSuccess;
  }
  lusearch::Printf("part: %s\n", part.part.c_str());
  lusearch::Printf("index: %s (%zu part%s)\n", path.c_str(), ids.size(), ids.size() == 1 ? "" : "s");
  for (size_t i = 0; i < nearest.size(); ++i) {
    const Found& f = nearest[i];
    const catalogue::PartRecord& r = f.entry.record;
    // The strings made by Shown and Holes are temporaries that live until the whole call ends, so
    // their c_str() pointers hold while Printf reads them.
    lusearch::Printf("%zu. %s %s%s: box %s x %s x %s, %s, %s\n", i + 1,
                     std::isfinite(f.distance) ? Shown(f.distance).c_str() : "inf", f.entry.name.c_str(),
                     f.self ? " (this part)" : "", Shown(r.box[0]).c_str(), Shown(r.box[1]).c_str(),
                     Shown(r.box[2]).c_str(), Holes(r.holes).c_str(), f.entry.path.c_str());
  }
  return lusearch::kSuccess;
}

}  // namespace

namespace lusearch {

bool RankingFeatures(const std::string& part, const std::string& signature, const nlohmann::json& specs,
                     bool holesKnown, luu_ranking::Features& features, std::string& error) {
  luu_ranking::PartSpecs ranked;
  if (specs.is_object()) {
    const nlohmann::json& size = specs.value("box", nlohmann::json::object()).value("size", nlohmann::json::array());
    // A shorter list fills only what it has: a size of [10, 20] sets entries 0 and 1 and leaves
    // entry 2 as PartSpecs made it.
    for (int k = 0; k < 3 && size.is_array() && k < static_cast<int>(size.size()); ++k)
      ranked.boxSize[k] = Number(size[k]);
    static const char* const kAxes[3] = {"x", "y", "z"};
    const nlohmann::json& sections = specs.value("sections", nlohmann::json::object());
    for (int axis = 0; axis < 3 && sections.is_object(); ++axis) {
      const nlohmann::json& section = sections.value(kAxes[axis], nlohmann::json());
      // Only an array of exactly four values is a section; with three or five, the axis is marked
      // as having none and its numbers are not read.
      ranked.hasSection[axis] = section.is_array() && section.size() == 4;
      for (int j = 0; ranked.hasSection[axis] && j < 4; ++j) ranked.section[axis][j] = Number(section[j]);
    }
    const nlohmann::json& holes = specs.value("holes", nlohmann::json::array());
    // Entries that are not objects are skipped, but a hole without a depth is kept, with depth 0.
    for (const nlohmann::json& hole : holes.is_array() ? holes : nlohmann::json::array())
      if (hole.is_object())
        ranked.holes.push_back(
            {Number(hole.value("diameter", nlohmann::json())), Number(hole.value("depth", nlohmann::json()))});
  }
  // Set even when the specs are no object. An empty list of holes could not by itself tell a part
  // without holes from a mesh whose holes are unknown.
  ranked.holesKnown = holesKnown;
  std::string why;
  if (luu_ranking::MakeFeatures(signature, ranked, features, &why)) return true;
  error = "the signature query of " + Quote(part) + " cannot be ranked: " + why;
  return false;
}

}  // namespace lusearch

namespace {

// The number sets the place among the subcommands: main sets them up in rising order.
lusearch::CommandRegistration s_similar(75, [](lusearch::CommandContext& context) {
  CLI::App* command = context.app.add_subcommand(
      "similar",
      "Derive a part as `query` does and print the nearest parts of the catalogue index (lusearch index): distance, "
      "name, box and holes");
  // This function returns before the command line is parsed, yet the parser writes into these
  // fields. The callback's copy of the pointer keeps them alive until then.
  auto options = std::make_shared<SimilarOptions>();
  command->add_option("part", options->part, "The part file (STEP, or STL in ASCII or binary form)")->required();
  command->add_option("--index", options->index,
                      "The index file (default: Catalogue/index.sqlite in the temporary area, LUU_TEMPORARY_AREA)");
  command->add_option("--top", options->top, "How many parts to print (default 10)")->check(CLI::Range(1, 100000));
  command->add_flag("--json", options->json, "Print one JSON object instead of the text report");
  command->callback([options, &context] { context.exitStatus = RunSimilar(*options); });
});

}  // namespace
