// lusearch query: the whole way of a search from the selected part. The part
// is staged as a one-part product selected in the main viewer, found again
// through the occurrence services as a search command finds it, derived, and
// turned into its light specs, its signature query and its upload message.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "CatalogueFiles.h"
#include "Command.h"
#include "Flows.h"
#include "LUHoleConfig.h"
#include "LUIndexing.h"
#include "LULightSpecs.h"
#include "PLMBasicFileUtilities.h"
#include "PLMHoleSpec.h"
#include "Platform.h"
#include "StandaloneHost.h"
#include "VOKBaseUnknown_var.h"
#include "VOKDocument.h"
#include "VOKIPLMNavRepOccurrence.h"
#include "VOKIXMLDOM.h"
#include "VOKMathBox.h"
#include "VOKMathPoint.h"
#include "VOKMathTransformation.h"
#include "VOKPLMMerkatServices.h"

namespace {

// Takes one part file through a whole search preparation and reports the outcome. Run does the
// work in a fixed order: check the file, take the temporary area, stage the product, reach its
// document through the selection, derive it, then read the specs, the signature query and the
// upload message from the same indexing object. It gathers the values in a QueryReport, which is
// shown or converted only after Run succeeds. RunQuery prints it as text or JSON for the command
// line, while QueryPart hands the same JSON object to a caller.
const char kUploadFileName[] = "upload-message.txt";

struct QueryOptions {
  std::string part;
  std::string app = "lumen";
  // Empty stands for the current directory; WriteUploadFile puts "." in its place.
  std::string out;
  bool json = false;
};

// What the report shows, gathered first so that the text and the JSON forms say the same.
struct QueryReport : lusearch::SearchPart {
  std::string app;
  std::string uploadKey;
  std::string uploadFile;
  unsigned long long uploadBytes = 0;
};

// The staged product, the editor and its selection go on every path out of the command.
struct StagedProduct {
  ~StagedProduct() { VOKStandalone::ClearProduct(); }
};

std::string Quoted(const std::string& path) { return lusearch::Quote(path); }

// A part that cannot even be opened is named before anything is staged or derived.
bool CheckPartFile(const std::string& path, std::string& error) {
  std::string reason;
  switch (lusearch::platform::CheckInputFile(path, reason)) {
    case lusearch::platform::InputKind::kReadableFile:
      return true;
    case lusearch::platform::InputKind::kNotRegular:
      error = "the part file " + Quoted(path) + " is not a regular file";
      return false;
    case lusearch::platform::InputKind::kUnreadable:
      break;
  }
  // Reached only for an unreadable file, the one case in which CheckInputFile fills `reason`.
  error = "cannot read the part file " + Quoted(path) + ": " + reason;
  return false;
}

// The display name, and so the document key, does not depend on where the command was started
// (and is the name the catalogue index gives the part).
std::string AbsolutePath(const std::string& path) { return catalogue::files::AbsolutePath(path); }

// A name for a new file beside `path` that no one else has taken.
std::string TemporaryName(const std::string& path) {
  static std::random_device device;
  // The suffix takes a dot, sixteen hexadecimal digits and the closing null, 18 of the 24
  // characters. The result looks like ".upload-message.txt.0123456789abcdef" and lies in the
  // target's own directory, which keeps the later rename within one directory.
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%08x%08x", device(), device());
  std::filesystem::path target = lusearch::platform::Path(path);
  return lusearch::platform::Name(target.parent_path() /
                                  lusearch::platform::Path("." + lusearch::platform::Name(target.filename()) + suffix));
}

// Key on the first line, the Base64 text on the second. The file is written whole as a new
// owner-only file beside its name and then renamed into place: whatever was at the name (an older
// file of any mode, a link) is replaced, never written through, and no half file is ever left.
bool WriteUploadFile(const std::string& directory, const VOKUnicodeString& key, const VOKUnicodeString& message,
                     std::string& path, unsigned long long& bytes, std::string& error) {
  std::string reason;
  if (!directory.empty() && directory != "." && !lusearch::platform::MakeDirectories(directory, reason)) {
    error = "cannot make the directory " + Quoted(directory) + ": " + reason;
    return false;
  }
  path = AbsolutePath((directory.empty() ? std::string(".") : directory) + "/" + kUploadFileName);
  std::string content;
  content.reserve(key.GetLengthInByte() + message.GetLengthInByte() + 2);
  content.append(key.ConvertToChar(), key.GetLengthInByte());
  content += '\n';
  content.append(message.ConvertToChar(), message.GetLengthInByte());
  content += '\n';

  // The repository behind the message is the user's own derived data: owner-only, like it.
  if (!lusearch::platform::ReplaceWithNewFile(
          path, content, [&path] { return TemporaryName(path); }, reason)) {
    error = "cannot write " + Quoted(path) + ": " + reason;
    return false;
  }
  bytes = content.size();
  return true;
}

void CopySpecs(const LULightSpecs& specs, lusearch::SearchPart& report) {
  const VOKMathPoint& low = specs.getBB().GetLow();
  const VOKMathPoint& high = specs.getBB().GetHigh();
  const double l[3] = {low.GetX(), low.GetY(), low.GetZ()};
  const double h[3] = {high.GetX(), high.GetY(), high.GetZ()};
  for (int k = 0; k < 3; ++k) {
    report.boxOrigin[k] = l[k];
    report.boxSize[k] = h[k] - l[k];
  }
  specs.getRepositionMatrix().GetCoefficients(report.orientation);
  const VOKListValPLMHoleSpec& holes = specs.getHoleConfig().getHoleList();
  for (int i = 1; i <= holes.Size(); ++i) {
    const PLMHoleSpec& s = holes[i];
    report.holes.push_back(lusearch::SearchPart::Hole{s._diameter,
                                                      s._depth,
                                                      {s._positionX, s._positionY, s._positionZ},
                                                      {s._directionX, s._directionY, s._directionZ}});
  }
  for (int axis = 0; axis < 3; ++axis) report.hasSection[axis] = specs.getSectionBox(axis, report.sections[axis]);
}

// The format the derivation found the part in, as its metadata file says ("STEP", "STL").
std::string DerivedFormat(const std::string& derivedData) {
  VOKIDOMDocumentBuilder_var builder;
  if (FAILED(CreateVOKIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM)) || !builder) return "";
  VOKListValVOKUnicodeString names, values;
  names.Append("VOKDoValidation");
  values.Append("false");
  VOKIDOMDocument_var document;
  VOKISAXEntityResolver_var resolver;
  VOKISAXErrorHandler_var handler;
  VOKIDOMElement_var root;
  VOKIDOMAttr_var attribute;
  VOKUnicodeString value;
  const VOKUnicodeString path((derivedData + VOK_PATH_SEPARATOR + "metadata.xml").c_str());
  if (FAILED(builder->parse(path, document, names, values, resolver, handler)) || !document ||
      FAILED(document->getDocumentElement(root)) || !root ||
      root->getAttributeNode(VOKUnicodeString("format"), attribute) != S_OK || !attribute ||
      FAILED(attribute->getNodeValue(value)))
    return "";
  return value.ConvertToChar();
}

// The search's way from the selected part to its light specs and signature query; `then` runs
// once they are read, while the area is still held and the derivation's object lives. The area is
// held for the steps in it, not while the part reader reads and meshes the part.
bool Derive(const std::string& part, const std::string& app, const std::string& repository,
            lusearch::SearchPart& report, std::string& error,
            const std::function<bool(LUIndexing&, std::string& error)>& then) {
  VOKUnicodeString directory;
  {
    VOKStandalone::TemporaryAreaLock area;
    if (!area.Held()) {
      error = lusearch::AreaFailure(area, "cannot use the temporary area: ");
      return false;
    }
    if (repository.empty() && FAILED(PLMBasicFileUtilities::getIndexRepository(directory))) {
      error = "cannot use the index repository: " + VOKStandalone::TemporaryAreaError();
      return false;
    }
  }
  report.part = AbsolutePath(part);
  report.command = app == "merkat" ? "MerkatSearchCmd" : "LumenSearchCmd";

  StagedProduct product;
  if (!VOKStandalone::StageSinglePartProduct(report.part)) {
    error = "cannot stage a product holding " + Quoted(part);
    return false;
  }

  // As a search command finds the part: from the main viewer's selection to the document.
  VOKBaseUnknown_var selected;
  if (FAILED(VOKPLMMerkatServices::RetrieveSelectedElementFromCSO(VOKString("MainViewer_CtxId"), selected)) ||
      !selected) {
    error = "no representation is selected in the main viewer";
    return false;
  }
  VOKIPLMNavRepOccurrence_var repOcc;
  if (FAILED(VOKPLMMerkatServices::RetrieveRepOcc(selected, repOcc))) {
    error = "the selection holds no representation occurrence";
    return false;
  }
  VOKDocument* document = nullptr;
  if (FAILED(VOKPLMMerkatServices::RetrieveDocFromRepOcc(repOcc, document)) || !document) {
    error = "the selected representation has no document";
    return false;
  }

  LUIndexing indexing;
  if (!repository.empty()) {
    directory = repository.c_str();
    indexing.setDerivedObjectDir(directory);  // before the application: it resets it
  }
  indexing.setAppContext(report.command.c_str());
  VOKUnicodeString runArgument;
  VOKUnicodeString displayName = document->GetDisplayName();
  // The part is read and meshed outside the area, the other runs of the user free to use it
  // meanwhile; from the derivation's first step in the area (writing what it derived) to the
  // reading of the upload message, the area is held.
  VOKStandalone::TemporaryAreaLock area(VOKStandalone::TemporaryAreaLock::kAtFirstStep);
  int result = indexing.deriveData(runArgument, document, displayName);
  if (result != 0 && area.Busy()) {
    error = VOKStandalone::TemporaryAreaError();
    return false;
  }
  if (result != 0) {
    std::string cause = VOKStandalone::LastDerivationFailure();
    if (cause.empty()) cause = "the derivation failed";
    error = Quoted(part) + " could not be derived: " + cause + " (derivation code " + std::to_string(result) + ")";
    return false;
  }
  report.derivedData = indexing.getMetadataDir().ConvertToChar();

  report.format = DerivedFormat(report.derivedData);

  LULightSpecs specs;
  result = indexing.getSpecs(specs);
  if (result != 0) {
    error = "the derivation of " + Quoted(part) + " left no metadata (code " + std::to_string(result) + ")";
    return false;
  }
  CopySpecs(specs, report);

  VOKUnicodeString json;
  result = indexing.getJSONQuery(json);
  if (result != 0) {
    const char* cause = result == 2   ? "there is no signature component"
                        : result == 1 ? "there is no signature interface"
                        : result == 5 ? "the signature component gave an empty query"
                                      : "the signature component failed on the derived triangles";
    error = "the signature query of " + Quoted(part) + " could not be made: " + cause + " (code " +
            std::to_string(result) + ")";
    return false;
  }
  report.signatureQuery.assign(json.ConvertToChar(), json.GetLengthInByte());
  return !then || then(indexing, error);
}

// The flow's failure is one line in `error`; the caller shows it.
int Run(const QueryOptions& options, QueryReport& report, std::string& error) {
  if (!CheckPartFile(options.part, error)) return lusearch::kFailure;
  report.app = options.app;
  const auto upload = [&options, &report](LUIndexing& indexing, std::string& error) {
    VOKUnicodeString message, key;
    int result = indexing.getGETPOSTMessage(message, key);
    if (result != 0) {
      error = "the upload message could not be read (code " + std::to_string(result) + ")";
      return false;
    }
    if (message.IsEmpty()) {
      error = "there is no zipped index repository to upload";
      return false;
    }
    report.uploadKey = key.ConvertToChar();
    return WriteUploadFile(options.out, key, message, report.uploadFile, report.uploadBytes, error);
  };
  if (!Derive(options.part, options.app, std::string(), report, error, upload)) return lusearch::kFailure;
  return lusearch::kSuccess;
}

// ---- the report ----

std::string Number(double value) {
  char text[40];
  // Nine significant digits hide the rounding noise of doubles: 0.1 + 0.2 prints as "0.3".
  std::snprintf(text, sizeof text, "%.9g", value + 0.0);  // + 0.0: no "-0"
  return text;
}

// Joins the first `count` values through Number, so 1, 0.5 and -0.0 give "(1, 0.5, 0)". The caller
// must pass at least `count` values.
std::string Tuple(const double* values, int count) {
  std::string text = "(";
  for (int i = 0; i < count; ++i) text += (i ? ", " : "") + Number(values[i]);
  return text + ")";
}

// The host's query, parsed for its summary; null when it is not JSON.
nlohmann::json ParsedQuery(const std::string& query) {
  if (query.empty()) return nullptr;
  // With exceptions switched off, a text that is not JSON gives a discarded value. ToJson relies
  // on telling that apart from the null returned for an empty query.
  return nlohmann::json::parse(query, nullptr, false);
}

// Picks the few fields worth showing and renames "triangleCount" to "triangles". A null or
// discarded query, or one without a "signature" object, gives an empty object. Each key is tested
// before it is read, because reading a missing key of a constant JSON object is undefined.
nlohmann::json Summary(const nlohmann::json& query) {
  nlohmann::json summary = nlohmann::json::object();
  if (!query.is_object() || !query.contains("signature") || !query["signature"].is_object()) return summary;
  const nlohmann::json& s = query["signature"];
  if (s.contains("kind")) summary["kind"] = s["kind"];
  if (s.contains("triangleCount")) summary["triangles"] = s["triangleCount"];
  if (s.contains("area")) summary["area"] = s["area"];
  if (s.contains("volume")) summary["volume"] = s["volume"];
  return summary;
}

// Indexed by the same axis number as `hasSection` and `sections`, so the order must stay x, y, z.
const char* const kAxisNames[3] = {"x", "y", "z"};

void PrintText(const QueryReport& r) {
  lusearch::Printf("part: %s\n", r.part.c_str());
  lusearch::Printf("application: %s (%s)\n", r.app.c_str(), r.command.c_str());
  lusearch::Printf("derived data: %s\n", r.derivedData.c_str());
  lusearch::Printf("box: origin %s size %s\n", Tuple(r.boxOrigin, 3).c_str(), Tuple(r.boxSize, 3).c_str());
  lusearch::Printf("orientation:\n");
  for (int i = 0; i < 3; ++i) lusearch::Printf("  axis %d: %s\n", i + 1, Tuple(r.orientation + 3 * i, 3).c_str());
  lusearch::Printf("  translation: %s\n", Tuple(r.orientation + 9, 3).c_str());
  lusearch::Printf("holes: %zu\n", r.holes.size());
  for (size_t i = 0; i < r.holes.size(); ++i) {
    const lusearch::SearchPart::Hole& h = r.holes[i];
    lusearch::Printf("  hole %zu: diameter %s, depth %s, entry %s, direction %s\n", i + 1, Number(h.diameter).c_str(),
                     Number(h.depth).c_str(), Tuple(h.entry, 3).c_str(), Tuple(h.direction, 3).c_str());
  }
  lusearch::Printf("sections (umin, vmin, umax, vmax):\n");
  for (int axis = 0; axis < 3; ++axis)
    lusearch::Printf("  normal to %s: %s\n", kAxisNames[axis],
                     r.hasSection[axis] ? Tuple(r.sections[axis], 4).c_str() : "none");
  if (r.signatureQuery.empty()) {
    lusearch::Printf("signature: none (the representation gives no query)\n");
  } else {
    nlohmann::json summary = Summary(ParsedQuery(r.signatureQuery));
    std::string line = "signature:";
    const char* separator = " ";
    if (summary.contains("kind") && summary["kind"].is_string()) {
      line += separator + summary["kind"].get<std::string>();
      separator = ", ";
    }
    if (summary.contains("triangles") && summary["triangles"].is_number()) {
      line += separator + summary["triangles"].dump() + " triangles";
      separator = ", ";
    }
    for (const char* name : {"area", "volume"})
      if (summary.contains(name) && summary[name].is_number()) {
        line += separator + std::string(name) + " " + Number(summary[name].get<double>());
        separator = ", ";
      }
    line += separator + std::to_string(r.signatureQuery.size()) + " bytes of query";
    lusearch::Printf("%s\n", line.c_str());
    lusearch::Printf("signature query: %s\n", r.signatureQuery.c_str());
  }
  lusearch::Printf("upload message: %s (%llu bytes, key %s)\n", r.uploadFile.c_str(), r.uploadBytes,
                   r.uploadKey.c_str());
}

nlohmann::json Array(const double* values, int count) {
  nlohmann::json array = nlohmann::json::array();
  // Adding 0.0 turns a negative zero into a plain zero. The values are otherwise not rounded,
  // unlike those in the text report.
  for (int i = 0; i < count; ++i) array.push_back(values[i] + 0.0);
  return array;
}

nlohmann::json ToJson(const QueryReport& r) {
  nlohmann::json out;
  out["part"] = r.part;
  out["application"] = r.app;
  out["command"] = r.command;
  out["derivedData"] = r.derivedData;
  out["format"] = r.format;
  out["specs"] = lusearch::SpecsJson(r);
  nlohmann::json query = ParsedQuery(r.signatureQuery);
  nlohmann::json signature = Summary(query);
  // A query that is not JSON is still shown, as text.
  signature["query"] = query.is_discarded() ? nlohmann::json(r.signatureQuery) : query;
  out["signature"] = signature;
  out["upload"] = {{"key", r.uploadKey}, {"file", r.uploadFile}, {"bytes", r.uploadBytes}};
  return out;
}

void PrintJson(const QueryReport& r) {
  // One line: the object is for programs (jq shows it readably).
  lusearch::Print(lusearch::Dump(ToJson(r)) + "\n");
}

int RunQuery(const QueryOptions& options) {
  if (options.json) lusearch::DivertLibraryOutput();  // trace lines never break the JSON document
  try {
    QueryReport report;
    std::string error;
    if (Run(options, report, error) != lusearch::kSuccess) return lusearch::Fail(error);
    if (options.json)
      PrintJson(report);
    else
      PrintText(report);
    return lusearch::kSuccess;
  } catch (const std::exception& e) {
    return lusearch::Fail(std::string("query failed: ") + e.what());
  }
}

}  // namespace

namespace lusearch {

nlohmann::json SpecsJson(const SearchPart& r) {
  nlohmann::json specs;
  specs["box"] = {{"origin", Array(r.boxOrigin, 3)}, {"size", Array(r.boxSize, 3)}};
  specs["orientation"] = {{"coefficients", Array(r.orientation, 12)},
                          {"axes", {Array(r.orientation, 3), Array(r.orientation + 3, 3), Array(r.orientation + 6, 3)}},
                          {"translation", Array(r.orientation + 9, 3)}};
  specs["holes"] = nlohmann::json::array();
  for (const SearchPart::Hole& h : r.holes)
    specs["holes"].push_back({{"diameter", h.diameter},
                              {"depth", h.depth},
                              {"entry", Array(h.entry, 3)},
                              {"direction", Array(h.direction, 3)}});
  for (int axis = 0; axis < 3; ++axis)
    specs["sections"][kAxisNames[axis]] = r.hasSection[axis] ? Array(r.sections[axis], 4) : nlohmann::json();
  return specs;
}

bool DerivePart(const std::string& part, const std::string& app, const std::string& repository, SearchPart& report,
                std::string& error) {
  report = SearchPart();
  if (!CheckPartFile(part, error)) return false;
  return Derive(part, app, repository, report, error, nullptr);
}

int QueryPart(const std::string& part, const std::string& app, const std::string& out, nlohmann::json& report,
              std::string& error) {
  QueryOptions options;
  options.part = part;
  options.app = app;
  options.out = out;
  QueryReport gathered;
  int status = Run(options, gathered, error);
  if (status == kSuccess) report = ToJson(gathered);
  return status;
}

}  // namespace lusearch

namespace {

lusearch::CommandRegistration s_query(40, [](lusearch::CommandContext& context) {
  CLI::App* query = context.app.add_subcommand(
      "query",
      "Derive a part as the selected part of a search: print its light specs and signature query, and write "
      "its upload message (key on the first line, Base64 on the second) to DIR/upload-message.txt");
  // Shared with the callback, since parsing fills the options and runs the callback after this
  // lambda has ended. The context is held by reference and must outlive the parsing.
  auto options = std::make_shared<QueryOptions>();
  query->add_option("part", options->part, "The part file (STEP, or STL in ASCII or binary form)")->required();
  query->add_option("--app", options->app, "Search application: lumen (default) or merkat")
      ->check(CLI::IsMember({"lumen", "merkat"}));
  query->add_option("--out", options->out, "Directory of the upload message (default: the current directory)");
  query->add_flag("--json", options->json, "Print one JSON object instead of the text report");
  query->callback([options, &context] { context.exitStatus = RunQuery(*options); });
});

}  // namespace
