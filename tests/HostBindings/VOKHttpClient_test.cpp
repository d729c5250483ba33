// The host HTTP client against real servers on 127.0.0.1.
#include "VOKHttpClient.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Environment.h"
#include "LocalServers.h"
#include "StandaloneHost.h"
#include "TestSupport.h"

namespace {

// Each result starts as E_FAIL, so a step that was not reached reads as failed. Checking that
// `close` is S_OK therefore proves that all three calls succeeded.
struct Response {
  HRESULT open = E_FAIL, send = E_FAIL, close = E_FAIL;
};

// Open, send and close a GET on `url`.
Response Request(VOKHttpClient& client, const std::string& url) {
  Response r;
  r.open = client.OpenRequest("GET", url.c_str(), 0x00400000, nullptr);
  // Stopping at the first failure leaves the client in the state that the failed call gave it,
  // which the broken-header tests then probe with their own CloseRequest.
  if (FAILED(r.open)) return r;
  r.send = client.SendRequest(nullptr, 0);
  if (FAILED(r.send)) return r;
  r.close = client.CloseRequest();
  return r;
}

// Fetches one header query as a string and releases the client's buffer, which the caller owns and
// must free with std::free. With no buffer the text is empty and `terminated` is false, so callers
// look at `hr` to tell a failure from an empty value.
std::string Header(VOKHttpClient& client, unsigned long query, HRESULT& hr, bool& terminated) {
  char* buffer = nullptr;
  unsigned long long length = 0, index = 0;
  hr = client.GetResponseHeaders(&buffer, &length, &index, query, nullptr);
  std::string text;
  terminated = false;
  if (buffer) {
    text.assign(buffer, static_cast<size_t>(length));
    // Reads one byte past the counted length: the client must allocate that byte for the
    // terminator and leave it out of `length`.
    terminated = buffer[length] == '\0';
    std::free(buffer);
  }
  return text;
}

// What a run of DownloadEx calls gave. `count` and `body` cover the pieces before the end, and
// `last` holds the result of the call that ended the run, whether it finished or failed.
struct Pieces {
  std::string body;
  int count = 0;
  bool allWithinSize = true;
  HRESULT last = S_OK;
  bool endedEmpty = false;  // the finishing call delivered nothing
};

// Calls DownloadEx until it reports the finish or fails. Data handed over by the failing or
// finishing call itself is freed without being added to `body`, so a body that compares equal
// arrived entirely through earlier, successful calls.
Pieces ReadPieces(VOKHttpClient& client, int pieceSize) {
  Pieces p;
  // The bound turns a client that never finishes into a test failure instead of a hang. The
  // largest piece count among the cases is 3000, for one-byte pieces, far below it.
  for (int guard = 0; guard < 100000; ++guard) {
    unsigned long long size = 0;
    char* buffer = nullptr;
    int finished = 0;
    p.last = client.DownloadEx(pieceSize, &size, &buffer, &finished);
    if (FAILED(p.last)) {
      std::free(buffer);
      return p;
    }
    if (finished) {
      p.endedEmpty = buffer == nullptr && size == 0;
      std::free(buffer);
      return p;
    }
    // An empty piece without the finish flag also counts as a breach: every unfinished call has to
    // make progress.
    if (size == 0 || size > static_cast<unsigned long long>(pieceSize)) p.allWithinSize = false;
    if (buffer) p.body.append(buffer, static_cast<size_t>(size));
    std::free(buffer);
    ++p.count;
  }
  ADD_FAILURE() << "the piece reading never ended";
  return p;
}

// Steps through the alphabet by 7, which shares no factor with 26, so all 26 letters appear before
// the pattern repeats: a, h, o, v, c and so on. Neither 7 nor 4096 is a multiple of 26, so
// neighbouring full pieces of those sizes differ and a swap would show.
std::string Pattern(size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) text.push_back(static_cast<char>('a' + (i * 7) % 26));
  return text;
}

class HttpClientTest : public luutest::HostTest {};

TEST_F(HttpClientTest, PlainAnswerGivesStatusRawHeadersAndWholeBody) {
  luutest::LocalHttpServer server;
  server.AnswerAll(200, "{\"services\":[]}");
  server.Start();
  {
    // The inner block ends the client's life before the server's list of paths is examined.
    VOKHttpClient client(nullptr, 1, 1);
    Response r = Request(client, server.base() + "/list");
    ASSERT_EQ(r.open, S_OK);
    ASSERT_EQ(r.send, S_OK);
    ASSERT_EQ(r.close, S_OK);

    HRESULT hr;
    bool terminated;
    EXPECT_EQ(Header(client, VOK_HTTP_QUERY_STATUS_CODE, hr, terminated), "200");
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(terminated);
    std::string raw = Header(client, VOK_HTTP_QUERY_RAW_HEADERS, hr, terminated);
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(terminated);
    // rfind with position 0 can match at the very start alone, which makes this a prefix test.
    EXPECT_EQ(raw.rfind("HTTP/1.1 200", 0), 0u) << raw;
    // The JSON text sent above is 15 bytes long. The raw headers keep their CR LF line ends, and
    // the next check wants the closing blank line as well.
    EXPECT_NE(raw.find("Content-Length: 15\r\n"), std::string::npos) << raw;
    EXPECT_EQ(raw.substr(raw.size() - 4), "\r\n\r\n");

    // Starts at a wrong value on purpose: Download must overwrite it, since the comparison below
    // uses it as the length of the body.
    unsigned long long size = 10000;
    char* buffer = nullptr;
    ASSERT_EQ(client.Download(&size, &buffer), S_OK);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(size)), "{\"services\":[]}");
    std::free(buffer);
  }
  // The one-element list also shows that a single request reached the server.
  EXPECT_EQ(server.paths(), std::vector<std::string>{"/list"});
}

// One combination of framing, body length and piece length. `name` becomes the suffix of the
// test's name, so it has to be unique and made of letters, digits or underscores.
struct PieceCase {
  const char* name;
  bool chunked;
  size_t bodySize;
  int pieceSize;
};

// GoogleTest finds this by argument lookup and prints the name in place of a dump of the struct's
// bytes.
void PrintTo(const PieceCase& c, std::ostream* os) { *os << c.name; }

class HttpClientPieces : public luutest::HostTest, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(HttpClientPieces, DeliverTheBodyInPiecesOfAtMostPieceSizeThenAnEmptyFinish) {
  const PieceCase& c = GetParam();
  std::string body = Pattern(c.bodySize);
  luutest::LocalHttpServer server;
  server.AnswerAll(200, body, c.chunked, 1000);
  server.Start();
  VOKHttpClient client(nullptr, 1, 1);
  Response r = Request(client, server.base() + "/");
  ASSERT_EQ(r.close, S_OK);
  HRESULT hr;
  bool terminated;
  std::string raw = Header(client, VOK_HTTP_QUERY_RAW_HEADERS, hr, terminated);
  // Makes sure that the case really ran with the framing it is named for; otherwise a chunked case
  // could pass on a plain answer.
  EXPECT_EQ(raw.find("Transfer-Encoding: chunked") != std::string::npos, c.chunked) << raw;

  Pieces p = ReadPieces(client, c.pieceSize);
  EXPECT_EQ(p.last, S_OK);
  EXPECT_TRUE(p.endedEmpty);
  EXPECT_TRUE(p.allWithinSize);
  EXPECT_EQ(p.body, body);
  // Division rounded up: 10000 bytes in pieces of 7 give 10006 / 7 = 1429, 8192 in pieces of 4096
  // give 2, and an empty body gives 0. Since this is the smallest possible count, the client must
  // fill pieces across chunk borders and may leave just the last one short.
  EXPECT_EQ(p.count, static_cast<int>((c.bodySize + c.pieceSize - 1) / c.pieceSize));
}

// In the exact multiple the last piece is full, so the end cannot be told from a short piece and
// must come as a separate empty call. The two empty bodies must finish on the first call.
INSTANTIATE_TEST_SUITE_P(Cases, HttpClientPieces,
                         ::testing::Values(PieceCase{"ChunkedSmallPieces", true, 10000, 7},
                                           PieceCase{"ChunkedLibraryPieces", true, 10000, 4096},
                                           PieceCase{"PlainOneBytePieces", false, 3000, 1},
                                           PieceCase{"PlainLibraryPieces", false, 10000, 4096},
                                           PieceCase{"PlainExactMultiple", false, 8192, 4096},
                                           PieceCase{"ChunkedEmpty", true, 0, 4096},
                                           PieceCase{"PlainEmpty", false, 0, 4096}),
                         [](const ::testing::TestParamInfo<PieceCase>& info) { return info.param.name; });

// An HTTP error status is no transport failure: all three calls return S_OK, and the caller learns
// of the 404 from the status query.
TEST_F(HttpClientTest, ErrorStatusKeepsItsBody) {
  luutest::LocalHttpServer server;
  server.AnswerAll(404, "no such tenant");
  server.Start();
  VOKHttpClient client(nullptr, 1, 1);
  ASSERT_EQ(Request(client, server.base() + "/x").close, S_OK);
  HRESULT hr;
  bool terminated;
  EXPECT_EQ(Header(client, VOK_HTTP_QUERY_STATUS_CODE, hr, terminated), "404");
  unsigned long long size = 0;
  char* buffer = nullptr;
  ASSERT_EQ(client.Download(&size, &buffer), S_OK);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(size)), "no such tenant");
  std::free(buffer);
}

TEST_F(HttpClientTest, EmptyBodyDownloadsAsNothing) {
  luutest::LocalHttpServer server;
  server.AnswerAll(200, "");
  server.Start();
  VOKHttpClient client(nullptr, 1, 1);
  ASSERT_EQ(Request(client, server.base() + "/").close, S_OK);
  unsigned long long size = 10000;
  // A non-null start value, never read through or freed, shows that Download itself sets the
  // pointer to null for an empty body. The size starts at 10000 for the same reason.
  char* buffer = reinterpret_cast<char*>(&size);
  ASSERT_EQ(client.Download(&size, &buffer), S_OK);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(buffer, nullptr);
}

TEST_F(HttpClientTest, ChunkedConnectionBrokenMidwayDeliversWhatCameThenFails) {
  const std::string received = "first piece of the list|second piece";
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Chunk sizes are hexadecimal: 17 is 23 bytes, the length of the first text, and d is 13 bytes,
  // the length of the second. These numbers must change along with the texts.
  reply += "17\r\nfirst piece of the list\r\n";
  reply += "d\r\n|second piece\r\n";
  reply += "40\r\nthis chunk is cut";  // announced 64 bytes, the connection ends first
  luutest::RawSocketServer server(reply, false);
  VOKHttpClient client(nullptr, 1, 1);
  Response r = Request(client, server.base() + "/");
  ASSERT_EQ(r.send, S_OK) << "the response had begun";
  ASSERT_EQ(r.close, S_OK);
  Pieces p = ReadPieces(client, 5);
  EXPECT_TRUE(FAILED(p.last));
  EXPECT_TRUE(p.allWithinSize);
  // The 17 bytes of the unfinished chunk are delivered too. That makes 23 + 13 + 17 = 53 bytes, so
  // with pieces of 5 the last 3 bytes must come as a short piece before the call that fails.
  EXPECT_EQ(p.body, received + "this chunk is cut");
}

// Unlike piecewise reading, Download gives all or nothing. Here 11 of the 100 announced bytes
// arrive, and the call must fail with a null buffer and the size reset from 10000 to 0.
TEST_F(HttpClientTest, WholeBodyCutShortFailsToDownload) {
  luutest::RawSocketServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a part", false);
  VOKHttpClient client(nullptr, 1, 1);
  ASSERT_EQ(Request(client, server.base() + "/").close, S_OK);
  unsigned long long size = 10000;
  char* buffer = nullptr;
  EXPECT_TRUE(FAILED(client.Download(&size, &buffer)));
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0u);
}

// A response that ends before its status line and headers are complete is no response.
struct BrokenHeaders {
  const char* name;
  const char* reply;
};

void PrintTo(const BrokenHeaders& c, std::ostream* os) { *os << c.name; }

class HttpClientBrokenHeaders : public luutest::HostTest, public ::testing::WithParamInterface<BrokenHeaders> {};

TEST_P(HttpClientBrokenHeaders, FailToSendAndLeaveNothingToRead) {
  luutest::RawSocketServer server(GetParam().reply, false);
  VOKHttpClient client(nullptr, 1, 1);
  Response r = Request(client, server.base() + "/");
  EXPECT_EQ(r.open, S_OK);
  EXPECT_TRUE(FAILED(r.send));
  // Request returned after the failed send without closing, so this is the first CloseRequest on
  // this client.
  EXPECT_TRUE(FAILED(client.CloseRequest()));
  HRESULT hr;
  bool terminated;
  Header(client, VOK_HTTP_QUERY_STATUS_CODE, hr, terminated);
  EXPECT_TRUE(FAILED(hr));
  unsigned long long size = 0;
  char* buffer = nullptr;
  EXPECT_TRUE(FAILED(client.Download(&size, &buffer)));
  EXPECT_EQ(buffer, nullptr);
  // One connection means that the client did reach the server and did not try again after the
  // broken answer.
  EXPECT_EQ(server.connections(), 1);
}

// The cuts fall at different points of the header block, the last one just before the blank line
// that ends it. An interim 100 response does not count as the answer, even when complete: a whole
// final header block must follow.
INSTANTIATE_TEST_SUITE_P(Cases, HttpClientBrokenHeaders,
                         ::testing::Values(BrokenHeaders{"CutInsideAHeaderName", "HTTP/1.1 200 OK\r\nContent-Ty"},
                                           BrokenHeaders{"StatusLineAlone", "HTTP/1.1 200 OK\r\n"},
                                           BrokenHeaders{"StatusLineWithoutItsLineEnd", "HTTP/1.1 200 OK"},
                                           BrokenHeaders{"CutBeforeTheBlankLine",
                                                         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"},
                                           BrokenHeaders{"InterimResponseAlone", "HTTP/1.1 100 Continue\r\n\r\n"},
                                           BrokenHeaders{"FinalResponseCutAfterAnInterimOne",
                                                         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Ty"}),
                         [](const ::testing::TestParamInfo<BrokenHeaders>& info) { return info.param.name; });

TEST_F(HttpClientTest, RefusedConnectionFailsToSend) {
  VOKHttpClient client(nullptr, 1, 1);
  Response r = Request(client, "http://127.0.0.1:" + std::to_string(luutest::RefusedPort()) + "/");
  EXPECT_EQ(r.open, S_OK);
  EXPECT_TRUE(FAILED(r.send));
  HRESULT hr;
  bool terminated;
  Header(client, VOK_HTTP_QUERY_STATUS_CODE, hr, terminated);
  EXPECT_TRUE(FAILED(hr)) << "nothing to read after a failed send";
}

TEST_F(HttpClientTest, ServerThatNeverAnswersEndsInTheTimeout) {
  // The limits are in milliseconds, first for connecting and then for the answer. They belong to
  // the process, not to the client, so they are reset at the end for the tests that follow.
  VOKStandalone::SetHttpTimeouts(200, 300);
  luutest::RawSocketServer server("", true);
  VOKHttpClient client(nullptr, 1, 1);
  Response r = Request(client, server.base() + "/");
  EXPECT_TRUE(FAILED(r.send));
  // The connection was made, so the failure comes from waiting for the answer and not from
  // connecting.
  EXPECT_EQ(server.connections(), 1);
  VOKStandalone::ResetHttpTimeouts();
}

TEST_F(HttpClientTest, ServerThatStallsAfterTheHeadersEndsInTheTimeoutAfterWhatCame) {
  VOKStandalone::SetHttpTimeouts(200, 300);
  luutest::RawSocketServer server("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nsome\r\n", true);
  VOKHttpClient client(nullptr, 1, 1);
  ASSERT_EQ(Request(client, server.base() + "/").close, S_OK);
  // The piece size is far above the 4 bytes sent. The client must hand over the short piece when
  // the wait runs out, and report the failure in a later call, or ReadPieces would not have
  // collected "some".
  Pieces p = ReadPieces(client, 4096);
  EXPECT_EQ(p.body, "some");
  EXPECT_TRUE(FAILED(p.last));
  VOKStandalone::ResetHttpTimeouts();
}

TEST_F(HttpClientTest, SelfSignedCertificateIsRefused) {
  LUU_SKIP_UNDER_WINE("wine's TLS (Schannel) does not verify the server's certificate chain or name");
  std::string cert, key;
  ASSERT_TRUE(luutest::MakeSelfSignedCertificate(_temp.path(), cert, key));
  luutest::LocalHttpServer server(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str()));
  server.AnswerAll(200, "secret list");
  server.Start();
  // The server itself answers a client that does not verify it...
  httplib::SSLClient unverified("localhost", server.port());
  // This control request rules out a dead server or an unusable key as the cause of the failed
  // send below.
  unverified.enable_server_certificate_verification(false);
  auto answer = unverified.Get("/");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "secret list");
  // ...but ours always verifies.
  VOKHttpClient client(nullptr, 1, 1);
  Response r = Request(client, "https://localhost:" + std::to_string(server.port()) + "/");
  EXPECT_EQ(r.open, S_OK);
  EXPECT_TRUE(FAILED(r.send)) << "an unverified peer must not be talked to";
}

TEST_F(HttpClientTest, OpenRequestRefusesWhatIsNoHttpAddress) {
  const char* bad[] = {"", "not an address", "ftp://127.0.0.1/list", "file:///etc/passwd", "http://"};
  for (const char* url : bad) {
    // A fresh client for each address, because a client takes a single request and reusing one
    // could hide why the call failed.
    VOKHttpClient client(nullptr, 1, 1);
    EXPECT_TRUE(FAILED(client.OpenRequest("GET", url, 0, nullptr))) << url;
  }
  VOKHttpClient client(nullptr, 1, 1);
  EXPECT_TRUE(FAILED(client.OpenRequest("GET", nullptr, 0, nullptr)));
  EXPECT_TRUE(FAILED(client.OpenRequest(nullptr, "http://127.0.0.1/", 0, nullptr)));
  // A line break inside the method would otherwise put a header line of its own into the request.
  EXPECT_TRUE(FAILED(client.OpenRequest("GET\r\nX: y", "http://127.0.0.1/", 0, nullptr)));
}

// Walks one client through the required order of open, send, close and read, trying wrong calls at
// each stage. The right call succeeds after them, so a refused call must leave the request's state
// untouched.
TEST_F(HttpClientTest, OperationsOutOfOrderFail) {
  luutest::LocalHttpServer server;
  server.AnswerAll(200, "body");
  server.Start();
  VOKHttpClient client(nullptr, 1, 1);
  EXPECT_TRUE(FAILED(client.SendRequest(nullptr, 0)));
  EXPECT_TRUE(FAILED(client.CloseRequest()));
  ASSERT_EQ(client.OpenRequest("GET", (server.base() + "/").c_str(), 0, nullptr), S_OK);
  EXPECT_TRUE(FAILED(client.OpenRequest("GET", (server.base() + "/").c_str(), 0, nullptr))) << "one request";
  EXPECT_TRUE(FAILED(client.CloseRequest()));
  ASSERT_EQ(client.SendRequest(nullptr, 0), S_OK);
  unsigned long long size = 0;
  char* buffer = nullptr;
  EXPECT_TRUE(FAILED(client.Download(&size, &buffer))) << "the request is not closed yet";
  ASSERT_EQ(client.CloseRequest(), S_OK);
  HRESULT hr;
  bool terminated;
  Header(client, 5, hr, terminated);
  EXPECT_TRUE(FAILED(hr)) << "an unknown query";
  int finished = 0;
  // A piece size of 0 and a null size pointer are refused without using up the body, which the
  // next Download still returns whole.
  EXPECT_TRUE(FAILED(client.DownloadEx(0, &size, &buffer, &finished)));
  EXPECT_TRUE(FAILED(client.Download(nullptr, &buffer)));
  ASSERT_EQ(client.Download(&size, &buffer), S_OK);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(size)), "body");
  std::free(buffer);
  // The body was taken whole: what follows is the end.
  ASSERT_EQ(client.DownloadEx(16, &size, &buffer, &finished), S_OK);
  EXPECT_NE(finished, 0);
  // `buffer` still held the address freed above, so DownloadEx must have set it to null itself.
  EXPECT_EQ(buffer, nullptr);
}

TEST_F(HttpClientTest, ExtraHeaderLinesAreSent) {
  luutest::LocalHttpServer server;
  std::string seen;
  // The handler runs on a server thread. httplib sends the response after the handler returns, and
  // SendRequest waits for the response headers, so `seen` is written before the test reads it.
  server.server().Get("/h", [&seen](const httplib::Request& request, httplib::Response& response) {
    seen = request.get_header_value("X-Tenant");
    response.set_content("ok", "text/plain");
  });
  server.Start();
  VOKHttpClient client(nullptr, 1, 1);
  ASSERT_EQ(client.OpenRequest("GET", (server.base() + "/h").c_str(), 0, nullptr), S_OK);
  ASSERT_EQ(client.SendRequest("X-Tenant: T1\r\n", 0), S_OK);
  EXPECT_EQ(seen, "T1");
}

// The time limits: the environment, read once per process, else the defaults.
TEST(HttpClientTimeouts, DefaultsWithoutEnvironment) {
  // Clears values that the surrounding environment may carry. It works if nothing in this process
  // has read the limits yet, which holds for the other environment tests here too.
  luutest::UnsetEnv("LUU_HTTP_CONNECT_TIMEOUT");
  luutest::UnsetEnv("LUU_HTTP_TIMEOUT");
  EXPECT_EQ(VOKStandalone::HttpConnectTimeoutMilliseconds(), 10000);
  EXPECT_EQ(VOKStandalone::HttpTimeoutMilliseconds(), 60000);
  VOKStandalone::SetHttpTimeouts(150, 250);
  EXPECT_EQ(VOKStandalone::HttpConnectTimeoutMilliseconds(), 150);
  EXPECT_EQ(VOKStandalone::HttpTimeoutMilliseconds(), 250);
  VOKStandalone::ResetHttpTimeouts();
  // Reset drops the values set by hand and goes back to the default, not to the last values set.
  EXPECT_EQ(VOKStandalone::HttpTimeoutMilliseconds(), 60000);
}

TEST(HttpClientTimeouts, EnvironmentInSeconds) {
  luutest::SetEnv("LUU_HTTP_CONNECT_TIMEOUT", "2.5");
  luutest::SetEnv("LUU_HTTP_TIMEOUT", "7");
  // Fractions of a second count: 2.5 seconds become 2500 milliseconds.
  EXPECT_EQ(VOKStandalone::HttpConnectTimeoutMilliseconds(), 2500);
  EXPECT_EQ(VOKStandalone::HttpTimeoutMilliseconds(), 7000);
  luutest::SetEnv("LUU_HTTP_TIMEOUT", "9");
  EXPECT_EQ(VOKStandalone::HttpTimeoutMilliseconds(), 7000) << "read once per process";
}

// A text that is no number and a negative number are each ignored, and the default for that limit
// stands.
TEST(HttpClientTimeouts, UnusableEnvironmentValuesKeepTheDefaults) {
  luutest::SetEnv("LUU_HTTP_CONNECT_TIMEOUT", "soon");
  luutest::SetEnv("LUU_HTTP_TIMEOUT", "-3");
  EXPECT_EQ(VOKStandalone::HttpConnectTimeoutMilliseconds(), 10000);
  EXPECT_EQ(VOKStandalone::HttpTimeoutMilliseconds(), 60000);
}

// The body cap: "LUU_HTTP_MAX_BYTES" bytes, read once per process, else 64 MiB.
TEST(HttpClientBodyCap, DefaultWithoutEnvironment) {
  luutest::UnsetEnv("LUU_HTTP_MAX_BYTES");
  // 64 * 1024 * 1024 = 67108864.
  EXPECT_EQ(VOKStandalone::HttpMaxBodyBytes(), 67108864ull);
}

TEST(HttpClientBodyCap, EnvironmentInBytesReadOnce) {
  luutest::SetEnv("LUU_HTTP_MAX_BYTES", "2500");
  EXPECT_EQ(VOKStandalone::HttpMaxBodyBytes(), 2500ull);
  luutest::SetEnv("LUU_HTTP_MAX_BYTES", "9");
  EXPECT_EQ(VOKStandalone::HttpMaxBodyBytes(), 2500ull) << "read once per process";
}

// One process per value, since the value is read once.
class HttpClientBodyCapValues : public ::testing::TestWithParam<const char*> {};

TEST_P(HttpClientBodyCapValues, ThatAreUnusableKeepTheDefault) {
  luutest::SetEnv("LUU_HTTP_MAX_BYTES", GetParam());
  EXPECT_EQ(VOKStandalone::HttpMaxBodyBytes(), 67108864ull);
}

// A value must be usable as a whole: "12k" does not count as 12, nor "1e3" as 1. Zero does not
// mean unlimited, and the last value, too large for 64 bits, does not become the largest possible
// cap.
INSTANTIATE_TEST_SUITE_P(Values, HttpClientBodyCapValues,
                         ::testing::Values("", "many", "-5", "0", "12k", "1e3", " 7", "99999999999999999999999"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // Named by index because GoogleTest accepts just letters, digits and
                           // underscores in these names, which values such as "-5" or the empty
                           // text would break.
                           return "Value" + std::to_string(info.index);
                         });

// One body measured against the cap of 3000 bytes that the fixture sets. `fits` is the expected
// outcome and has to agree with `bodySize` by hand.
struct CapCase {
  const char* name;
  size_t bodySize;
  bool chunked;
  bool whole;  // read with Download, else in pieces
  bool fits;
};

void PrintTo(const CapCase& c, std::ostream* os) { *os << c.name; }

class HttpClientCap : public luutest::HostTest, public ::testing::WithParamInterface<CapCase> {
 protected:
  void SetUp() override {
    // Set before the base set-up, so that the cap is in place ahead of whatever runs there. Being
    // read once per process, it would have no effect after a first read.
    luutest::SetEnv("LUU_HTTP_MAX_BYTES", "3000");
    luutest::HostTest::SetUp();
  }
};

TEST_P(HttpClientCap, ABodyLargerThanTheCapCannotBeRead) {
  const CapCase& c = GetParam();
  std::string body = Pattern(c.bodySize);
  luutest::LocalHttpServer server;
  server.AnswerAll(200, body, c.chunked, 1000);
  server.Start();
  {
    VOKHttpClient client(nullptr, 1, 1);
    Response r = Request(client, server.base() + "/");
    // Exceeding the cap does not fail the send or the close; the failure shows when the body is
    // read.
    ASSERT_EQ(r.send, S_OK) << "the response came";
    ASSERT_EQ(r.close, S_OK);
    if (c.whole) {
      unsigned long long size = 0;
      char* buffer = nullptr;
      HRESULT hr = client.Download(&size, &buffer);
      // A failed Download may leave the buffer null, and a std::string must not be built from a
      // null pointer.
      std::string got = buffer ? std::string(buffer, static_cast<size_t>(size)) : std::string();
      std::free(buffer);
      if (c.fits) {
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(got, body);
      } else {
        EXPECT_TRUE(FAILED(hr));
        EXPECT_EQ(got, "");
      }
    } else {
      Pieces p = ReadPieces(client, 700);
      if (c.fits) {
        EXPECT_EQ(p.last, S_OK);
        EXPECT_EQ(p.body, body);
      } else {
        // Dropped whole: no cut answer is handed on.
        EXPECT_TRUE(FAILED(p.last));
        EXPECT_EQ(p.body, "");
        // A client that checked the cap while handing out data could deliver four pieces of 700
        // bytes, 2800 in all, before passing 3000. A count of 0 requires the refusal to come
        // before the first piece.
        EXPECT_EQ(p.count, 0);
      }
    }
  }
}

// The cap is inclusive: 3000 bytes fit and 3001 do not. A chunked answer announces no total
// length, so there the client has to count the bytes as they arrive.
INSTANTIATE_TEST_SUITE_P(Cases, HttpClientCap,
                         ::testing::Values(CapCase{"PlainAtTheCap", 3000, false, true, true},
                                           CapCase{"PlainOneByteOver", 3001, false, true, false},
                                           CapCase{"PlainFarOverInPieces", 50000, false, false, false},
                                           CapCase{"ChunkedAtTheCap", 3000, true, true, true},
                                           CapCase{"ChunkedOneByteOver", 3001, true, true, false},
                                           CapCase{"ChunkedFarOverInPieces", 50000, true, false, false}),
                         [](const ::testing::TestParamInfo<CapCase>& info) { return info.param.name; });

}  // namespace
