/*
 * Answers the pages of lusearch serve and the JSON requests behind them. Install registers the
 * handlers, and Allowed checks a request before it is routed. Select and Upload send a part
 * through RunQuery and keep it with NewSelection; the page then passes the query text to Search,
 * which ranks the catalogue against it. Import runs the library's import on a catalogue part and
 * numbers the model file, so that Select can take it next. Handlers may run on several threads:
 * _lock is for the selections and imports, LibraryLock for the library's flows. SetPort must come
 * before the first request.
 */
#include "Site.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <utility>

#include "Command.h"
#include "Flows.h"
#include "LUIndexing.h"
#include "PLMBasicFileUtilities.h"
#include "PartArchive.h"
#include "Platform.h"
#include "Preview.h"
#include "Security.h"
#include "ServePages.h"
#include "StandaloneHost.h"
#include "VOKPLMMerkatDownloadServices.h"
#include "VOKPrivateFile.h"

namespace lusearch {
namespace serve {

// A part the query flow has run on, kept so that its preview and its light specs can be found
// again by identifier. Handlers hold it by shared_ptr, so one that is dropped from the map lives
// on until the last request using it ends. The fields above `previewLock` are filled before the
// selection enters the map and are only read afterwards, which is why they need no lock of their
// own.
struct Site::Selection {
  std::string kind;  // "catalogue", "upload" or "import"
  std::string path;  // the part file the query flow derived
  std::string name;
  long long partId = 0;  // the catalogue part, for "catalogue" and "import"
  std::string query;     // the signature query the query flow made
  nlohmann::json specs;  // and the light specs it read back
  bool holesKnown = false;
  // Guards the three preview fields below and is held while the preview is made, so that
  // simultaneous requests for one selection start the part reader once.
  std::mutex previewLock;
  bool previewMade = false;
  std::string preview, previewError;
};

namespace {

// The content type Answer gives each JSON body.
const char kJson[] = "application/json";
// Search lowers a larger `top` to this.
const size_t kMostResults = 100;
// Selections kept for their previews and searches; an older one is forgotten (its uploaded file
// removed), so that a long run holds bounded memory and disk.
const size_t kMostSelections = 64;
// ListParts lowers a larger `limit` to this.
const size_t kMostPage = 200;

// What every answer carries: nothing from elsewhere may run in or frame the pages, nothing is
// kept by the browser's cache, and the address (which holds the token) is never sent on.
void Harden(httplib::Response& response) {
  // With 'self' and no 'unsafe-inline', the browser refuses inline scripts and styles: a page must
  // load them as files through /assets/.
  response.set_header("Content-Security-Policy",
                      "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
                      "connect-src 'self' blob: data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_header("X-Frame-Options", "DENY");
  response.set_header("Referrer-Policy", "no-referrer");
  response.set_header("Cache-Control", "no-store");
  response.set_header("Cross-Origin-Opener-Policy", "same-origin");
  response.set_header("Cross-Origin-Resource-Policy", "same-origin");
}

void Answer(httplib::Response& response, int status, const nlohmann::json& body) {
  response.status = status;
  // File names and error texts may hold bytes that are not UTF-8, on which dump would throw by
  // default; `replace` puts the replacement character there instead.
  response.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), kJson);
}

void Refuse(httplib::Response& response, int status, const std::string& error) {
  Answer(response, status, {{"error", error}});
}

// A decimal identifier of at most 18 digits, nothing else.
bool Identifier(const std::string& text, long long& id) {
  // Eighteen digits give at most 999,999,999,999,999,999, which a long long holds, so the sum
  // below cannot overflow.
  if (text.empty() || text.size() > 18) return false;
  id = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    id = id * 10 + (c - '0');
  }
  return true;
}

// Reads an identifier that a page may send as a number or as decimal text: 7 and "7" both give 7,
// while -7, 7.5 and "7a" are refused. A body that is not an object, or has no such key, gives
// false too, so callers can pass JsonBody's result unchecked. `id` means something only when the
// result is true.
bool IdentifierIn(const nlohmann::json& body, const char* key, long long& id) {
  if (!body.is_object() || !body.contains(key)) return false;
  const nlohmann::json& value = body[key];
  if (value.is_number_unsigned()) {
    // A value above the long long range turns negative in this conversion and is refused by the
    // next line.
    id = static_cast<long long>(value.get<unsigned long long>());
    return id >= 0;
  }
  if (value.is_number_integer()) {
    id = value.get<long long>();
    return id >= 0;
  }
  return value.is_string() && Identifier(value.get<std::string>(), id);
}

// The form in which the lists, the part's detail and the search results all show a part, so a
// field added here appears in each of them.
nlohmann::json PartJson(const PartInfo& part) {
  nlohmann::json out = {{"id", part.id},
                        {"name", part.name},
                        {"file", part.path},
                        {"format", part.format},
                        {"box", {part.box[0], part.box[1], part.box[2]}},
                        {"bytes", part.bytes}};
  if (part.holesKnown) {
    out["holes"] = part.holeDiameters.size();
    out["holeDiameters"] = part.holeDiameters;
  } else {
    // Null tells the page that the holes are unknown, as for a mesh; 0 would say that the part is
    // known to list none.
    out["holes"] = nullptr;
  }
  return out;
}

std::string Lower(std::string text) {
  // Works byte by byte; the cast to unsigned char is needed because std::tolower is undefined for
  // the negative values a plain char may have.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The size of the bytes that standard Base64 text holds; false when it is not Base64.
bool Base64Size(const std::string& text, unsigned long long& bytes) {
  // Each group of four characters holds three bytes, less one for each "=": "TWFu" gives 3 and
  // "TQ==" gives 4 / 4 * 3 - 2 = 1. Empty text passes with 0 bytes.
  if (text.size() % 4 != 0) return false;
  size_t padding = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '=') {
      // Padding may stand only in the last two places; once one "=" is seen, the branch below
      // refuses any other character, so "TQ=a" fails.
      if (i + 2 < text.size()) return false;
      ++padding;
    } else if (padding || !(std::isalnum(c) || c == '+' || c == '/')) {
      return false;
    }
  }
  bytes = text.size() / 4 * 3 - padding;
  return true;
}

bool NumberAt(const nlohmann::json& value, const char* key, double& out) {
  // An absent or null bound is accepted and leaves `out` at the caller's default, which means no
  // bound.
  if (!value.contains(key) || value[key].is_null()) return true;
  if (!value[key].is_number()) return false;
  out = value[key].get<double>();
  // Negative numbers are refused rather than taken as an unset bound.
  return std::isfinite(out) && out >= 0;
}

void RemoveFile(const std::string& path) {
  // The form with an error code does not throw on a file system error, which matters because the
  // destructor calls this; a file that is already gone is no error either.
  std::error_code ignored;
  std::filesystem::remove(platform::Path(path), ignored);
}

}  // namespace

// One lock for the whole process, taken around the query flow, the import and the requests for a
// temporary directory made here. It is not recursive: a method that holds it must let it go before
// calling RunQuery, which takes it itself.
std::mutex& LibraryLock() {
  // Made on first use and never deleted, so it still exists for a thread that takes it while the
  // program's static objects are being destroyed.
  static std::mutex* lock = new std::mutex;
  return *lock;
}

nlohmann::json JsonBody(const httplib::Request& request) {
  nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  // Malformed JSON and valid JSON of another kind, such as a list, both come back as the discarded
  // value. It contains no key, so the handlers' checks for a key refuse it without a case of their
  // own.
  if (!body.is_object()) return nlohmann::json(nlohmann::json::value_t::discarded);
  return body;
}

// Splits at any run of white space: "  M8  bolt " gives "M8" and "bolt". Text without a word gives
// an empty list, which as a filter lets every name through.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// Fills `filters` from the page's object, starting from no bounds at all, so a key that is absent
// or null simply sets none. On false the filters may be partly filled and must not be used.
bool ReadFilters(const nlohmann::json& value, Filters& filters) {
  filters = Filters();
  if (value.is_null()) return true;
  if (!value.is_object()) return false;
  static const char* const kMin[3] = {"xMin", "yMin", "zMin"};
  static const char* const kMax[3] = {"xMax", "yMax", "zMax"};
  for (int k = 0; k < 3; ++k)
    if (!NumberAt(value, kMin[k], filters.sideMin[k]) || !NumberAt(value, kMax[k], filters.sideMax[k])) return false;
  for (const auto& bound :
       {std::make_pair("holesMin", &filters.holesMin), std::make_pair("holesMax", &filters.holesMax)}) {
    if (!value.contains(bound.first) || value[bound.first].is_null()) continue;
    // The range is checked on the long long before the value is narrowed, so the int below always
    // holds it.
    if (!value[bound.first].is_number_integer() || value[bound.first].get<long long>() < 0 ||
        value[bound.first].get<long long>() > 1000000)
      return false;
    *bound.second = static_cast<int>(value[bound.first].get<long long>());
  }
  if (!NumberAt(value, "diameterMin", filters.diameterMin) || !NumberAt(value, "diameterMax", filters.diameterMax))
    return false;
  if (value.contains("name") && !value["name"].is_null()) {
    if (!value["name"].is_string()) return false;
    filters.words = Words(value["name"].get<std::string>());
  }
  return true;
}

// Decides for the list and for the ranking alike whether a part is kept. Bounds include their
// ends: a side of 20 passes a minimum of 20 and a maximum of 20. The box is compared axis by axis
// as the file gives it, so a part lying along y does not meet a bound meant for x.
bool Passes(const PartInfo& part, const Filters& filters) {
  for (int k = 0; k < 3; ++k) {
    if (filters.sideMin[k] > 0 && part.box[k] < filters.sideMin[k]) return false;
    if (filters.sideMax[k] > 0 && part.box[k] > filters.sideMax[k]) return false;
  }
  // For hole counts 0 is a real bound, as a maximum of 0 asks for parts without holes; for sides
  // and diameters 0 means not set.
  const bool holeBound = filters.holesMin >= 0 || filters.holesMax >= 0;
  const bool diameterBound = filters.diameterMin > 0 || filters.diameterMax > 0;
  // A part whose holes are unknown (a mesh) cannot be shown to meet a bound on them.
  if ((holeBound || diameterBound) && !part.holesKnown) return false;
  const long long holes = static_cast<long long>(part.holeDiameters.size());
  if (filters.holesMin >= 0 && holes < filters.holesMin) return false;
  if (filters.holesMax >= 0 && holes > filters.holesMax) return false;
  if (diameterBound) {
    const double high = filters.diameterMax > 0 ? filters.diameterMax : HUGE_VAL;
    bool found = false;
    // One and the same hole must lie within both ends: holes of 3 and 12 do not pass a range of 5
    // to 10, though one is above its minimum and the other below its maximum.
    for (double d : part.holeDiameters) found = found || (d >= filters.diameterMin && d <= high);
    if (!found) return false;
  }
  const std::string name = Lower(part.name);
  // Each word may occur anywhere in the name and in any order, also inside a longer word: "olt m8"
  // keeps "M8_Bolt.stp".
  for (const std::string& word : filters.words)
    if (name.find(Lower(word)) == std::string::npos) return false;
  return true;
}

// The catalogue is held by reference and must outlive the site.
Site::Site(Parts& parts, SiteSettings settings) : _parts(parts), _settings(std::move(settings)) {}

// Removes uploads alone: the path of a catalogue selection is the catalogue's own file, and that
// of an import is the model file handed to the user. No lock is taken, so the server must have
// stopped calling the handlers before the site is destroyed.
Site::~Site() {
  // The parts uploaded in this run go with it.
  for (const auto& entry : _selections)
    if (entry.second->kind == "upload") RemoveFile(entry.second->path);
}

// The Host and Origin checks and the cookie's name all depend on this port.
void Site::SetPort(int port) {
  std::lock_guard<std::mutex> hold(_lock);
  _port = port;
}

std::string Site::PlatformAddress() const {
  return "http://127.0.0.1:" + std::to_string(_port) + "/t/" + _settings.token;
}

// The addresses are kept just to be told to the pages by Info; the routes do not depend on them.
void Site::SetPageAddresses(const std::string& search, const std::string& catalogue) {
  std::lock_guard<std::mutex> hold(_lock);
  _searchPage = search;
  _cataloguePage = catalogue;
}

// Checks in turn the host, the token, the announced size and, for a request that may change
// something, the origin. The first that fails writes its refusal into `response` and returns
// false, so the caller has nothing to add. The headers of Harden are set first so that a refusal
// carries them too.
bool Site::Allowed(const httplib::Request& request, httplib::Response& response) {
  Harden(response);
  int port;
  {
    std::lock_guard<std::mutex> hold(_lock);
    port = _port;
  }
  if (!request.has_header("Host")) {
    Refuse(response, 400, "a request must name its host");
    return false;
  }
  // Another name that resolves to this machine (DNS rebinding) never reaches the pages.
  if (request.get_header_value_count("Host") != 1 || !LoopbackHost(request.get_header_value("Host"), port)) {
    Refuse(response, 403, "this server answers only to 127.0.0.1:" + std::to_string(port));
    return false;
  }
  const std::string prefix = "/t/";
  bool tokenGiven = false;
  if (request.path.compare(0, prefix.size(), prefix) == 0) {
    // In "/t/ab12/lumen" the search from position 3 finds the slash at 7, and the token is the 4
    // characters between. Without a second slash the rest of the path is the token.
    const size_t end = request.path.find('/', prefix.size());
    const std::string token = request.path.substr(prefix.size(), end == std::string::npos ? end : end - prefix.size());
    tokenGiven = SameSecret(token, _settings.token);
  } else {
    // A second Cookie header is refused, as it would leave open which of the two counts.
    tokenGiven = request.get_header_value_count("Cookie") == 1 &&
                 SameSecret(CookieValue(request.get_header_value("Cookie"), TokenCookieName(port)), _settings.token);
  }
  if (!tokenGiven) {
    Refuse(response, 403, "the request does not carry this run's token: open the address lusearch serve printed");
    return false;
  }
  // A body larger than any request is refused before it is read.
  if (request.has_header("Content-Length")) {
    const std::string length = request.get_header_value("Content-Length");
    long long bytes = 0;
    // Identifier also turns away signs, spaces and more than 18 digits, so the value compared here
    // is a plain count that is not negative.
    if (!Identifier(length, bytes) || static_cast<unsigned long long>(bytes) > MaxRequestBytes()) {
      // The body stays unread on the connection, where its bytes would otherwise be taken for the
      // next request.
      response.set_header("Connection", "close");
      Refuse(response, 413, "the request is too large");
      return false;
    }
  }
  // What changes something must come from the pages themselves.
  if (request.method != "GET" && request.method != "HEAD") {
    // GET and HEAD skip this check because browsers commonly send no Origin with them; a route
    // that changes something must therefore not be a GET.
    if (request.get_header_value_count("Origin") != 1 || !OwnOrigin(request.get_header_value("Origin"), port)) {
      Refuse(response, 403, "a request that changes something must come from this server's own pages");
      return false;
    }
  }
  return true;
}

// Sets up the checks, the error answers and the routes. The handlers keep `this`, so the site must
// outlive the server's use of them.
void Site::Install(httplib::Server& server) {
  // An answer's header and body go out at once, never held back for an acknowledgement.
  server.set_tcp_nodelay(true);
  // Handled ends the request with the refusal that Allowed has written; Unhandled lets httplib go
  // on to the routes.
  server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    return Allowed(request, response) ? httplib::Server::HandlerResponse::Unhandled
                                      : httplib::Server::HandlerResponse::Handled;
  });
  // httplib's own refusals (a malformed request, a body too large) and the routes' answers alike.
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    Harden(response);
    // Also called for the routes' own error answers; those have a body already, and their more
    // exact message must stay.
    if (response.body.empty()) {
      const int status = response.status;
      Refuse(response, status,
             status == 404   ? "no such page"
             : status == 413 ? "the request is too large"
                             : "the request was refused (" + std::to_string(status) + ")");
    }
  });
  // A handler that fails in an unforeseen way answers, and the server goes on.
  server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
    Harden(response);
    Refuse(response, 500, "the request could not be handled");
  });

  // The pattern accepts any hexadecimal text, since Allowed has compared the token before routing
  // starts.
  const std::string token = "/t/[0-9a-f]+";
  // Wraps a member function in the callable httplib expects, bound to this site.
  auto route = [this](void (Site::*handler)(const httplib::Request&, httplib::Response&)) {
    return [this, handler](const httplib::Request& request, httplib::Response& response) {
      (this->*handler)(request, response);
    };
  };
  server.Get(token + "/resources/AppsMngt/api/v1/services", route(&Site::ServiceList));
  server.Get(token + "/vaultix/resources/AppsMngt/api/v1/services", route(&Site::ServiceList));
  server.Get(token + "/lumen",
             [this](const httplib::Request&, httplib::Response& response) { Page("search.html", response); });
  server.Get(token + "/merkat",
             [this](const httplib::Request&, httplib::Response& response) { Page("catalogue.html", response); });
  // The name is a single path segment without a slash, in lower case; a new asset must be named
  // within these characters to be reachable.
  server.Get("/assets/([a-z0-9.-]+)", route(&Site::Asset));
  server.Get("/api/info", [this](const httplib::Request&, httplib::Response& response) { Info(response); });
  server.Get("/api/parts", route(&Site::ListParts));
  server.Get("/api/parts/([0-9]+)", route(&Site::PartDetail));
  server.Get("/api/parts/([0-9]+)/preview", route(&Site::PartPreview));
  // The "s" belongs to the identifier NewSelection gives, and the captured text is the map's key
  // as it stands.
  server.Get("/api/selections/(s[0-9]+)/preview", route(&Site::SelectionPreview));
  server.Post("/api/select", route(&Site::Select));
  server.Post("/api/upload", route(&Site::Upload));
  server.Post("/api/search", route(&Site::Search));
  server.Post("/api/import", route(&Site::Import));
}

void Site::ServiceList(const httplib::Request&, httplib::Response& response) {
  // The services of the tenant with their page addresses, which the library's discovery searches
  // for the quoted name of its application and the first "url" after it.
  const std::string base = PlatformAddress();
  // nlohmann::json writes the keys of an object in alphabetical order, so "id" and "name" come
  // before "url" in each entry, as the discovery needs. The first and the last entry lead to the
  // same page.
  nlohmann::json list = {{"tenant", _settings.tenant},
                         {"services",
                          {{{"id", "lumen"}, {"name", "Lumen"}, {"url", base + "/lumen"}},
                           {{"id", "merkat"}, {"name", "Merkat"}, {"url", base + "/merkat"}},
                           {{"id", "search"}, {"name", "Quarry"}, {"url", base + "/lumen"}}}}};
  Answer(response, 200, list);
}

// Answers a built-in page and sets the cookie. The /assets/ and /api/ addresses hold no token, so
// they can be used only after a page has been opened through its /t/ address.
void Site::Page(const char* name, httplib::Response& response) {
  const unsigned char* bytes = nullptr;
  size_t size = 0;
  if (!pages::Find(name, bytes, size)) {
    Refuse(response, 404, "no such page");
    return;
  }
  int port;
  {
    std::lock_guard<std::mutex> hold(_lock);
    port = _port;
  }
  // From here on the pages' requests carry the token in a cookie that no script can read.
  response.set_header("Set-Cookie",
                      TokenCookieName(port) + "=" + _settings.token + "; Path=/; HttpOnly; SameSite=Strict");
  response.set_content(reinterpret_cast<const char*>(bytes), size, "text/html; charset=utf-8");
}

void Site::Asset(const httplib::Request& request, httplib::Response& response) {
  const std::string name = request.matches[1];
  const unsigned char* bytes = nullptr;
  size_t size = 0;
  // The HTML pages are left to their /t/ routes, where Page sets the cookie along with them.
  if (name.find(".html") != std::string::npos || !pages::Find(name.c_str(), bytes, size)) {
    Refuse(response, 404, "no such file");
    return;
  }
  // Whatever does not end in ".css" is announced as JavaScript. Under the nosniff header a browser
  // goes by this type, so an asset of another kind needs a case of its own here.
  const std::string type = name.size() > 4 && name.compare(name.size() - 4, 4, ".css") == 0
                               ? "text/css; charset=utf-8"
                               : "text/javascript; charset=utf-8";
  response.set_content(reinterpret_cast<const char*>(bytes), size, type.c_str());
}

void Site::Info(httplib::Response& response) {
  // SetPageAddresses may be changing the two addresses on another thread.
  std::lock_guard<std::mutex> hold(_lock);
  Answer(response, 200,
         {{"searchPage", _searchPage},
          {"cataloguePage", _cataloguePage},
          {"tenant", _settings.tenant},
          {"parts", _parts.Count()},
          {"uploadLimit", _settings.uploadLimit}});
}

// Lists one page of the parts whose names hold the words of `name`, 24 from the start unless told
// otherwise. An offset past the end is no error: it gives an empty list with the true total.
void Site::ListParts(const httplib::Request& request, httplib::Response& response) {
  long long offset = 0, limit = 24;
  if ((request.has_param("offset") && !Identifier(request.get_param_value("offset"), offset)) ||
      (request.has_param("limit") && !Identifier(request.get_param_value("limit"), limit)) || limit < 1) {
    Refuse(response, 400, "offset and limit must be whole numbers (limit at least 1)");
    return;
  }
  // The answer repeats the limit in use, so a page that asks for 1000 learns that it gets 200 at a
  // time and can step by that.
  limit = std::min<long long>(limit, kMostPage);
  std::vector<PartInfo> parts;
  size_t total = 0;
  std::string error;
  if (!_parts.List(Words(request.get_param_value("name")), static_cast<size_t>(offset), static_cast<size_t>(limit),
                   parts, total, error)) {
    Refuse(response, 500, error);
    return;
  }
  nlohmann::json list = nlohmann::json::array();
  for (const PartInfo& part : parts) list.push_back(PartJson(part));
  Answer(response, 200, {{"parts", list}, {"total", total}, {"offset", offset}, {"limit", limit}});
}

void Site::PartDetail(const httplib::Request& request, httplib::Response& response) {
  long long id;
  PartInfo part;
  // An identifier of more than 18 digits matches the route but not Identifier, and is answered
  // like an unknown part.
  if (!Identifier(request.matches[1], id) || !_parts.Find(id, part)) {
    Refuse(response, 404, "no such part");
    return;
  }
  Answer(response, 200, PartJson(part));
}

void Site::PartPreview(const httplib::Request& request, httplib::Response& response) {
  long long id;
  PartInfo part;
  if (!Identifier(request.matches[1], id) || !_parts.Find(id, part)) {
    Refuse(response, 404, "no such part");
    return;
  }
  std::string glb, error;
  // The catalogue makes the preview on first use, so this call can take as long as reading the
  // part file; its one-line cause goes to the page with the 404.
  if (!_parts.Preview(id, glb, error)) {
    Refuse(response, 404, error);
    return;
  }
  response.set_content(glb, "model/gltf-binary");
}

// Remembers a part after RunQuery and returns its identifier. `answer` must be one that RunQuery
// filled, as "query" is read as text and "specs" is taken as given. For an upload the selection
// now owns the file at `path`, which is removed when the selection is dropped or the site ends.
std::string Site::NewSelection(const std::string& kind, const std::string& path, const std::string& name,
                               long long partId, const nlohmann::json& answer) {
  auto selection = std::make_shared<Selection>();
  selection->kind = kind;
  selection->path = path;
  selection->name = name;
  selection->partId = partId;
  selection->query = answer["query"].get<std::string>();
  selection->specs = answer["specs"];
  // Only a STEP file has features to find holes in; a missing or null format counts as unknown.
  selection->holesKnown = answer.contains("format") && answer["format"] == "STEP";
  std::lock_guard<std::mutex> hold(_lock);
  // Taken under the same lock as the insertion below, so numbers follow one another without gaps
  // in the map.
  const long long number = _nextSelection++;
  const std::string id = "s" + std::to_string(number);
  _selections[id] = selection;
  if (_selections.size() > kMostSelections) {
    // With numbers in sequence and one dropped for each one added, the oldest is exactly 64 back:
    // adding s70 drops s6 and leaves s7 to s70.
    const auto oldest = _selections.find("s" + std::to_string(number - static_cast<long long>(kMostSelections)));
    if (oldest != _selections.end()) {
      // (A preview being made of it meanwhile fails as the file is gone.)
      if (oldest->second->kind == "upload") RemoveFile(oldest->second->path);
      _selections.erase(oldest);
    }
  }
  return id;
}

// Runs the query flow on a part file and fills `answer` with what the page and NewSelection need:
// the query text, the upload message, the light specs, the format and the time taken. False comes
// with an `error` fit to be shown. LibraryLock is held to the end, so the files the flow leaves
// are read back before another query can start.
bool Site::RunQuery(const std::string& path, const std::string& name, nlohmann::json& answer, std::string& error) {
  // The query flow of `lusearch query`, as a search command runs it on the selected part.
  std::lock_guard<std::mutex> library(LibraryLock());
  nlohmann::json report;
  // Started once the lock is held, so waiting for another query is not counted as derivation time.
  const auto start = std::chrono::steady_clock::now();
  if (QueryPart(path, "lumen", _settings.workDirectory, report, error) != 0) {
    if (error.empty()) error = "the query flow failed on " + name;
    // An uploaded part is named as the person named it, not by its place in the private area.
    const std::string stored = Quote(path), shown = Quote(name);
    // The search goes on behind the text just put in, so a shown name that itself contains the
    // stored path cannot keep the loop going.
    for (size_t at = error.find(stored); at != std::string::npos; at = error.find(stored, at + shown.size()))
      error.replace(at, stored.size(), shown);
    return false;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The page receives the messages as the real page does: the signature query's text and the
  // upload message under its key.
  std::string message;
  {
    const std::string file = report["upload"]["file"].get<std::string>();
    std::ifstream in(platform::Path(file), std::ios::binary);
    std::string key;
    // The file holds the key on its first line and the message on its second; the key is read to
    // get past it, as the answer takes it from the report.
    if (!in || !std::getline(in, key) || !std::getline(in, message)) {
      error = "the upload message could not be read back";
      return false;
    }
  }
  const nlohmann::json& signature = report["signature"];
  // The flow may report the query as text or as a JSON value; the latter is written out as text,
  // because Search takes and compares text. A report without one gives an empty query, which
  // Search refuses.
  answer["query"] =
      signature.contains("query")
          ? (signature["query"].is_string() ? signature["query"].get<std::string>() : signature["query"].dump())
          : std::string();
  answer["upload"] = {{"key", report["upload"]["key"]}, {"message", message}};
  answer["specs"] = report["specs"];
  answer["format"] = report.value("format", nlohmann::json());
  answer["derivationSeconds"] = seconds;
  return true;
}

// Runs the query flow on a part of the catalogue or on an imported model file. The request gives a
// number and the path comes from the catalogue or from _imports, never from the body. When both
// keys are given, "part" counts.
void Site::Select(const httplib::Request& request, httplib::Response& response) {
  const nlohmann::json body = JsonBody(request);
  long long id = 0;
  std::string kind, path, name;
  long long partId = 0;
  if (IdentifierIn(body, "part", id)) {
    PartInfo part;
    if (!_parts.Find(id, part)) {
      Refuse(response, 404, "no such part");
      return;
    }
    kind = "catalogue";
    path = part.path;
    name = part.name;
    partId = id;
  } else if (IdentifierIn(body, "import", id)) {
    // Held for the look-up alone: the query flow below can be slow, and NewSelection takes this
    // lock again.
    std::lock_guard<std::mutex> hold(_lock);
    auto found = _imports.find(id);
    if (found == _imports.end()) {
      Refuse(response, 404, "no such import");
      return;
    }
    kind = "import";
    path = found->second;
    name = platform::Name(platform::Path(path).filename());
  } else {
    Refuse(response, 400, "give the part or the import to select by its number");
    return;
  }
  nlohmann::json answer;
  std::string error;
  // 422 rather than 404: the part exists, but the flow could not make a query of it.
  if (!RunQuery(path, name, answer, error)) {
    Refuse(response, 422, error);
    return;
  }
  const std::string selection = NewSelection(kind, path, name, partId, answer);
  answer["selection"] = {{"id", selection}, {"kind", kind}, {"name", name}, {"file", path}};
  // An import keeps part number 0 and gets no "part" entry.
  if (partId) answer["selection"]["part"] = partId;
  answer["preview"] = "/api/selections/" + selection + "/preview";
  Answer(response, 200, answer);
}

// Stores the request's body as a file in the temporary area, runs the query flow on it and keeps
// it as a selection. The body is the bare bytes of the part; its name comes as a parameter.
void Site::Upload(const httplib::Request& request, httplib::Response& response) {
  if (request.body.empty()) {
    Refuse(response, 400, "the upload holds no part file");
    return;
  }
  // MaxRequestBytes bounds any request; this is the limit set for a part file itself.
  if (request.body.size() > _settings.uploadLimit) {
    Refuse(response, 413, "the part file is larger than " + std::to_string(_settings.uploadLimit) + " bytes");
    return;
  }
  // The name is shown, never used as a path: the file gets a name of the server's own.
  std::string name = request.get_param_value("name");
  if (name.empty() || name.size() > 255) name = "uploaded part";
  std::string stored;
  {
    // The lock ends with this block because RunQuery takes it again, and a std::mutex locked twice
    // by one thread would hang.
    std::lock_guard<std::mutex> library(LibraryLock());
    VOKUnicodeString directory;
    if (FAILED(PLMBasicFileUtilities::getTemporaryDirectory("Uploads", directory))) {
      Refuse(response, 500, "cannot use the temporary area: " + VOKStandalone::TemporaryAreaError());
      return;
    }
    const std::string token = NewToken();
    // Without this check an empty token would give each upload the same file name, ".part".
    if (token.empty()) {
      Refuse(response, 500, "no random name for the upload");
      return;
    }
    stored = std::string(directory.ConvertToChar()) + "/" + token + ".part";
    if (VOKPrivateFile::Write(stored.c_str(), reinterpret_cast<const unsigned char*>(request.body.data()),
                              request.body.size()) != VOKPrivateFile::Result::Written) {
      Refuse(response, 500, "cannot write the upload into the temporary area");
      return;
    }
  }
  nlohmann::json answer;
  std::string error;
  if (!RunQuery(stored, name, answer, error)) {
    // No selection owns the file yet, so nothing else would remove it.
    RemoveFile(stored);
    Refuse(response, 422, error);
    return;
  }
  const std::string selection = NewSelection("upload", stored, name, 0, answer);
  // Unlike the answer of Select, this one gives no file path, only the size.
  answer["selection"] = {{"id", selection}, {"kind", "upload"}, {"name", name}, {"bytes", request.body.size()}};
  answer["preview"] = "/api/selections/" + selection + "/preview";
  Answer(response, 200, answer);
}

void Site::SelectionPreview(const httplib::Request& request, httplib::Response& response) {
  std::shared_ptr<Selection> selection;
  {
    std::lock_guard<std::mutex> hold(_lock);
    auto found = _selections.find(request.matches[1]);
    // The copied pointer keeps the selection alive after the lock is released, even if newer
    // selections push it out of the map.
    if (found != _selections.end()) selection = found->second;
  }
  if (!selection) {
    Refuse(response, 404, "no such selection");
    return;
  }
  std::string glb, error;
  // A catalogue selection shares the preview the catalogue keeps for that part. Uploads and
  // imports have part number 0 and get a preview made from their own file.
  if (selection->partId) {
    if (!_parts.Preview(selection->partId, glb, error)) {
      Refuse(response, 404, error);
      return;
    }
  } else {
    std::lock_guard<std::mutex> hold(selection->previewLock);
    if (!selection->previewMade) {
      // Set before the attempt, so a failure is remembered as well: later requests get the stored
      // cause instead of running the part reader again.
      selection->previewMade = true;
      if (!MakePreview(selection->path, selection->preview, selection->previewError)) selection->preview.clear();
    }
    if (selection->preview.empty()) {
      Refuse(response, 404, selection->previewError);
      return;
    }
    // Copied while the lock is still held, as the stored preview stays with the selection for
    // later requests.
    glb = selection->preview;
  }
  response.set_content(glb, "model/gltf-binary");
}

// Ranks the catalogue against the signature query in the body. The filters, the number of results,
// the upload message and the selection are optional; each one given is checked before the ranking
// starts, except that an unknown selection is simply passed over.
void Site::Search(const httplib::Request& request, httplib::Response& response) {
  const auto start = std::chrono::steady_clock::now();
  const nlohmann::json body = JsonBody(request);
  if (body.is_discarded() || !body.contains("query") || !body["query"].is_string() ||
      body["query"].get<std::string>().empty()) {
    Refuse(response, 400, "the search needs the signature query");
    return;
  }
  Filters filters;
  if (!ReadFilters(body.contains("filters") ? body["filters"] : nlohmann::json(), filters)) {
    Refuse(response, 400, "a filter holds a value of the wrong kind");
    return;
  }
  long long top = 20;
  // IdentifierIn leaves the default of 20 alone when the key is absent, as it is not called then;
  // a value of the wrong kind is refused instead of replaced by it.
  if (body.contains("top") && !IdentifierIn(body, "top", top)) {
    Refuse(response, 400, "top must be a whole number");
    return;
  }
  // Brings `top` into 1 to 100: 0 becomes 1 and 500 becomes 100.
  top = std::max<long long>(1, std::min<long long>(top, kMostResults));
  // The upload message, as the search service receives it from the page: checked, and its size told.
  nlohmann::json upload = nullptr;
  if (body.contains("upload")) {
    const nlohmann::json& given = body["upload"];
    unsigned long long bytes = 0;
    if (!given.is_object() || !given.contains("key") || !given["key"].is_string() || !given.contains("message") ||
        !given["message"].is_string() || !Base64Size(given["message"].get<std::string>(), bytes)) {
      Refuse(response, 400, "the upload message must be a key and Base64 text");
      return;
    }
    // The ranking makes no use of the message; the answer just repeats the key with the decoded
    // size, or gives null when none was sent.
    upload = {{"key", given["key"]}, {"bytes", bytes}};
  }
  // The light specs of the selection whose query this is, as the search service reads them from the
  // upload message; a query of no known selection is ranked on what it holds itself.
  RankQuery query;
  query.signature = body["query"].get<std::string>();
  if (body.contains("selection") && body["selection"].is_string()) {
    std::shared_ptr<Selection> selection;
    {
      std::lock_guard<std::mutex> hold(_lock);
      auto found = _selections.find(body["selection"].get<std::string>());
      if (found != _selections.end()) selection = found->second;
    }
    // The specs belong to the part they were read from, so they are used only when the query text
    // is exactly the one made for that selection; otherwise the specs stay null and the holes
    // unknown.
    if (selection && selection->query == query.signature) {
      query.specs = selection->specs;
      query.holesKnown = selection->holesKnown;
    }
  }
  std::vector<RankedPart> ranked;
  std::string error;
  // Rank gives the parts nearest first, and the list below keeps that order.
  if (!_parts.Rank(query, filters, static_cast<size_t>(top), ranked, error)) {
    Refuse(response, 422, error);
    return;
  }
  nlohmann::json results = nlohmann::json::array();
  for (const RankedPart& r : ranked) {
    nlohmann::json entry = PartJson(r.part);
    entry["distance"] = r.distance;
    entry["similarity"] = r.similarity;
    results.push_back(entry);
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  Answer(response, 200,
         {{"results", results}, {"catalogue", _parts.Count()}, {"upload", upload}, {"milliseconds", ms}});
}

// Takes a catalogue part through the library's import: the file is packed into a zip archive,
// turned into hexadecimal text and handed to ImportArchiveText, which gives back the path of the
// model file. That path is kept under a new number for Select. `log` gathers the steps for the
// page, and a failed import sends it along with the error.
void Site::Import(const httplib::Request& request, httplib::Response& response) {
  const nlohmann::json body = JsonBody(request);
  long long id;
  PartInfo part;
  if (!IdentifierIn(body, "part", id)) {
    Refuse(response, 400, "give the part to import by its number");
    return;
  }
  if (!_parts.Find(id, part)) {
    Refuse(response, 404, "no such part");
    return;
  }
  // Decided from the format alone, before the file is read or packed.
  if (part.format != "STEP") {
    Refuse(response, 422, "only STEP parts can be imported: the import hands over native, other-CAD or STEP files");
    return;
  }
  nlohmann::json log = nlohmann::json::array();
  // As a catalogue delivers a part: its file in a zip archive, handed over as hexadecimal text.
  std::string archive, error;
  if (!PackPartArchive(part.path, part.name, archive, error)) {
    Refuse(response, 422, error);
    return;
  }
  const VOKPLMMerkatExtension::Enum kind = VOKPLMMerkatExtension::STEP;
  const char* archiveName = VOKPLMMerkatDownloadServices::ArchiveName(kind);
  log.push_back("packed " + part.name + " as the catalogue's " + archiveName + ": " + std::to_string(archive.size()) +
                " bytes");
  // Two digits a byte and one character to spare: an archive of 1000 bytes takes 2001, of which
  // the 2000 digits are passed on below.
  std::string text(2 * archive.size() + 1, '\0');
  LUIndexing::convertCharToHexa(reinterpret_cast<const unsigned char*>(archive.data()),
                                static_cast<unsigned int>(archive.size()), &text[0]);
  VOKUnicodeString hex;
  hex.BuildFromUTF8(text.data(), 2 * archive.size());
  // Releases the digits now that `hex` has been built from them; clear alone would keep the memory
  // through the whole import, and for a large part that is twice the archive's size.
  text.clear();
  text.shrink_to_fit();
  const std::string partId = std::to_string(id);
  log.push_back("Download(" + partId + ", STEP), then the import notification VOKPLMMerkatImportNotif with " +
                std::to_string(2 * archive.size()) + " hexadecimal characters");
  std::string model;
  bool imported;
  std::string repository;
  {
    std::lock_guard<std::mutex> library(LibraryLock());
    imported =
        ImportArchiveText(std::move(hex), partId, kind, part.name, true, _settings.importDirectory, model, error);
    VOKUnicodeString directory;
    // Asked for the log's sake only: if it fails, the import's result stands and the folder is
    // left blank in the message.
    if (SUCCEEDED(PLMBasicFileUtilities::getTemporaryDirectory(VOKPLMMerkatDownloadServices::WorkingDirectoryName(),
                                                               directory)))
      repository = directory.ConvertToChar();
  }
  if (!imported) {
    log.push_back("failed: " + error);
    // Written out instead of using Refuse, which would carry the error without the log.
    Answer(response, 422, {{"error", error}, {"log", log}});
    return;
  }
  log.push_back("the archive was written to " + repository + " and the completion dispatched");
  log.push_back("UnzipAndReturnFile gave the model file; the part, copied out of the temporary area, is " + model);
  std::error_code fsError;
  // On failure file_size returns the largest value of its type, so the answer below gives 0 when
  // the error code is set.
  const unsigned long long bytes = std::filesystem::file_size(platform::Path(model), fsError);
  long long number;
  {
    std::lock_guard<std::mutex> hold(_lock);
    number = _nextImport++;
    // The page sends this number back as "import" to Select, which finds the model file by it.
    _imports[number] = model;
  }
  Answer(
      response, 200,
      {{"import", number}, {"part", id}, {"modelFile", model}, {"modelBytes", fsError ? 0ull : bytes}, {"log", log}});
}

}  // namespace serve
}  // namespace lusearch
