// lusearch serve's site: the local platform's service list, the search page and
// the catalogue page with what they ask of the server, behind the safety rules
// of Security.h. Every step a page takes runs the library's own flows: the
// query flow of `lusearch query` on the selected part, the import flow of
// `lusearch import` on a catalogue part.
#ifndef LUSEARCH_SERVE_SITE_H
#define LUSEARCH_SERVE_SITE_H

#include <httplib.h>

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "Parts.h"

namespace lusearch {
namespace serve {

struct SiteSettings {
  std::string token;                             // the run's token (Security.h)
  std::string tenant = "LOCAL";                  // the tenant the service list is for
  unsigned long long uploadLimit = 64ull << 20;  // most bytes of an uploaded part
  std::string workDirectory;                     // a private directory of the run: upload messages, uploaded parts
  std::string importDirectory;                   // where an imported part is copied out of the temporary area
};

class Site {
 public:
  Site(Parts& parts, SiteSettings settings);
  ~Site();
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  /** The most bytes of a request's body: an upload message beside its part, within the upload limit. */
  unsigned long long MaxRequestBytes() const { return _settings.uploadLimit * 2 + (1u << 20); }
  /** Adds the rules and the routes to `server` (before it listens). */
  void Install(httplib::Server& server);
  /** The port the server listens on: requests must name it in their Host header. */
  void SetPort(int port);
  /** "http://127.0.0.1:PORT/t/TOKEN": the platform address that the start-up argument "Url"
   * names; the service list is below it. */
  std::string PlatformAddress() const;
  /** The pages' addresses as the library resolved them, for the links between the pages. */
  void SetPageAddresses(const std::string& search, const std::string& catalogue);

 private:
  struct Selection;
  bool Allowed(const httplib::Request& request, httplib::Response& response);
  void ServiceList(const httplib::Request& request, httplib::Response& response);
  void Page(const char* name, httplib::Response& response);
  void Asset(const httplib::Request& request, httplib::Response& response);
  void Info(httplib::Response& response);
  void ListParts(const httplib::Request& request, httplib::Response& response);
  void PartDetail(const httplib::Request& request, httplib::Response& response);
  void PartPreview(const httplib::Request& request, httplib::Response& response);
  void Select(const httplib::Request& request, httplib::Response& response);
  void Upload(const httplib::Request& request, httplib::Response& response);
  void SelectionPreview(const httplib::Request& request, httplib::Response& response);
  void Search(const httplib::Request& request, httplib::Response& response);
  void Import(const httplib::Request& request, httplib::Response& response);
  bool RunQuery(const std::string& path, const std::string& name, nlohmann::json& answer, std::string& error);
  std::string NewSelection(const std::string& kind, const std::string& path, const std::string& name, long long partId,
                           const nlohmann::json& answer);

  Parts& _parts;
  SiteSettings _settings;
  int _port = 0;
  std::string _searchPage, _cataloguePage;
  std::mutex _lock;  // the selections, the imports and the addresses
  std::map<std::string, std::shared_ptr<Selection>> _selections;
  std::map<long long, std::string> _imports;  // an imported part's model file, by import number
  long long _nextSelection = 1;
  long long _nextImport = 1;
};

/** The library is single-threaded: every call into it, from any of the server's threads, holds
 * this lock. */
std::mutex& LibraryLock();

/** The parts of a request's JSON body, or a discarded value when it is not a JSON object. */
nlohmann::json JsonBody(const httplib::Request& request);

/** `filters` from the JSON object the search page sends; false when a value is of the wrong kind. */
bool ReadFilters(const nlohmann::json& value, Filters& filters);

/** The words of `text`, split at white space, letter case kept. */
std::vector<std::string> Words(const std::string& text);

}  // namespace serve
}  // namespace lusearch

#endif
