// Page address resolution and the environment of discovery: each case runs in a fresh
// process (LUIndexingURL_probe) with the environment it names, since every variable is read once
// per process; the output is compared byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "LUIndexingResults.h"
#include "LocalServers.h"
#include "TestSupport.h"

namespace {

// The query that discovery puts behind an address from the service list: "{base}/lumen/" is
// expected back as "{base}/lumen/?embeddedProfileId=ZELOSR2&_context=orb". LU_LumenServerExtension
// takes its place even when set to an empty text, and the debug suffix comes after it. It is
// spelled out here, so a change of the page query in the library fails these cases.
const std::string kSuffix = "?embeddedProfileId=ZELOSR2&_context=orb";
// The address expected when the platform is bypassed: with LU_FakeServer, with BKX_RVT_IN unless
// RVT_Download_Only is set too, or with TST as the single connected provider. These cases expect
// code 0 and no request to the local server.
const std::string kSimulator = std::string("http://") + LUU_INTERNAL_SEARCH_HOST + "/simulators/lumen2.php";
// Expected for behaviour 2 when KG_HyperSelectionServer is not set. It is not remembered:
// switching the same object back to another behaviour gives the normal address again.
const std::string kHyper = std::string("http://") + LUU_INTERNAL_SEARCH_HOST + "/hyperselection/semgraph.php";
// This address already holds "connect", so the catalogue resolution must hand it back without a
// second one. kPlayground has none, which is why its case expects "&connect" added to it.
const std::string kOfficial =
    std::string("https://") + LUU_CATALOGUE_HOST + "/content?embeddedProfileId=ZELOSR2&connect";
const std::string kPlayground = std::string("https://") + LUU_PLAYGROUND_CATALOGUE_HOST + "/?embeddedProfileId=ZELOSR2";
// The catalogue address used when discovery ends with an empty one. It carries its own "connect"
// and is expected unchanged. getDefaultWebMerkatURL also gives it for every tried argument other
// than 0.
const std::string kFallback =
    std::string("https://") + LUU_CATALOGUE_HOST + "/content?embeddedProfileId=ZELOSR2&connect&devMode=true";
// The bare catalogue root, expected from getDefaultWebMerkatURL(0) alone; 1, -1 and 7 give
// kFallback.
const std::string kRoot = std::string("https://") + LUU_CATALOGUE_HOST;

// The library's error lines are part of the expected standard output, because the test also
// demands an empty standard error. This one comes from a login without a Url argument. When the
// resolution then goes on to discovery, kNoAppServer follows it.
const std::string kNoConnection = "ERROR: impossible to get a connection on the server\n";
const std::string kNoAppServer =
    "==============================================\n"
    "ERROR: no app server, contact your admin\n"
    "==============================================\n";
// Printed whenever the catalogue ends up with an empty address. It stands alone when the list
// holds an empty address, and follows an "impossible to retrieve" line when the lookup itself
// failed.
const std::string kNoMerkat = "ERROR: no URL for Merkat, we take the default one !!!\n";
// The probe's last line, printed after its LUIndexing object is destroyed. Ending each expected
// text with it makes every case a leak check as well: one host object still alive turns it into
// "released: no" and the comparison fails.
const std::string kReleased = "released: yes\n";

// Each service has a path of its own, so the address that comes back shows which entry was picked:
// /quarry/, /merkat/ or /lumen/. The braces of the JSON itself survive Substitute, which replaces
// a known name only when it stands directly between braces.
const char* kStandardList =
    "{\"services\":[{\"id\":\"search\",\"name\":\"Quarry\",\"url\":\"{base}/quarry/\"},"
    "{\"id\":\"merkat\",\"name\":\"Merkat\",\"url\":\"{base}/merkat/\"},"
    "{\"id\":\"lumen\",\"name\":\"Lumen\",\"url\":\"{base}/lumen/\"}]}";
// A well-formed list without the wanted service. Lumen then gives kServiceAbsent and an empty
// address, while the catalogue reports error 10011 and still succeeds with kFallback.
const char* kNoServiceList = "{\"services\":[{\"id\":\"other\",\"name\":\"Other\",\"url\":\"{base}/other/\"}]}";
// The services are present but have empty addresses. The lookup counts as successful, so the
// catalogue takes kFallback without the "impossible to retrieve" line that a missing service
// causes.
const char* kEmptyAddressList =
    "{\"services\":[{\"id\":\"merkat\",\"name\":\"Merkat\",\"url\":\"\"},"
    "{\"id\":\"lumen\",\"name\":\"Lumen\",\"url\":\"\"}]}";
// The service is there but its "url" key is not, which has a result of its own, kServiceURLAbsent,
// distinct from a missing service and from an empty address.
const char* kNoUrlKeyList = "{\"services\":[{\"id\":\"lumen\",\"name\":\"Lumen\"}]}";

const std::vector<std::string>& kVariables = luutest::SystemVariables();

// One row of the tables below. The rows are brace-initialised by position, so a new or moved field
// changes the meaning of every row; add fields at the end. The texts in env values, steps,
// expected, list and paths may hold placeholders such as {base}, which are filled in when the case
// runs, because the servers' addresses are not known before.
struct ProbeCase {
  const char* name;
  // The environment the probe starts with. A change during the run has to be an "env:" or "unenv:"
  // step instead, which is how the cases about values read once or remembered are built.
  std::map<std::string, std::string> env;
  std::vector<std::string> steps;
  std::string expected;
  // Null stands for kStandardList.
  const char* list;   // the service list the local server answers
  // An empty text is a real check: it demands that the local server saw no request at all, as when
  // an address is remembered or an override makes discovery needless.
  std::string paths;  // the requests it must have seen, joined by "|"; "-" for no check
};

// GoogleTest finds this through the type's namespace and uses it to show the parameter of a case.
// Without it the struct would be shown as raw bytes.
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

std::string Substitute(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& entry : values) {
    std::string key = "{" + entry.first + "}";
    // The search goes on behind the inserted text, so a value that contained its own key could not
    // make this loop endless.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + entry.second.size()))
      text.replace(at, key.size(), entry.second);
  }
  return text;
}

// The fixture needs no state: whatever the library remembers lives in the probe process and ends
// with it. Its name ties the INSTANTIATE_TEST_SUITE_P tables to the single test body below.
class UrlProbe : public ::testing::TestWithParam<ProbeCase> {};

// Builds the servers first, since their addresses are the placeholder values, then fills in the
// list, the steps and the environment, runs the probe once and compares its output, its error
// output and the requests the server received.
TEST_P(UrlProbe, PrintsExactly) {
  const ProbeCase& c = GetParam();
  // A new server for each case, so the recorded paths hold this case's requests alone.
  luutest::LocalHttpServer server;
  std::map<std::string, std::string> values{{"base", server.base()}};
  // An address where a connection is refused. The login step still succeeds with it, because it
  // makes its page address without a request; the failure first shows in discovery, as
  // kRequestNotSent.
  std::string refused = "http://127.0.0.1:" + std::to_string(luutest::RefusedPort());
  values["refused"] = refused;
  // Serves the time limit case: LUU_HTTP_TIMEOUT is 0.3 there, and the expected outcome is
  // kRequestNotSent with the caller's url left at "KEPT".
  luutest::RawSocketServer stalled("", true);
  values["stalled"] = stalled.base();
  // The answer breaks off in the middle of a header name. Despite the 200 in its status line it
  // must count as a request that failed, not as an empty list, so the login page address is kept.
  luutest::RawSocketServer headersCut("HTTP/1.1 200 OK\r\nContent-Ty", false);
  values["headerscut"] = headersCut.base();
  values["headerscutlogin"] = headersCut.base() + "/qxeLogin.jsp?disableAutoLogin=true";
  // Here the status line is complete, but neither a header nor the blank line that ends the
  // headers follows. The expected result is the same as for headersCut.
  luutest::RawSocketServer statusOnly("HTTP/1.1 200 OK\r\n", false);
  values["statusonly"] = statusOnly.base();
  values["statusonlylogin"] = statusOnly.base() + "/qxeLogin.jsp?disableAutoLogin=true";
  // The page address the login step makes when no tenant is given. It is what getDefaultURL leaves
  // in place when discovery fails before its search. With a tenant the query is longer, and the
  // verbose case spells that one out.
  values["login"] = server.base() + "/qxeLogin.jsp?disableAutoLogin=true";
  values["refusedlogin"] = refused + "/qxeLogin.jsp?disableAutoLogin=true";
  // The list has to be filled in before it is stored as a value: "base" comes before "list" in the
  // map, so a "{base}" brought in by "{list}" would no longer be replaced in the expected text.
  std::string list = Substitute(c.list ? c.list : kStandardList, values);
  // Lets a verbose case quote the whole answer, which the library traces as "App data services:
  // ...".
  values["list"] = list;
  // The same answer goes out whatever path is asked for, so a wrong request path would not show in
  // the result. The check of the paths at the end is what catches it.
  server.AnswerAll(200, list);
  server.Start();

  std::vector<std::string> steps;
  // Turns "arg:Url={base}/u1" into a step with the real address. Each text becomes one argument of
  // the probe, which splits it at its first colon, so the colons of an address do no harm.
  for (const std::string& step : c.steps) steps.push_back(Substitute(step, values));
  std::map<std::string, std::string> env;
  // Placeholders are replaced in the values only; the variable names are taken as written.
  for (const auto& entry : c.env) env[entry.first] = Substitute(entry.second, values);

  luutest::ProgramResult result = luutest::RunProgram(luutest::Probe("LUIndexingURL_probe"), steps, env, kVariables);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, Substitute(c.expected, values));
  // The library's own error lines belong to standard output, so anything here comes from
  // elsewhere, such as the probe's complaint about an unknown step.
  EXPECT_EQ(result.err, "");
  if (c.paths != "-") {
    std::string seen;
    // Order and repetition count. Two discoveries in a row give kServices + "|" + kServices, while
    // a second resolution answered from memory adds nothing, which is how a case shows that an
    // address was remembered.
    for (const std::string& path : server.paths()) seen += (seen.empty() ? "" : "|") + path;
    EXPECT_EQ(seen, Substitute(c.paths, values));
  }
}

// Repeats the format of the probe's Print, so the two must change together: Resolved(0, "A") is
// "getDefaultURL -> 0 'A'" and a line end. The quotes make an empty address visible.
std::string Resolved(int code, const std::string& url) {
  return "getDefaultURL -> " + std::to_string(code) + " '" + url + "'\n";
}
std::string Discovered(int code, const std::string& url) {
  return "getAppServerURL -> " + std::to_string(code) + " '" + url + "'\n";
}
// The number starts at 0 in a new process and runs on across calls and objects, so one trace line
// more or less shifts all that follow. Some traced texts end with a line break of their own, as
// "Used URL" does; with the one added here they leave a blank line.
std::string Trace(int n, const std::string& line) { return "[LU_TRACES-" + std::to_string(n) + "]  " + line + "\n"; }

// The path discovery appends to the Url argument. With MyAppsURL set, "/vaultix" comes before it:
// "{base}/apps" gives "{base}/apps/vaultix/resources/AppsMngt/api/v1/services".
const std::string kServices = "/resources/AppsMngt/api/v1/services";

// ---- getDefaultURL: overrides, fake server, harness and login ----
INSTANTIATE_TEST_SUITE_P(
    Resolution, UrlProbe,
    ::testing::Values(
        ProbeCase{
            "HyperSelectionTakesTheServerVariableWhateverTheApplication",
            {{"KG_HyperSelectionServer", "http://hyper.example/graph"}},
            {"behaviour:2", "cmd:MerkatSearchCmd", "resolve", "cmd:LumenSearchCmd", "resolve", "cmd:other", "resolve"},
            Resolved(0, "http://hyper.example/graph") + Resolved(0, "http://hyper.example/graph") +
                "ERROR: wrong search command: 'other'\n" + Resolved(0, "http://hyper.example/graph") + kReleased,
            nullptr,
            ""},
        ProbeCase{
            "HyperSelectionDefaultIsNeverRememberedAndOtherBehavioursResolveNormally",
            {},
            {"providers:TST", "cmd:LumenSearchCmd", "behaviour:2", "resolve", "behaviour:0", "resolve", "behaviour:2",
             "resolve", "behaviour:1", "resolve"},
            Resolved(0, kHyper) + Resolved(0, kSimulator) + Resolved(0, kHyper) + Resolved(0, kSimulator) + kReleased,
            nullptr,
            ""},
        ProbeCase{"FakeServerGivesTheSimulatorInTheCatalogueAndRemembersIt",
                  {{"LU_FakeServer", ""}, {"LU_Verbose", ""}},
                  {"cmd:MerkatSearchCmd", "resolve", "new", "cmd:MerkatSearchCmd", "resolve"},
                  Trace(0, "Used URL: '" + kSimulator + "'\n") + Resolved(0, kSimulator) + Resolved(0, kSimulator) +
                      kReleased,
                  nullptr,
                  ""},
        ProbeCase{"FakeServerWithoutApplicationRemembersNothing",
                  {{"LU_FakeServer", "0"}, {"LU_Verbose", "1"}},
                  {"resolve", "resolve"},
                  Trace(0, "Used URL: '" + kSimulator + "'\n") + Resolved(0, kSimulator) +
                      Trace(1, "Used URL: '" + kSimulator + "'\n") + Resolved(0, kSimulator) + kReleased,
                  nullptr,
                  ""},
        ProbeCase{"HarnessGivesTheSimulatorWithoutThePlatform",
                  {{"BKX_RVT_IN", ""}},
                  {"arg:Url={base}", "cmd:LumenSearchCmd", "resolve"},
                  Resolved(0, kSimulator) + kReleased,
                  nullptr,
                  ""},
        ProbeCase{"HarnessWithDownloadOnlyConsultsThePlatform",
                  {{"BKX_RVT_IN", "1"}, {"RVT_Download_Only", "1"}},
                  {"cmd:MerkatSearchCmd", "resolve"},
                  kNoConnection + kNoAppServer + "ERROR: impossible to retrieve Merkat URL, error: 10004\n" +
                      kNoMerkat + Resolved(0, kFallback) + kReleased,
                  nullptr,
                  ""},
        ProbeCase{"HarnessWithDownloadOnlyDiscovers",
                  {{"BKX_RVT_IN", "1"}, {"RVT_Download_Only", "1"}},
                  {"arg:Url={base}", "cmd:LumenSearchCmd", "resolve"},
                  Resolved(0, "{base}/lumen/" + kSuffix) + kReleased,
                  nullptr,
                  kServices},
        ProbeCase{"CatalogueVariableGetsConnectAfterLogin",
                  {{"LU_MerkatServer", "https://s.example/cat?x=1"}},
                  {"arg:Url={base}", "cmd:MerkatSearchCmd", "resolve"},
                  Resolved(0, "https://s.example/cat?x=1&connect") + kReleased,
                  nullptr,
                  ""},
        ProbeCase{"CatalogueVariableWithConnectIsTakenAsItIs",
                  {{"LU_MerkatServer", "https://s.example/cat?x=1&connect&y=2"}},
                  {"arg:Url={base}", "cmd:MerkatSearchCmd", "resolve"},
                  Resolved(0, "https://s.example/cat?x=1&connect&y=2") + kReleased,
                  nullptr,
                  ""},
        ProbeCase{"CatalogueVariableWithTestProviderGetsConnect",
                  {{"LU_MerkatServer", "https://s.example/cat?x=1"}},
                  {"providers:TST", "cmd:MerkatSearchCmd", "resolve"},
                  Resolved(0, "https://s.example/cat?x=1&connect") + kReleased,
                  nullptr,
                  ""},
        ProbeCase{"PlaygroundAfterLoginGetsConnect",
                  {{"LU_PlaygroundServer", ""}},
                  {"arg:Url={base}", "cmd:MerkatSearchCmd", "resolve"},
                  Resolved(0, kPlayground + "&connect") + kReleased,
                  nullptr,
                  ""},
        ProbeCase{"OfficialCatalogueWinsAndGetsNoSecondConnect",
                  {{"LU_PlaygroundServer", "1"}, {"LU_OfficialMerkatServer", "1"}, {"LU_MerkatServer", "S"}},
                  {"arg:Url={base}", "cmd:MerkatSearchCmd", "resolve"},
                  Resolved(0, kOfficial) + kReleased,
                  nullptr,
                  ""},
        ProbeCase{
            "FailedLoginKeepsTheCatalogueVariableUnchangedWithTheCode",
            {{"LU_MerkatServer", "https://s.example/cat"}},
            {"cmd:MerkatSearchCmd", "resolve"},
            kNoConnection + Resolved(LUIndexingResult::kNoPlatformConnection, "https://s.example/cat") + kReleased,
            nullptr,
            ""},
        ProbeCase{
            "FailedLoginKeepsItsCodeWithTheLumenVariable",
            {{"LU_LumenServer", "https://l.example/page"}},
            {"cmd:LumenSearchCmd", "resolve"},
            kNoConnection + Resolved(LUIndexingResult::kNoPlatformConnection, "https://l.example/page") + kReleased,
            nullptr,
            ""},
        ProbeCase{"TestProviderGivesTheSimulatorWithoutLogin",
                  {},
                  {"providers:TST", "cmd:LumenSearchCmd", "resolve"},
                  Resolved(0, kSimulator) + kReleased,
                  nullptr,
                  ""},
        ProbeCase{"TwoProvidersAreNoTestProvider",
                  {},
                  {"providers:TST,TST", "cmd:LumenSearchCmd", "resolve"},
                  kNoConnection + kNoAppServer + Resolved(LUIndexingResult::kNoAppServer, "") + kReleased,
                  nullptr,
                  ""},
        ProbeCase{"WrongApplicationKeepsTheLoginPageAndRemembersNothing",
                  {{"LU_Verbose", ""}},
                  {"arg:Url={base}", "resolve"},
                  Trace(0, "Main URL: '{login}'") + Trace(1, "Platform: '{base}'") + Trace(2, "Tenant: ''") +
                      Trace(3, "Ticket: absent") + Trace(4, "Workbench: 'DefaultWorkBench'") +
                      "ERROR: wrong app name!!!\n" + Trace(5, "Used URL: '{login}'\n") +
                      Resolved(LUIndexingResult::kNoSearchApplication, "{login}") + kReleased,
                  nullptr,
                  ""}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

// ---- getDefaultURL through discovery, and what is remembered ----
INSTANTIATE_TEST_SUITE_P(
    Discovery, UrlProbe,
    ::testing::Values(
        ProbeCase{"LumenIsDiscoveredWithThePageQuery",
                  {},
                  {"arg:Url={base}", "cmd:LumenSearchCmd", "resolve"},
                  Resolved(0, "{base}/lumen/" + kSuffix) + kReleased,
                  nullptr,
                  kServices},
        ProbeCase{"CatalogueIsDiscoveredWithThePageQueryAndConnect",
                  {},
                  {"arg:Url={base}", "cmd:MerkatSearchCmd", "resolve"},
                  Resolved(0, "{base}/merkat/" + kSuffix + "&connect") + kReleased,
                  nullptr,
                  kServices},
        ProbeCase{"CatalogueWithEmptyDiscoveredAddressTakesTheFallbackAsItIs",
                  {},
                  {"arg:Url={base}", "cmd:MerkatSearchCmd", "resolve"},
                  kNoMerkat + Resolved(0, kFallback) + kReleased,
                  kEmptyAddressList,
                  kServices},
        ProbeCase{
            "CatalogueMissingFromTheListTakesTheFallbackAndSaysWhy",
            {},
            {"arg:Url={base}", "cmd:MerkatSearchCmd", "resolve"},
            "ERROR: impossible to retrieve Merkat URL, error: 10011\n" + kNoMerkat + Resolved(0, kFallback) + kReleased,
            kNoServiceList,
            kServices},
        ProbeCase{"CatalogueDiscoveryFailingBeforeItsSearchKeepsTheLoginPageWithoutConnect",
                  {},
                  {"arg:Url={refused}", "cmd:MerkatSearchCmd", "resolve"},
                  "ERROR: impossible to send the request\n" +
                      Resolved(LUIndexingResult::kRequestNotSent, "{refusedlogin}") + kReleased,
                  nullptr,
                  ""},
        ProbeCase{"LumenAnswerBrokenInsideItsHeadersKeepsTheLoginPage",
                  {},
                  {"arg:Url={headerscut}", "cmd:LumenSearchCmd", "resolve"},
                  "ERROR: impossible to send the request\n" +
                      Resolved(LUIndexingResult::kRequestNotSent, "{headerscutlogin}") + kReleased,
                  nullptr,
                  ""},
        ProbeCase{"CatalogueAnswerOfAStatusLineAloneKeepsTheLoginPage",
                  {},
                  {"arg:Url={statusonly}", "cmd:MerkatSearchCmd", "resolve"},
                  "ERROR: impossible to send the request\n" +
                      Resolved(LUIndexingResult::kRequestNotSent, "{statusonlylogin}") + kReleased,
                  nullptr,
                  ""},
        ProbeCase{"LumenMissingFromTheListGivesAnEmptyAddress",
                  {},
                  {"arg:Url={base}", "cmd:LumenSearchCmd", "resolve"},
                  Resolved(LUIndexingResult::kServiceAbsent, "") + kReleased,
                  kNoServiceList,
                  kServices},
        ProbeCase{
            "AnAddressRememberedAfterAFailureIsGivenLaterWithSuccess",
            {},
            {"arg:Url={refused}", "cmd:LumenSearchCmd", "resolve", "env:LU_LumenServer=https://l.example/",
             "arg:Url={base}", "resolve", "new", "cmd:LumenSearchCmd", "resolve", "cmd:MerkatSearchCmd", "resolve"},
            "ERROR: impossible to send the request\n" + Resolved(LUIndexingResult::kRequestNotSent, "{refusedlogin}") +
                Resolved(0, "{refusedlogin}") + Resolved(0, "{refusedlogin}") +
                Resolved(0, "{base}/merkat/" + kSuffix + "&connect") + kReleased,
            nullptr,
            kServices},
        ProbeCase{"AnEmptyRememberedAddressCountsAsNone",
                  {},
                  {"cmd:LumenSearchCmd", "resolve", "resolve", "arg:Url={base}", "resolve", "unarg:Url", "resolve"},
                  kNoConnection + kNoAppServer + Resolved(LUIndexingResult::kNoAppServer, "") + kNoConnection +
                      kNoAppServer + Resolved(LUIndexingResult::kNoAppServer, "") +
                      Resolved(0, "{base}/lumen/" + kSuffix) + Resolved(0, "{base}/lumen/" + kSuffix) + kReleased,
                  nullptr,
                  kServices},
        ProbeCase{
            "RememberedAddressIgnoresALaterEnvironment",
            {{"LU_MerkatServer", "https://first.example/"}},
            {"providers:TST", "cmd:MerkatSearchCmd", "resolve", "env:LU_OfficialMerkatServer=1", "new",
             "cmd:MerkatSearchCmd", "resolve"},
            Resolved(0, "https://first.example/&connect") + Resolved(0, "https://first.example/&connect") + kReleased,
            nullptr,
            ""},
        ProbeCase{
            "VerboseResolutionTracesEveryStepAndOnlyWhetherATicketIsPresent",
            {{"LU_Verbose", ""}},
            {"arg:Url={base}", "arg:tenant=T1", "arg:Cas=ST-4711-secret-ticket", "cmd:LumenSearchCmd", "resolve"},
            Trace(0, "Main URL: '{base}/qxeLogin.jsp?disableAutoLogin=true&Platform={base}&tenant=T1&preferred=true'") +
                Trace(1, "Platform: '{base}'") + Trace(2, "Tenant: 'T1'") + Trace(3, "Ticket: present") +
                Trace(4, "Workbench: 'DefaultWorkBench'") + Trace(5, "App server URL: {base}" + kServices) +
                Trace(6, "App data services: {list}") +
                Trace(7, "Lumen URL before hack: '{base}/lumen/" + kSuffix + "'") +
                Trace(8, "Used URL: '{base}/lumen/" + kSuffix + "'\n") + Resolved(0, "{base}/lumen/" + kSuffix) +
                kReleased,
            nullptr,
            kServices},
        ProbeCase{"VerboseCatalogueResolutionTracesTheMissingService",
                  {{"LU_Verbose", ""}},
                  {"arg:Url={base}", "cmd:MerkatSearchCmd", "resolve"},
                  Trace(0, "Main URL: '{login}'") + Trace(1, "Platform: '{base}'") + Trace(2, "Tenant: ''") +
                      Trace(3, "Ticket: absent") + Trace(4, "Workbench: 'DefaultWorkBench'") +
                      Trace(5, "App server URL: {base}" + kServices) + Trace(6, "App data services: {list}") +
                      Trace(7, "Service 'Merkat' does not exist!!") +
                      "ERROR: impossible to retrieve Merkat URL, error: 10011\n" + kNoMerkat +
                      Trace(8, "Merkat URL: '" + kFallback + "'") + Trace(9, "Used URL: '" + kFallback + "'\n") +
                      Resolved(0, kFallback) + kReleased,
                  kNoServiceList,
                  kServices},
        ProbeCase{"VerboseLumenResolutionTracesTheMissingKey",
                  {{"LU_Verbose", ""}},
                  {"providers:", "arg:Url={base}", "arg:AppName=Bench", "cmd:LumenSearchCmd", "resolve"},
                  Trace(0, "Main URL: '{login}'") + Trace(1, "Platform: '{base}'") + Trace(2, "Tenant: ''") +
                      Trace(3, "Ticket: absent") + Trace(4, "Workbench: 'Bench'") +
                      Trace(5, "App server URL: {base}" + kServices) + Trace(6, "App data services: {list}") +
                      Trace(7, "No URL for this service!!") + Trace(8, "Lumen URL before hack: ''") +
                      Trace(9, "Used URL: ''\n") + Resolved(LUIndexingResult::kServiceURLAbsent, "") + kReleased,
                  kNoUrlKeyList,
                  kServices}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

// ---- getAppServerURL and extractURL: the service list's address and the environment ----
INSTANTIATE_TEST_SUITE_P(
    AppServer, UrlProbe,
    ::testing::Values(
        ProbeCase{"MyAppsVariableNamesTheServiceListAddress",
                  {{"MyAppsURL", "{base}/apps"}},
                  {"arg:Url={base}/platform", "cmd:LumenSearchCmd", "discover", "appserver"},
                  Discovered(0, "{base}/lumen/" + kSuffix) +
                      "_appServerURL -> 0 '{base}/apps/vaultix/resources/AppsMngt/api/v1/services'\n" + kReleased,
                  nullptr,
                  "/apps/vaultix/resources/AppsMngt/api/v1/services"},
        ProbeCase{"EmptyMyAppsVariableFallsBackOnTheUrlArgument",
                  {{"MyAppsURL", ""}},
                  {"arg:Url={base}/platform", "cmd:LumenSearchCmd", "discover"},
                  Discovered(0, "{base}/lumen/" + kSuffix) + kReleased,
                  nullptr,
                  "/platform/resources/AppsMngt/api/v1/services"},
        ProbeCase{"TheAddressIsKeptByTheObjectAndItsCopiesDespiteChanges",
                  {{"MyAppsURL", "{base}/m1"}},
                  {"cmd:LumenSearchCmd", "discover", "env:MyAppsURL={base}/m2", "copy", "discover", "new",
                   "cmd:LumenSearchCmd", "discover"},
                  Discovered(0, "{base}/lumen/" + kSuffix) + Discovered(0, "{base}/lumen/" + kSuffix) +
                      Discovered(0, "{base}/lumen/" + kSuffix) + kReleased,
                  nullptr,
                  "/m1/vaultix/resources/AppsMngt/api/v1/services|/m1/vaultix/resources/AppsMngt/api/v1/services|"
                  "/m1/vaultix/resources/AppsMngt/api/v1/services"},
        ProbeCase{"AChangedUrlArgumentReachesOnlyNewObjects",
                  {},
                  {"arg:Url={base}/u1", "cmd:LumenSearchCmd", "discover", "arg:Url={base}/u2", "copy", "discover",
                   "new", "cmd:LumenSearchCmd", "discover"},
                  Discovered(0, "{base}/lumen/" + kSuffix) + Discovered(0, "{base}/lumen/" + kSuffix) +
                      Discovered(0, "{base}/lumen/" + kSuffix) + kReleased,
                  nullptr,
                  "/u1" + kServices + "|/u1" + kServices + "|/u2" + kServices},
        ProbeCase{"NeitherVariableNorArgumentMakesNoRequest",
                  {},
                  {"arg:Url=", "cmd:LumenSearchCmd", "seed:KEPT", "discover"},
                  kNoAppServer + Discovered(LUIndexingResult::kNoAppServer, "KEPT") + kReleased,
                  nullptr,
                  ""},
        ProbeCase{"QuarryIsLookedUpEvenInTheCatalogue",
                  {{"LU_EmulateQuarryServices", ""}},
                  {"arg:Url={base}", "cmd:MerkatSearchCmd", "discover", "resolve"},
                  Discovered(0, "{base}/quarry/" + kSuffix) + Resolved(0, "{base}/quarry/" + kSuffix + "&connect") +
                      kReleased,
                  nullptr,
                  kServices + "|" + kServices},
        ProbeCase{"QuarryIsLookedUpWithoutAnyApplication",
                  {{"LU_EmulateQuarryServices", "0"}},
                  {"arg:Url={base}", "discover"},
                  Discovered(0, "{base}/quarry/" + kSuffix) + kReleased,
                  nullptr,
                  kServices},
        ProbeCase{"ExtensionReplacesThePageQueryAlsoForTheCatalogue",
                  {{"LU_LumenServerExtension", "#/embedded?x=1"}},
                  {"arg:Url={base}", "cmd:MerkatSearchCmd", "discover", "resolve"},
                  Discovered(0, "{base}/merkat/#/embedded?x=1") + Resolved(0, "{base}/merkat/#/embedded?x=1&connect") +
                      kReleased,
                  nullptr,
                  kServices + "|" + kServices},
        ProbeCase{"EmptyExtensionStillReplacesThePageQuery",
                  {{"LU_LumenServerExtension", ""}},
                  {"arg:Url={base}", "cmd:LumenSearchCmd", "discover"},
                  Discovered(0, "{base}/lumen/") + kReleased,
                  nullptr,
                  kServices},
        ProbeCase{"DebugSuffixFollowsThePageQuery",
                  {{"LU_DebugJS", ""}},
                  {"arg:Url={base}", "cmd:LumenSearchCmd", "discover", "extract:Lumen=\"Lumen\",\"url\":\"\""},
                  Discovered(0, "{base}/lumen/" + kSuffix + "&debug=ALL") + "extractURL -> 0 ''\n" + kReleased,
                  nullptr,
                  kServices},
        ProbeCase{"DebugSuffixFollowsTheExtension",
                  {{"LU_DebugJS", "1"}, {"LU_LumenServerExtension", "?e=1"}},
                  {"extract:Lumen=\"Lumen\",\"url\":\"A" + kSuffix + "\""},
                  "extractURL -> 0 'A" + kSuffix + "?e=1&debug=ALL'\n" + kReleased,
                  nullptr,
                  ""},
        ProbeCase{"VariablesAreReadOncePerProcess",
                  {},
                  {"extract:Lumen=\"Lumen\",\"url\":\"A\"", "env:LU_DebugJS=1", "env:LU_LumenServerExtension=E",
                   "extract:Lumen=\"Lumen\",\"url\":\"A\""},
                  "extractURL -> 0 'A" + kSuffix + "'\nextractURL -> 0 'A" + kSuffix + "'\n" + kReleased,
                  nullptr,
                  ""},
        ProbeCase{"TimeLimitFromTheEnvironmentEndsAStalledDiscovery",
                  {{"LUU_HTTP_TIMEOUT", "0.3"}},
                  {"arg:Url={stalled}", "cmd:LumenSearchCmd", "seed:KEPT", "discover"},
                  "ERROR: impossible to send the request\n" + Discovered(LUIndexingResult::kRequestNotSent, "KEPT") +
                      kReleased,
                  nullptr,
                  ""}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

// ---- the two static operations ----
INSTANTIATE_TEST_SUITE_P(
    Statics, UrlProbe,
    ::testing::Values(ProbeCase{"CatalogueRootOnlyForZero",
                                {},
                                {"webmerkat:0", "webmerkat:1", "webmerkat:-1", "webmerkat:7"},
                                "getDefaultWebMerkatURL -> 0 '" + kRoot + "'\ngetDefaultWebMerkatURL -> 0 '" +
                                    kFallback + "'\ngetDefaultWebMerkatURL -> 0 '" + kFallback +
                                    "'\ngetDefaultWebMerkatURL -> 0 '" + kFallback + "'\n" + kReleased,
                                nullptr,
                                ""},
                      ProbeCase{"ProviderOnlyWhenExactlyOneIsConnected",
                                {},
                                {"provider", "providers:PRV1", "provider", "providers:A,B", "provider",
                                 "providers:", "provider"},
                                "getProvider -> 0 ''\ngetProvider -> 0 'PRV1'\ngetProvider -> 0 ''\n"
                                "getProvider -> 0 ''\n" +
                                    kReleased,
                                nullptr,
                                ""}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

// An answer over the body cap (here 32 MiB, the answer four times that, chunked) is dropped by the
// client: the search never runs on a cut list, even one whose part holds the service, and the
// process holds about the cap's worth of it at its peak, never a second copy.
TEST(UrlProbeMemory, AnAnswerOverTheBodyCapIsDroppedWithoutASecondCopy) {
  // 33554432 bytes. The same number goes to the probe as LUU_HTTP_MAX_BYTES, so the client's
  // limit, the size of the answer and the memory bound below all follow from this one constant.
  const size_t cap = size_t(32) << 20;
  luutest::LocalHttpServer server;
  // The wanted service comes first, well inside the cap. If the search ran on the part received
  // before the cut, it would find Lumen and give its address, and the test would notice. The
  // "padding" text opened at the end is what the blocks fill.
  const std::string head =
      "{\"services\":[{\"id\":\"lumen\",\"name\":\"Lumen\",\"url\":\"" + server.base() + "/lumen/\"}],\"padding\":\"";
  const std::string block(size_t(1) << 20, 'x');
  // Uses the underlying HTTP server directly, because the body is produced piece by piece instead
  // of being held as one text of 128 MiB.
  server.server().Get(".*", [&](const httplib::Request&, httplib::Response& response) {
    // A chunked answer announces no length, so the client cannot turn it down from its headers and
    // has to notice the cap while the body arrives. The provider runs after the handler has
    // returned, so it may use the test's variables but not the handler's parameters.
    response.set_chunked_content_provider("application/json", [&](size_t offset, httplib::DataSink& sink) {
      // The offset is the number of body bytes already sent. After the head, 1 MiB blocks follow
      // as long as it is below 134217728; since the head is shorter than one block, that makes 128
      // blocks.
      if (offset >= 4 * cap) {
        sink.done();
        return true;
      }
      // The offset is 0 for the first call alone, because the head is not empty.
      const std::string& piece = offset == 0 ? head : block;
      // The write fails once the client has closed the connection, and handing that back ends the
      // transfer early.
      return sink.write(piece.data(), piece.size());
    });
  });
  server.Start();
  // "mark" stands directly before "discover" and "growth" directly after it, so memory used while
  // starting up is left out. The figure is a peak: a second copy that was already freed when
  // "growth" runs would still show.
  luutest::ProgramResult result =
      luutest::RunProgram(luutest::Probe("LUIndexingURL_probe"),
                          {"arg:Url=" + server.base(), "cmd:LumenSearchCmd", "seed:KEPT", "mark", "discover", "growth"},
                          {{"LUU_HTTP_MAX_BYTES", std::to_string(cap)}}, kVariables);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  // An empty address in place of the seeded "KEPT" shows that the exchange counted as answered and
  // the service as absent. A failed request would have given kRequestNotSent and left the seed.
  const std::string discovered = Discovered(LUIndexingResult::kServiceAbsent, "");
  // Only the beginning is compared, since the growth figure that follows differs from run to run.
  // A mismatch stops the test here, before the figure of a different scenario is judged.
  ASSERT_EQ(result.out.compare(0, discovered.size(), discovered), 0) << result.out;
  const size_t at = result.out.find("peak growth: ");
  ASSERT_NE(at, std::string::npos) << result.out;
  // 13 is the length of "peak growth: ". The conversion stops at the line end behind the digits.
  const double growth = std::strtod(result.out.c_str() + at + 13, nullptr);
#if defined(__SANITIZE_ADDRESS__)
  (void)growth;  // a buffer's growth copies it there, and freed blocks wait in quarantine
#else
  // The bound is 41943040 bytes, or 40 MiB: the 32 MiB kept up to the cap and a quarter more for
  // everything else the exchange needs. A second full copy would bring it to about 64 MiB and
  // fail.
  EXPECT_LE(growth, 1.25 * cap) << "the process held more than the cap's worth of the answer";
#endif
  // Dropping the oversized answer must not leave a host object alive either. The line is searched
  // for because the varying growth figure stands before it.
  EXPECT_NE(result.out.find(kReleased), std::string::npos);
}

}  // namespace
