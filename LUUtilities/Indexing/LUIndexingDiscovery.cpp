// Application server discovery: the tenant's service list, fetched with one GET,
// and the address of the search application's service picked out of it.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "LUEnvironment.h"
#include "LUHostBuffer.h"
#include "LUIndexing.h"
#include "LUPrint.h"
#include "LUTrace.h"
#include "VOKHttpClient.h"
#include "VOKSysTSUnicodeString.h"
#include "WVYSysTSGetArg.h"

namespace {

constexpr const char* kPageQuery = "?embeddedProfileId=ZELOSR2&_context=orb";
constexpr const char* kDebugSuffix = "&debug=ALL";
constexpr int kPieceSize = 4096;

using lu_environment::EnvValue;
using lu_host::HostBuffer;

LU_ONCE_PER_PROCESS_ENV(MyAppsURL, "MyAppsURL")
LU_ONCE_PER_PROCESS_ENV(EmulateQuarryServices, "LU_EmulateQuarryServices")
LU_ONCE_PER_PROCESS_ENV(LumenServerExtension, "LU_LumenServerExtension")
LU_ONCE_PER_PROCESS_ENV(DebugJS, "LU_DebugJS")

// The address of the service list: from "MyAppsURL", else from the "Url" argument; empty
// when neither gives one.
VOKUnicodeString ServiceListAddress() {
  VOKUnicodeString address;
  const EnvValue& myApps = MyAppsURL();
  if (!myApps.value.empty()) {
    address = myApps.value.c_str();
    address.Append("/vaultix/resources/AppsMngt/api/v1/services");
    return address;
  }
  int first = 0, second = 0;
  VOKSysTSUnicodeString argument;
  if (WVYSysTSGetArg("Url", first, second, argument) >= 0 && argument.GetLengthInChar() > 0) {
    address = argument.ConvertToChar();
    address.Append("/resources/AppsMngt/api/v1/services");
  }
  return address;
}

// A chunked body, piece by piece. The pieces' bytes are gathered as they are and the text is
// read as UTF-8 only as a whole, so a character cut between two pieces stays whole. A failing
// piece ends the body: what came so far is the body.
void ReadPieces(VOKHttpClient& client, VOKUnicodeString& body) {
  unsigned long long size = 0;
  char* piece = nullptr;
  int finished = 0;
  while (SUCCEEDED(client.DownloadEx(kPieceSize, &size, &piece, &finished)) && finished == 0) {
    HostBuffer owned(piece);
    piece = nullptr;
    if (owned && size) body.AppendBytes(owned.get(), static_cast<size_t>(size));
    size = 0;
  }
  std::free(piece);
}

// An unchunked body in one go; false when it cannot be had.
bool ReadWhole(VOKHttpClient& client, VOKUnicodeString& body) {
  unsigned long long size = 10000;
  char* whole = nullptr;
  HRESULT hr = client.Download(&size, &whole);
  HostBuffer owned(whole);
  if (FAILED(hr)) return false;
  if (size && owned) body.BuildFromUTF8(owned.get(), static_cast<size_t>(size));
  return true;
}

// One GET of the service list at `address` into `body`: 0, or the code of the step that failed
// (its message printed).
int FetchServiceList(const VOKUnicodeString& address, VOKUnicodeString& body) {
  VOKHttpClient client(nullptr, 1, 1);
  if (FAILED(client.OpenRequest("GET", address.ConvertToChar(), 0x00400000, nullptr))) {
    LUPrint("ERROR: impossible to open request for app server\n");
    return LUIndexingResult::kRequestNotOpened;
  }
  if (FAILED(client.SendRequest(nullptr, 0))) {
    LUPrint("ERROR: impossible to send the request\n");
    return LUIndexingResult::kRequestNotSent;
  }
  if (FAILED(client.CloseRequest())) {
    LUPrint("ERROR: impossible to close the request\n");
    return LUIndexingResult::kRequestNotClosed;
  }

  // The status is not examined: an error page is searched like any other answer.
  char* raw = nullptr;
  unsigned long long length = 0, index = 0;
  HRESULT hr = client.GetResponseHeaders(&raw, &length, &index, VOK_HTTP_QUERY_STATUS_CODE, nullptr);
  HostBuffer status(raw);
  if (FAILED(hr)) {
    LUPrint("ERROR: impossible to get the headers (I)\n");
    return LUIndexingResult::kStatusHeaderUnavailable;
  }
  status.reset();

  raw = nullptr;
  length = 0;
  index = 0;
  hr = client.GetResponseHeaders(&raw, &length, &index, VOK_HTTP_QUERY_RAW_HEADERS, nullptr);
  HostBuffer headers(raw);
  if (FAILED(hr)) {
    LUPrint("ERROR: impossible to get the response headers (II)\n");
    return LUIndexingResult::kRawHeadersUnavailable;
  }

  if (headers && std::strstr(headers.get(), "Transfer-Encoding: chunked")) {
    ReadPieces(client, body);
  } else if (!ReadWhole(client, body)) {
    LUPrint("ERROR: impossible to download chunks\n");
    return LUIndexingResult::kBodyUnavailable;
  }
  return 0;
}

// The identifier and name of the service to look up; false without a search application.
bool ChooseService(int appContext, VOKUnicodeString& appId, VOKUnicodeString& appName) {
  if (EmulateQuarryServices().set) {
    appId = "search";
    appName = "Quarry";
  } else if (appContext == LUIndexing::kLumenApplication) {
    appId = "lumen";
    appName = "Lumen";
  } else if (appContext == LUIndexing::kMerkatApplication) {
    appId = "merkat";
    appName = "Merkat";
  } else {
    return false;
  }
  return true;
}

}  // namespace

int LUIndexing::getAppServerURL(VOKUnicodeString& url) {
  if (_appServerURL.IsEmpty()) _appServerURL = ServiceListAddress();
  if (_appServerURL.IsEmpty()) {
    LUPrint("==============================================\n");
    LUPrint("ERROR: no app server, contact your admin\n");
    LUPrint("==============================================\n");
    return LUIndexingResult::kNoAppServer;
  }
  LUTrace::Debug("App server URL: %s", _appServerURL.ConvertToChar());

  VOKUnicodeString body;
  int fetched = FetchServiceList(_appServerURL, body);
  if (fetched != 0) return fetched;
  LUTrace::Debug("App data services: %s", body.ConvertToChar());

  VOKUnicodeString appId, appName;
  if (!ChooseService(_appContext, appId, appName)) {
    LUPrint("ERROR: unknown app ID (%i)!\n", _appContext);
    return LUIndexingResult::kNoApplicationForDiscovery;
  }
  return extractURL(body, appId, appName, url);
}

int LUIndexing::extractURL(VOKUnicodeString& services, VOKUnicodeString& /*appId*/, VOKUnicodeString& appName,
                           VOKUnicodeString& url) {
  url = "";
  VOKUnicodeString quotedName("\"");
  quotedName.Append(appName);
  quotedName.Append("\"");
  int name = services.SearchSubString(quotedName, 0, 1);
  if (name < 0) {
    LUTrace::Debug("Service '%s' does not exist!!", appName.ConvertToChar());
    return LUIndexingResult::kServiceAbsent;
  }
  int key = services.SearchSubString("\"url\"", name, 1);
  if (key < 0) {
    LUTrace::Debug("No URL for this service!!");
    return LUIndexingResult::kServiceURLAbsent;
  }
  // After the key and its separator.
  int open = services.SearchSubString("\"", key + 6, 1);
  if (open < 0) return LUIndexingResult::kServiceURLUnquoted;
  int close = services.SearchSubString("\"", open + 1, 1);
  if (close < 0) return LUIndexingResult::kServiceURLUnquoted;
  url = services.SubString(open + 1, close - open - 1);

  if (!url.IsEmpty()) {
    const EnvValue& extension = LumenServerExtension();
    if (extension.set)
      url.Append(extension.value.c_str());
    else if (url.SearchSubString(kPageQuery, 0, 1) < 0)
      url.Append(kPageQuery);
    if (DebugJS().set) url.Append(kDebugSuffix);
  }
  return 0;
}
