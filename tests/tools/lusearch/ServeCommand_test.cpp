// lusearch serve: the local platform that the library's own discovery finds, the
// safety rules of every request, malformed requests, uploads and the end of a run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ServeProcess.h"
#include "TestParts.h"
#include "TestSupport.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

// The query that the expected page addresses end in. The catalogue page adds "&connect" to it.
const std::string kSuffix = "?embeddedProfileId=ZELOSR2&_context=orb";

// Runs the program to its end and hands back its exit status and output. Tests that need a live
// server hold a ServeProcess instead.
luutest::ProgramResult Lusearch(const std::vector<std::string>& arguments) {
  return luutest::RunProgram(LUSEARCH_PATH, arguments, {}, luutest::SystemVariables());
}

// Members are destroyed in reverse order, so the server process object goes before the temporary
// directory that holds its index, catalogue and uploads. Keep _temp declared first.
class Serve : public ::testing::Test {
 protected:
  // Served with an empty catalogue: these tests need no parts, and spare the indexing of the
  // built-in ones.
  void Start(const std::vector<std::string>& arguments = {}) {
    std::filesystem::create_directories(luutest::FsPath(_temp / "catalogue"));
    std::vector<std::string> words = {"--index", _temp / "index.sqlite", "--catalogue", _temp / "catalogue"};
    // The caller's arguments follow the fixed ones, so a test adds options such as --upload-limit
    // without repeating the paths.
    words.insert(words.end(), arguments.begin(), arguments.end());
    // reset() takes a server that is already running: the old one is destroyed only after the new
    // one has been constructed. A test that starts twice on the same directory must therefore
    // clear _serve in between.
    _serve.reset(new luutest::ServeProcess(_temp.path(), words));
    // ASSERT_TRUE needs a function that returns void, which is why Start hands nothing back. The
    // server's output is added to show why it did not come up.
    ASSERT_TRUE(_serve->ready()) << _serve->out() << _serve->err();
  }
  luutest::TempDir _temp;
  std::unique_ptr<luutest::ServeProcess> _serve;
};

TEST_F(Serve, PrintsThePagesTheLibraryFindsOnTheLocalPlatform) {
  Start();
  const std::string base = "http://127.0.0.1:" + std::to_string(_serve->port()) + "/t/" + _serve->token();
  ASSERT_EQ(_serve->token().size(), 32u);
  EXPECT_EQ(_serve->searchPage(), base + "/lumen" + kSuffix);
  EXPECT_EQ(_serve->cataloguePage(), base + "/merkat" + kSuffix + "&connect");
  // ASSERT rather than EXPECT, as the runs below are built from these words and would prove
  // nothing with others.
  ASSERT_EQ(_serve->startupWords(), (std::vector<std::string>{"Url=" + base, "tenant=LOCAL"}));
  // The application started with those words resolves the same pages, by its own discovery.
  std::vector<std::string> lumen = {"url", "--app", "lumen", "--"}, merkat = {"url", "--app", "merkat", "--"};
  for (const std::string& word : _serve->startupWords()) {
    lumen.push_back(word);
    merkat.push_back(word);
  }
  luutest::ProgramResult r = Lusearch(lumen);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  // The whole output is compared: the address and one newline, so an extra line of any kind fails
  // the test.
  EXPECT_EQ(r.out, _serve->searchPage() + "\n");
  r = Lusearch(merkat);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, _serve->cataloguePage() + "\n");
}

TEST_F(Serve, ThePagesSetAnHttpOnlyCookieAndServeTheirFiles) {
  Start();
  // A bare client without a cookie. The token in the path is all it shows, as with a browser's
  // first visit, and the cookie has to come from the answer.
  httplib::Client client("127.0.0.1", _serve->port());
  const std::string path = "/t/" + _serve->token() + "/lumen" + kSuffix;
  auto page = client.Get(path.c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // Compared as a whole, so a dropped or an added attribute fails. HttpOnly keeps the cookie from
  // the page's scripts, and SameSite=Strict keeps browsers from sending it with requests that
  // other sites start.
  EXPECT_EQ(page->get_header_value("Set-Cookie"), _serve->cookie() + "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  EXPECT_NE(page->body.find("<title>Lumen part search (local)</title>"), std::string::npos);
  auto catalogue = client.Get(("/t/" + _serve->token() + "/merkat").c_str());
  ASSERT_TRUE(catalogue);
  EXPECT_NE(catalogue->body.find("<title>Merkat catalogue (local)</title>"), std::string::npos);
  // Assets are refused without the cookie, so from here on the requests go through the client of
  // ServeProcess, which sends it.
  auto three = _serve->Client()->Get("/assets/three.min.js");
  ASSERT_TRUE(three);
  EXPECT_EQ(three->status, 200);
  // A lower bound instead of the exact size: it catches a cut or empty file.
  EXPECT_GT(three->body.size(), 500000u);
  EXPECT_EQ(three->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  auto list = _serve->Client()->Get("/t/" + _serve->token() + "/resources/AppsMngt/api/v1/services");
  ASSERT_TRUE(list);
  nlohmann::json services = nlohmann::json::parse(list->body);
  EXPECT_EQ(services["tenant"], "LOCAL");
  EXPECT_EQ(services["services"][0]["name"], "Lumen");
}

// One request and the status it must get. The label only serves failure messages, and the body is
// sent only when the method is not GET.
struct Case {
  const char* label;
  std::string method, path;
  httplib::Headers headers;
  std::string body;
  int status;
};

TEST_F(Serve, EveryRequestPassesTheTokenTheHostAndTheOriginRules) {
  Start();
  const std::string token = _serve->token(), cookie = _serve->cookie(), host = _serve->host();
  const std::string port = std::to_string(_serve->port());
  // The token reversed has the same length and the same characters, so only a comparison of their
  // order can refuse it. The row with the shorter token covers the length.
  const std::string wrong = std::string(token.rbegin(), token.rend());
  const httplib::Headers json = {{"Content-Type", "application/json"}};
  // Most refused rows differ in one thing from a row that passes, so a 403 points at a single
  // rule. The change from the page's own origin expects 404: it gets past the rules, and then part
  // 999999 is not in the empty catalogue. The rows with a path or a file in place of an id get
  // past them too, and fail with 400 on the body.
  const std::vector<Case> cases = {
      {"page with the token", "GET", "/t/" + token + "/lumen", {}, "", 200},
      {"page with another token", "GET", "/t/" + wrong + "/lumen", {}, "", 403},
      {"page with a shorter token", "GET", "/t/" + token.substr(1) + "/lumen", {}, "", 403},
      {"service list with the token", "GET", "/t/" + token + "/resources/AppsMngt/api/v1/services", {}, "", 200},
      {"service list without it", "GET", "/resources/AppsMngt/api/v1/services", {}, "", 403},
      {"api without the cookie", "GET", "/api/info", {}, "", 403},
      {"api with the cookie", "GET", "/api/info", {{"Cookie", cookie}}, "", 200},
      {"api with another token", "GET", "/api/info", {{"Cookie", "lusearch_" + port + "=" + wrong}}, "", 403},
      {"api with the token under another port's name",
       "GET",
       "/api/info",
       {{"Cookie", "lusearch_1=" + token}},
       "",
       403},
      {"asset without the cookie", "GET", "/assets/style.css", {}, "", 403},
      {"localhost names the loopback",
       "GET",
       "/api/info",
       {{"Cookie", cookie}, {"Host", "localhost:" + port}},
       "",
       200},
      {"another host name (rebinding)",
       "GET",
       "/api/info",
       {{"Cookie", cookie}, {"Host", "evil.example:" + port}},
       "",
       403},
      {"another port", "GET", "/api/info", {{"Cookie", cookie}, {"Host", "127.0.0.1:1"}}, "", 403},
      {"no port", "GET", "/api/info", {{"Cookie", cookie}, {"Host", "127.0.0.1"}}, "", 403},
      {"change without an origin", "POST", "/api/select", {{"Cookie", cookie}}, "{\"part\":1}", 403},
      {"change from another origin",
       "POST",
       "/api/select",
       {{"Cookie", cookie}, {"Origin", "http://evil.example:" + port}},
       "{\"part\":1}",
       403},
      {"change from an https origin",
       "POST",
       "/api/select",
       {{"Cookie", cookie}, {"Origin", "https://" + host}},
       "{\"part\":1}",
       403},
      {"change from the page's origin",
       "POST",
       "/api/select",
       {{"Cookie", cookie}, {"Origin", "http://" + host}},
       "{\"part\":999999}",
       404},
      {"a path instead of an id",
       "POST",
       "/api/select",
       {{"Cookie", cookie}, {"Origin", "http://" + host}},
       "{\"part\":\"../../etc/passwd\"}",
       400},
      {"a file instead of an id",
       "POST",
       "/api/select",
       {{"Cookie", cookie}, {"Origin", "http://" + host}},
       "{\"file\":\"/etc/passwd\"}",
       400},
      {"import of no part",
       "POST",
       "/api/import",
       {{"Cookie", cookie}, {"Origin", "http://" + host}},
       "{\"part\":424242}",
       404},
      {"a page path that climbs", "GET", "/assets/../api/info", {{"Cookie", cookie}}, "", 404},
      {"an asset that is a page", "GET", "/assets/search.html", {{"Cookie", cookie}}, "", 404},
      {"an asset not built in", "GET", "/assets/passwd", {{"Cookie", cookie}}, "", 404},
  };
  // The client fills in the Host header itself unless a row brings its own, which is how the rows
  // about hosts and ports replace it.
  httplib::Client client("127.0.0.1", _serve->port());
  for (const Case& c : cases) {
    httplib::Headers headers = c.headers;
    httplib::Result r = c.method == "GET" ? client.Get(c.path.c_str(), headers)
                                          : client.Post(c.path.c_str(), headers, c.body, "application/json");
    // The result is empty when no HTTP answer came at all. A refusal must still be an answer, not
    // a dropped connection.
    ASSERT_TRUE(r) << c.label;
    EXPECT_EQ(r->status, c.status) << c.label << ": " << r->body;
    // The cookie's value is the token, so a refusal that set it would hand the token to whoever
    // was just refused.
    if (r->status == 403) {
      EXPECT_TRUE(r->get_header_value("Set-Cookie").empty()) << c.label;
      // With false as the third argument, parse() does not throw on bad JSON but returns a
      // discarded value, which is no object. A plain-text body thus fails the check under its
      // label.
      EXPECT_EQ(nlohmann::json::parse(r->body, nullptr, false).is_object(), true) << c.label;
    }
  }
  (void)json;
}

TEST_F(Serve, AMalformedRequestGetsAFourHundredAndTheServerGoesOn) {
  // A small limit keeps the row over it cheap: it sends (1 << 20) + 1 = 1048577 bytes.
  Start({"--upload-limit", "1"});
  // The requests are written out by hand, since a client library would not send broken ones. Each
  // piece ends in its own line break, so pieces can be joined in any order.
  const std::string cookie = "Cookie: " + _serve->cookie() + "\r\n";
  const std::string host = "Host: " + _serve->host() + "\r\n";
  const std::string origin = "Origin: " + _serve->origin() + "\r\n";
  // Builds a request that is right in everything but its body: host, cookie, origin and a matching
  // length. A refusal then comes from the body. Anything passed as extra must be whole header
  // lines, each with its line break.
  auto post = [&](const std::string& path, const std::string& body, const std::string& extra = "") {
    return "POST " + path + " HTTP/1.1\r\n" + host + cookie + origin + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  };
  // Rows that break the framing or the headers are spelled out, and the others use post(). "two
  // hosts" repeats the right host, so the repetition itself must be refused. "a body larger than
  // any request" announces 99999999999 bytes and sends 3, so the answer cannot wait for the whole
  // body. In "a bad chunk", zz is no hexadecimal size.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not HTTP", "hello there\r\n\r\n"},
      {"no host", "GET /api/info HTTP/1.1\r\n" + cookie + "Connection: close\r\n\r\n"},
      {"two hosts", "GET /api/info HTTP/1.1\r\n" + host + host + cookie + "Connection: close\r\n\r\n"},
      {"an unknown method", "BREW /api/info HTTP/1.1\r\n" + host + cookie + "Connection: close\r\n\r\n"},
      {"an unknown route", "GET /api/nothing HTTP/1.1\r\n" + host + cookie + "Connection: close\r\n\r\n"},
      {"a header block too large",
       "GET /api/info HTTP/1.1\r\n" + host + cookie + "X-Big: " + std::string(70000, 'a') + "\r\n\r\n"},
      {"a path too long", "GET /api/" + std::string(20000, 'a') + " HTTP/1.1\r\n" + host + cookie + "\r\n\r\n"},
      {"a body that is not JSON", post("/api/select", "{not json")},
      {"a JSON array", post("/api/select", "[1,2]")},
      {"a negative id", post("/api/select", "{\"part\":-3}")},
      {"a fractional id", post("/api/select", "{\"part\":1.5}")},
      {"an id too long", post("/api/select", "{\"part\":\"1234567890123456789012\"}")},
      {"a search without a query", post("/api/search", "{}")},
      {"a search with a filter of the wrong kind",
       post("/api/search", "{\"query\":\"{}\",\"filters\":{\"xMin\":\"big\"}}")},
      {"a search with a negative bound", post("/api/search", "{\"query\":\"{}\",\"filters\":{\"holesMin\":-1}}")},
      {"an upload message that is not Base64",
       post("/api/search", "{\"query\":\"{}\",\"upload\":{\"key\":\"UPLOAD_META\",\"message\":\"@@@\"}}")},
      {"an empty upload", post("/api/upload", "")},
      {"an upload over the limit", post("/api/upload", std::string((1 << 20) + 1, 'x'))},
      {"a body larger than any request",
       "POST /api/upload HTTP/1.1\r\n" + host + cookie + origin + "Content-Length: 99999999999\r\n\r\nabc"},
      {"a bad chunk", "POST /api/select HTTP/1.1\r\n" + host + cookie + origin +
                          "Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n"},
      {"a list with a bad offset",
       "GET /api/parts?offset=-1 HTTP/1.1\r\n" + host + cookie + "Connection: close\r\n\r\n"},
      {"a list with no limit", "GET /api/parts?limit=0 HTTP/1.1\r\n" + host + cookie + "Connection: close\r\n\r\n"},
      {"a preview of no part",
       "GET /api/parts/99999/preview HTTP/1.1\r\n" + host + cookie + "Connection: close\r\n\r\n"},
      {"a preview of no selection",
       "GET /api/selections/s99/preview HTTP/1.1\r\n" + host + cookie + "Connection: close\r\n\r\n"},
      {"a percent escape cut short",
       "GET /api/parts?name=%zz%4 HTTP/1.1\r\n" + host + cookie + "Connection: close\r\n\r\n"},
  };
  for (const auto& c : cases) {
    const std::string answer = _serve->Raw(c.second);
    // A status line such as "HTTP/1.1 400" has 9 characters before the code and 12 up to its end.
    // A shorter answer stops the test here, before substr could throw on it.
    ASSERT_GE(answer.size(), 12u) << c.first;
    const std::string status = answer.substr(9, 3);
    // "a percent escape cut short" is taken as text, and lists nothing: a 200 is the right answer.
    if (std::string(c.first) == "a percent escape cut short") {
      EXPECT_EQ(status, "200") << c.first;
      continue;
    }
    // Only the class is fixed: a 400, 413 or 431 would all do, but a 5xx or a 200 fails.
    EXPECT_EQ(status[0], '4') << c.first << ": " << answer.substr(0, 200);
    // The server is alive after each.
    auto info = _serve->Client()->Get("/api/info");
    ASSERT_TRUE(info) << "after " << c.first;
    EXPECT_EQ(info->status, 200) << "after " << c.first;
  }
}

TEST_F(Serve, AClientThatStopsMidwayHoldsNobodyElseUp) {
  Start();
  // The body is 10 bytes long while 50 are announced, so the server is left waiting for 40 that do
  // not come.
  const std::string request = "POST /api/select HTTP/1.1\r\nHost: " + _serve->host() +
                              "\r\nCookie: " + _serve->cookie() + "\r\nOrigin: " + _serve->origin() +
                              "\r\nContent-Length: 50\r\n\r\n{\"part\":1}";
  // The stalled request gets a thread of its own, so that this one can ask for something else in
  // the meantime.
  std::thread stalled([&] { _serve->Raw(request); });
  // Gives the stalled request time to reach the server first. Without the pause the next request
  // might be served before it, and the test would show nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto info = _serve->Client()->Get("/api/info");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->status, 200);
  // The thread uses the request by reference, so it has to end before this function does.
  stalled.join();
}

TEST_F(Serve, AnUploadedPartGoesThroughTheQueryFlowFromThePrivateArea) {
  Start({"--upload-limit", "1"});
  luutest::PlateWithHoles plate = luutest::MakePlateWithHoles();
  const std::string part = _temp / "plate.stp";
  ASSERT_TRUE(luutest::WriteStep(plate.shape, part));
  const std::string bytes = luutest::ReadFile(part);
  auto client = _serve->Client();
  // The name arrives percent-encoded and decodes to "<script>plate.stp". The answer below must
  // give it back unchanged, so it is text that a page has to escape when it shows it.
  auto r = client->Post("/api/upload?name=%3Cscript%3Eplate.stp", bytes, "application/octet-stream");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  nlohmann::json answer = nlohmann::json::parse(r->body);
  // What the page receives: the signature query and the upload message, as `lusearch query` makes them.
  nlohmann::json query = nlohmann::json::parse(answer["query"].get<std::string>());
  EXPECT_TRUE(query["signature"].is_object());
  EXPECT_EQ(answer["upload"]["key"], "UPLOAD_META");
  const std::string zip = luutest::DecodeBase64(answer["upload"]["message"].get<std::string>());
  // A zip archive begins with the letters PK.
  EXPECT_EQ(zip.substr(0, 2), "PK");
  EXPECT_EQ(answer["selection"]["name"], "<script>plate.stp");
  // The plate's own measures are the reference, which shows that the specs were read from the
  // uploaded file.
  EXPECT_EQ(answer["specs"]["holes"].size(), plate.holes.size());
  EXPECT_NEAR(answer["specs"]["box"]["size"][0].get<double>(), plate.size[0], 1e-6);
  // The file lies in the private area under a name of the server's own, owner-only.
  const std::string uploads = _temp / "area/Uploads";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(luutest::FsPath(uploads)))
    names.push_back(entry.path().filename().string());
  // The directory is new for each test, so one upload must leave exactly one file, with no
  // temporary one beside it.
  ASSERT_EQ(names.size(), 1u);
  // 37 characters, where the name that was sent has 17: the stored name is not the client's.
  EXPECT_EQ(names[0].size(), 32u + 5u);
  EXPECT_EQ(luutest::ReadFile(uploads + "/" + names[0]), bytes);
#ifndef _WIN32
  struct stat info;
  ASSERT_EQ(stat((uploads + "/" + names[0]).c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for the group and others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
  // Its preview: binary glTF from the part reader.
  auto preview = client->Get(answer["preview"].get<std::string>().c_str());
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->status, 200);
  // The binary form of glTF starts with these four bytes.
  EXPECT_EQ(preview->body.substr(0, 4), "glTF");
  // A file that is no part fails with one line, and the server goes on.
  auto bad = client->Post("/api/upload?name=notes.txt", "just some notes\n", "application/octet-stream");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 422);
  // The message names the file as the user called it, not as it was stored.
  EXPECT_NE(nlohmann::json::parse(bad->body)["error"].get<std::string>().find("'notes.txt' could not be derived"),
            std::string::npos)
      << bad->body;
}

TEST_F(Serve, ARunKeepsItsLatestUploadsOnlyAndRemovesThemAtItsEnd) {
  Start();
  const std::string part = _temp / "tile.stl";
  ASSERT_TRUE(luutest::WriteStl(luutest::MakeBox(30, 30, 5), part, false));
  const std::string bytes = luutest::ReadFile(part);
  auto client = _serve->Client();
  // Counts the files on disk afresh at each call. The iterator throws if the directory is missing,
  // so the directory itself has to outlive the server.
  const auto uploads = [&] {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(luutest::FsPath(_temp / "area/Uploads"))) {
      (void)entry;
      ++count;
    }
    return count;
  };
  std::string first;
  // Two more than the 64 that are kept, so the uploads of rounds 0 and 1 must go. All 66 have the
  // same name and bytes, and still count as separate uploads.
  for (int i = 0; i < 66; ++i) {
    auto r = client->Post("/api/upload?name=tile.stl", bytes, "application/octet-stream");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    // The preview path of the oldest upload, which must be the first to be forgotten.
    if (i == 0) first = nlohmann::json::parse(r->body)["preview"];
  }
  // The 64 latest stay, with their files; the older ones are forgotten.
  EXPECT_EQ(uploads(), 64u);
  auto gone = client->Get(first.c_str());
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 404);
#ifndef _WIN32
  // The files must be gone once the server has ended, and while the test's directory still exists:
  // its own removal would hide any that were left.
  EXPECT_EQ(_serve->Signal(SIGINT), 0);
  EXPECT_EQ(uploads(), 0u);
#endif
}

#ifndef _WIN32
TEST_F(Serve, CtrlCAndTerminationEndTheRunCleanly) {
  // Both rounds use the same directory, so the second server also starts on the index that the
  // first one left behind.
  for (int signal : {SIGINT, SIGTERM}) {
    Start();
    auto info = _serve->Client()->Get("/api/info");
    ASSERT_TRUE(info);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(_serve->Signal(signal), 0) << _serve->err();
    // A generous bound: it catches a shutdown that hangs, not one that is merely slow.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_NE(_serve->err().find("lusearch serve: stopped\n"), std::string::npos) << _serve->err();
    // Clears the ended server first, as the next Start would otherwise construct its successor
    // while this object still exists.
    _serve.reset();
  }
}

// Puts a script named xdg-open in front of the real one and reads back what it was given, so no
// browser opens. It does not use Start, which has no way to pass a PATH.
TEST_F(Serve, OpenHandsTheSearchPageToTheDesktopOpener) {
  const std::string bin = _temp / "bin";
  std::filesystem::create_directories(luutest::FsPath(bin));
  const std::string opened = _temp / "opened";
  // printf repeats its format for each argument, so every argument gets a line of its own and a
  // second one would show in the comparison below.
  luutest::WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + opened + "'\n");
  ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0700), 0);
  std::filesystem::create_directories(luutest::FsPath(_temp / "catalogue"));
  // The script's directory comes first in PATH and wins the lookup. The system directories stay
  // for the other programs that a run may need.
  _serve.reset(new luutest::ServeProcess(
      _temp.path(), {"--index", _temp / "index.sqlite", "--catalogue", _temp / "catalogue", "--open"},
      {{"PATH", bin + ":/usr/bin:/bin"}}));
  ASSERT_TRUE(_serve->ready()) << _serve->err();
  // The opener runs as a separate process and may finish after the server reports ready. This
  // waits up to 500 times 10 ms, 5 seconds in all, and stops as soon as the file has content.
  for (int i = 0; i < 500 && luutest::ReadFile(opened).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(luutest::ReadFile(opened), _serve->searchPage() + "\n");
}
#endif

TEST(ServeHelp, SaysWhatTheCommandDoes) {
  luutest::ProgramResult r = Lusearch({"serve", "--help"});
  EXPECT_EQ(r.exitStatus, 0);
  // Looks for each word anywhere in the help, so its order and layout can change freely while the
  // options and the main facts must stay.
  for (const char* word : {"--catalogue", "--index", "--port", "--open", "--upload-limit", "--out", "127.0.0.1",
                           "token", "lusearch url --app lumen", "built-in catalogue", "Ctrl-C"})
    EXPECT_NE(r.out.find(word), std::string::npos) << word << "\n" << r.out;
}

TEST(ServeUsage, APortOutOfRangeIsBadUsage) {
  // 70000 lies above the largest port, 65535, so the command must end with a usage error instead
  // of serving. The message gives 0 as the lower end, so 0 is within the range.
  luutest::ProgramResult r = Lusearch({"serve", "--port", "70000"});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.err, "lusearch: --port must be between 0 and 65535\n");
}

}  // namespace
