// Discovery of the service address: real answers of servers on 127.0.0.1, the
// client's failures that no real server can cause through a substituted client,
// and the textual search of the service list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Environment.h"
#include "HostFaults.h"
#include "LUIndexingInspector.h"
#include "LocalServers.h"
#include "StandaloneHost.h"
#include "TestSupport.h"

namespace {

using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::StrEq;

// The page query expected at the end of a found address. SUFFIX, further down, repeats the text as
// a literal, and both are compared with what the same LUIndexing code returns, so they have to
// change together.
const std::string kSuffix = "?embeddedProfileId=ZELOSR2&_context=orb";
// The path expected below the startup "Url". Discovery is to ask for this path and nothing else.
const std::string kServices = "/resources/AppsMngt/api/v1/services";

// Merkat comes first, so a search for Lumen has to pass over another service's "url" before it
// reaches its own. The addresses start with `base`, which lets a test tell a found address from a
// fixed text.
std::string StandardList(const std::string& base) {
  return "{\"services\":[{\"id\":\"merkat\",\"name\":\"Merkat\",\"url\":\"" + base +
         "/merkat/\"},{\"id\":\"lumen\",\"name\":\"Lumen\",\"url\":\"" + base + "/lumen/\"}]}";
}

// A list whose Lumen address holds multi-byte characters, one of them cut by the client's
// 4096-byte pieces, and whose filler has characters cut by the server's chunks of 1000.
std::string MultiByteList(const std::string& base, std::string& address) {
  // `address` is an output: the address the search should find, without the page query. Its two
  // CJK characters take three bytes each in UTF-8.
  address = base + "/lumen/\xE6\x97\xA5\xE6\x9C\xAC/";
  std::string head = "{\"services\":[{\"id\":\"x\",\"name\":\"Filler\",\"note\":\"";
  std::string tail = "\"},{\"id\":\"lumen\",\"name\":\"Lumen\",\"url\":\"" + base + "/lumen/";
  // The padding depends on the length of `base`, which changes with the server. The first loop
  // fills bytes 0 to 998, so the two-byte character starts at 999 and a chunk of 1000 ends between
  // its bytes. The second stops when head, filler and tail make 4095 bytes, so E6 is the last byte
  // of the first 4096-byte piece, and 97 and A5 open the next.
  std::string filler;
  while (head.size() + filler.size() < 999) filler += "a";
  filler += "\xC3\xA9";  // bytes 999 and 1000: cut by the first chunk
  // The first byte of the first CJK character lands on byte 4095.
  while (head.size() + filler.size() + tail.size() < 4095) filler += "b";
  return head + filler + tail + "\xE6\x97\xA5\xE6\x9C\xAC/\"}]}";
}

// One answer of the server and what discovery should make of it. `code` is the expected return
// value, and `printed` the exact standard output.
struct Answer {
  const char* name;
  int status;
  bool chunked;
  bool useMultiByte;
  int code;
  bool urlFound;  // the Lumen address with the page query, else `url` below
  // Empty in the cases without an address: the variable is expected to be emptied there, not left
  // at its entry value.
  const char* url;
  const char* printed;
};

// GoogleTest finds this overload through the namespace of Answer and prints the case name instead
// of the raw bytes of the struct.
void PrintTo(const Answer& a, std::ostream* os) { *os << a.name; }

class DiscoveryAnswers : public luutest::HostTest, public ::testing::WithParamInterface<Answer> {};

// Serves one list from a real local server, runs discovery for Lumen, then checks the output, the
// code, the address and the requests the server saw.
TEST_P(DiscoveryAnswers, AreSearchedWhateverTheirForm) {
  const Answer& a = GetParam();
  luutest::LocalHttpServer server;
  std::string multiByteAddress;
  std::string body = a.useMultiByte ? MultiByteList(server.base(), multiByteAddress) : StandardList(server.base());
  if (a.useMultiByte) {
    // Checks the layout before it is used. If the list builder changed and the characters moved
    // off the cuts, the multi-byte cases would still pass but prove nothing.
    ASSERT_EQ(body.find("\xC3\xA9"), 999u);
    ASSERT_EQ(body.find("\xE6\x97\xA5"), 4095u);
  }
  // The empty cases are picked by name, so renaming one in the table without changing this line
  // would send it the full list.
  if (std::strcmp(a.name, "EmptyBody") == 0 || std::strcmp(a.name, "EmptyChunkedBody") == 0) body.clear();
  server.AnswerAll(a.status, body, a.chunked, 1000);
  server.Start();
  VOKStandalone::SetStartupArgument("Url", server.base());
  {
    LUIndexing indexing;
    indexing.setAppContext("LumenSearchCmd");
    // A value no server sends, so an address left alone can be told from one that was emptied or
    // replaced.
    VOKUnicodeString url("KEPT");
    luutest::StdoutCapture out;
    int code = LUIndexingInspector::GetAppServerURL(indexing, url);
    EXPECT_EQ(out.Take(), a.printed);
    EXPECT_EQ(code, a.code);
    std::string expected = a.url;
    // The multi-byte address comes from the list builder. Otherwise it is the server's own address
    // plus "/lumen/". The page query follows in both cases.
    if (a.urlFound) expected = (a.useMultiByte ? multiByteAddress : server.base() + "/lumen/") + kSuffix;
    EXPECT_EQ(std::string(url.ConvertToChar()), expected);
  }
  // Compares the whole list of requests, so a second request or a retry after an error status
  // would fail here.
  EXPECT_EQ(server.paths(), std::vector<std::string>{kServices});
}

// The 500 and 404 rows expect code 0 and a full address: the status does not stop the search, only
// the body counts. An empty body gives kServiceAbsent, chunked or not. The names become part of
// the test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiscoveryAnswers,
    ::testing::Values(Answer{"Plain", 200, false, false, 0, true, "", ""},
                      Answer{"Chunked", 200, true, false, 0, true, "", ""},
                      Answer{"ChunkedCuttingMultiByteCharacters", 200, true, true, 0, true, "", ""},
                      Answer{"PlainWithMultiByteCharacters", 200, false, true, 0, true, "", ""},
                      Answer{"ErrorStatusWithBody", 500, false, false, 0, true, "", ""},
                      Answer{"ChunkedErrorStatusWithBody", 404, true, false, 0, true, "", ""},
                      Answer{"EmptyBody", 200, false, false, LUIndexingResult::kServiceAbsent, false, "", ""},
                      Answer{"EmptyChunkedBody", 200, true, false, LUIndexingResult::kServiceAbsent, false, "", ""}),
    [](const ::testing::TestParamInfo<Answer>& info) { return info.param.name; });

class Discovery : public luutest::HostTest {
 protected:
  // Discovery against `base` in the Lumen application, with "KEPT" in `url` on entry.
  int Discover(const std::string& base, VOKUnicodeString& url, std::string& printed, int context = 2) {
    VOKStandalone::SetStartupArgument("Url", base);
    LUIndexing indexing;
    // Context 2 is the Lumen search and 1 the Merkat search. With another value, such as 0, no
    // application context is set at all.
    if (context == 2) indexing.setAppContext("LumenSearchCmd");
    if (context == 1) indexing.setAppContext("MerkatSearchCmd");
    // Set here on each call, so callers can pass an empty string and still check for "KEPT" after
    // a failure.
    url = "KEPT";
    luutest::StdoutCapture out;
    int code = LUIndexingInspector::GetAppServerURL(indexing, url);
    printed = out.Take();
    return code;
  }
};

TEST_F(Discovery, ChunkedAnswerBrokenMidwayIsSearchedAsFarAsItCame) {
  std::string list = StandardList("http://x.example");
  // "/lumen/" has 7 characters, so adding 8 to its position keeps the quote that closes the
  // address. Without that quote the address would count as unquoted.
  std::string cut = list.substr(0, list.find("/lumen/") + 8);  // the address and its closing quote
  char size[16];
  // HTTP writes chunk sizes in hexadecimal. The first chunk below is complete. The second
  // announces 400, which is 1024 bytes, but only two follow, so the body breaks after the address
  // has arrived.
  std::snprintf(size, sizeof size, "%zx", cut.size());
  luutest::RawSocketServer server(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n" + cut + "\r\n400\r\n{\"",
      false);
  VOKUnicodeString url;
  std::string printed;
  EXPECT_EQ(Discover(server.base(), url, printed), 0);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(std::string(url.ConvertToChar()), "http://x.example/lumen/" + kSuffix);
}

TEST_F(Discovery, ChunkedAnswerBrokenBeforeTheAddressFindsNoAddress) {
  // Holds the quoted name but no "url" key. The result is therefore kServiceURLAbsent and not
  // kServiceAbsent, with an emptied address and nothing printed.
  std::string piece = "{\"services\":[{\"id\":\"lumen\",\"name\":\"Lumen\",";
  char size[16];
  std::snprintf(size, sizeof size, "%zx", piece.size());
  luutest::RawSocketServer server(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n" + piece + "\r\n100\r\n",
      false);
  VOKUnicodeString url;
  std::string printed;
  EXPECT_EQ(Discover(server.base(), url, printed), LUIndexingResult::kServiceURLAbsent);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(std::string(url.ConvertToChar()), "");
}

// The header promises 500 bytes and 13 arrive. Unlike a broken chunked body, which is searched as
// far as it came, this is an error with a message, and the address on entry survives.
TEST_F(Discovery, UnchunkedAnswerCutShortCannotBeDownloaded) {
  luutest::RawSocketServer server("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n{\"services\":[", false);
  VOKUnicodeString url;
  std::string printed;
  EXPECT_EQ(Discover(server.base(), url, printed), LUIndexingResult::kBodyUnavailable);
  EXPECT_EQ(printed, "ERROR: impossible to download chunks\n");
  EXPECT_EQ(std::string(url.ConvertToChar()), "KEPT");
}

TEST_F(Discovery, AnswerBrokenInsideItsHeadersCannotBeSent) {
  // The first reply stops inside a header name. The second has a full status line but lacks the
  // blank line that ends the headers.
  const char* replies[] = {"HTTP/1.1 200 OK\r\nContent-Ty", "HTTP/1.1 200 OK\r\n"};
  for (const char* reply : replies) {
    // Both applications must fail alike. Each round has its own server, so the count of one
    // connection shows that the request was not tried again.
    for (int context : {1, 2}) {
      luutest::RawSocketServer server(reply, false);
      VOKUnicodeString url;
      std::string printed;
      EXPECT_EQ(Discover(server.base(), url, printed, context), LUIndexingResult::kRequestNotSent) << reply << context;
      EXPECT_EQ(printed, "ERROR: impossible to send the request\n") << reply << context;
      EXPECT_EQ(std::string(url.ConvertToChar()), "KEPT") << reply << context;
      EXPECT_EQ(server.connections(), 1);
    }
  }
}

TEST_F(Discovery, ServiceListOverTheBodyCapCannotBeDownloaded) {
  luutest::SetEnv("LUU_HTTP_MAX_BYTES", "4096");
  luutest::LocalHttpServer server;
  std::string list = StandardList(server.base());
  // Pads the list with spaces to 4097 bytes, one over the cap. The address lies well inside the
  // first 4096, yet the whole body is refused and not searched in part.
  server.AnswerAll(200, list + std::string(4096 - list.size() + 1, ' '));
  server.Start();
  VOKUnicodeString url;
  std::string printed;
  EXPECT_EQ(Discover(server.base(), url, printed), LUIndexingResult::kBodyUnavailable);
  EXPECT_EQ(printed, "ERROR: impossible to download chunks\n");
  EXPECT_EQ(std::string(url.ConvertToChar()), "KEPT");
}

TEST_F(Discovery, ServiceListAtTheBodyCapIsSearched) {
  luutest::SetEnv("LUU_HTTP_MAX_BYTES", "4096");
  luutest::LocalHttpServer server;
  std::string list = StandardList(server.base());
  // Exactly 4096 bytes: the cap itself is still allowed. Together with the test above this fixes
  // the limit to the byte.
  server.AnswerAll(200, list + std::string(4096 - list.size(), ' '));
  server.Start();
  VOKUnicodeString url;
  std::string printed;
  EXPECT_EQ(Discover(server.base(), url, printed), 0);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(std::string(url.ConvertToChar()), server.base() + "/lumen/" + kSuffix);
}

TEST_F(Discovery, ServerThatNeverAnswersEndsInTheTimeLimit) {
  // Short limits keep the test quick. They are set by a static call and not for one request, so
  // they are put back straight after the discovery, before the checks.
  VOKStandalone::SetHttpTimeouts(200, 300);
  luutest::RawSocketServer server("", true);
  VOKUnicodeString url;
  std::string printed;
  EXPECT_EQ(Discover(server.base(), url, printed), LUIndexingResult::kRequestNotSent);
  VOKStandalone::ResetHttpTimeouts();
  EXPECT_EQ(printed, "ERROR: impossible to send the request\n");
  EXPECT_EQ(std::string(url.ConvertToChar()), "KEPT");
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(Discovery, RefusedConnectionCannotBeSent) {
  VOKUnicodeString url;
  std::string printed;
  // A refused connection gives the same code and message as a server that breaks off in its
  // headers. Callers cannot tell the two apart by the code.
  EXPECT_EQ(Discover("http://127.0.0.1:" + std::to_string(luutest::RefusedPort()), url, printed),
            LUIndexingResult::kRequestNotSent);
  EXPECT_EQ(printed, "ERROR: impossible to send the request\n");
  EXPECT_EQ(std::string(url.ConvertToChar()), "KEPT");
}

TEST_F(Discovery, AddressThatIsNoHttpAddressCannotBeOpened) {
  // A text without a scheme and two schemes other than HTTP. They fail at the opening step, so the
  // code differs from that of an HTTP address nobody answers.
  for (const char* base : {"not an address", "file:///etc", "ftp://127.0.0.1"}) {
    VOKUnicodeString url;
    std::string printed;
    EXPECT_EQ(Discover(base, url, printed), LUIndexingResult::kRequestNotOpened) << base;
    EXPECT_EQ(printed, "ERROR: impossible to open request for app server\n");
    EXPECT_EQ(std::string(url.ConvertToChar()), "KEPT");
  }
}

TEST_F(Discovery, NoSearchApplicationIsReportedAfterTheRequest) {
  luutest::LocalHttpServer server;
  server.AnswerAll(200, StandardList(server.base()));
  server.Start();
  VOKUnicodeString url;
  std::string printed;
  // Without an application context the list is still fetched, as the single request counted below
  // shows. Only then is the missing application reported, and the address stays as it was.
  EXPECT_EQ(Discover(server.base(), url, printed, 0), LUIndexingResult::kNoApplicationForDiscovery);
  EXPECT_EQ(printed, "ERROR: unknown app ID (0)!\n");
  EXPECT_EQ(std::string(url.ConvertToChar()), "KEPT");
  EXPECT_EQ(server.paths().size(), 1u);
}

TEST_F(Discovery, CatalogueApplicationLooksUpTheCatalogue) {
  luutest::LocalHttpServer server;
  server.AnswerAll(200, StandardList(server.base()));
  server.Start();
  VOKUnicodeString url;
  std::string printed;
  // Context 1 looks for Merkat in the same list, so the address follows from the application
  // context and not from the server's answer.
  EXPECT_EQ(Discover(server.base(), url, printed, 1), 0);
  EXPECT_EQ(std::string(url.ConvertToChar()), server.base() + "/merkat/" + kSuffix);
}

// ---- failures no real server can cause: a substituted client ----

class MockBackend : public standalone_host::HttpClientBackend {
 public:
  MOCK_METHOD(HRESULT, OpenRequest, (const char*, const char*, unsigned long, const char**), (override));
  MOCK_METHOD(HRESULT, SendRequest, (const char*, unsigned long long), (override));
  MOCK_METHOD(HRESULT, CloseRequest, (), (override));
  MOCK_METHOD(HRESULT, GetResponseHeaders,
              (char**, unsigned long long*, unsigned long long*, unsigned long, const char*), (override));
  MOCK_METHOD(HRESULT, Download, (unsigned long long*, char**), (override));
  // AnswerLikeAServer gives this method no default. A test with a chunked answer has to set it, or
  // gmock returns 0 and writes none of the outputs.
  MOCK_METHOD(HRESULT, DownloadEx, (int, unsigned long long*, char**, int*), (override));
};

// Uses malloc because the caller of the client releases the buffers it is handed. The extra byte
// carries the terminating zero, which the reported lengths leave out.
char* Copy(const std::string& text) {
  char* buffer = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return buffer;
}

// A client that answers like a server with `rawHeaders` and `body`.
void AnswerLikeAServer(MockBackend& m, const std::string& rawHeaders, const std::string& body) {
  // These are defaults only. gmock prefers the newest matching ON_CALL, so a test can replace one
  // step afterwards, and an EXPECT_CALL without its own action still falls back on them.
  ON_CALL(m, OpenRequest(_, _, _, _)).WillByDefault(Return(S_OK));
  ON_CALL(m, SendRequest(_, _)).WillByDefault(Return(S_OK));
  ON_CALL(m, CloseRequest()).WillByDefault(Return(S_OK));
  ON_CALL(m, GetResponseHeaders(_, _, _, _, _))
      .WillByDefault(Invoke([rawHeaders](char** buffer, unsigned long long* length, unsigned long long*,
                                         unsigned long query, const char*) {
        // Query 19 asks for the status and gets "200". Other queries, here 22, get the raw
        // headers. The lambda holds its own copy of the headers because it runs long after this
        // function has returned.
        std::string text = query == 19 ? "200" : rawHeaders;
        *buffer = Copy(text);
        *length = text.size();
        return S_OK;
      }));
  ON_CALL(m, Download(_, _)).WillByDefault(Invoke([body](unsigned long long* size, char** buffer) {
    *buffer = Copy(body);
    *size = body.size();
    return S_OK;
  }));
}

// One failing step with the code and the message it should give. The steps are numbered in the
// order of the calls, closing before the headers are read, as TheClientIsUsedWithTheAgreedValues
// checks.
struct Seam {
  const char* name;
  int failingStep;  // 0 open, 1 send, 2 close, 3 status, 4 raw headers, 5 download
  int code;
  const char* printed;
};

void PrintTo(const Seam& s, std::ostream* os) { *os << s.name; }

class DiscoverySeam : public luutest::HostTest, public ::testing::WithParamInterface<Seam> {
 protected:
  void TearDown() override {
    // The factory is shared by the whole program, so it is taken out here, or later tests would
    // get the mock instead of the real client.
    luutest::SetHttpClientFactory(nullptr);
    luutest::HostTest::TearDown();
  }
};

TEST_P(DiscoverySeam, AFailingStepPrintsItsMessageAndKeepsTheAddress) {
  const Seam& s = GetParam();
  int step = s.failingStep;
  luutest::SetHttpClientFactory([step]() -> standalone_host::HttpClientBackend* {
    // A plain mock would print a warning for each call that has no EXPECT_CALL. gmock writes those
    // to standard output, which this test captures and compares.
    auto* m = new NiceMock<MockBackend>();
    // The body holds both the name and an address, so with no failing step the search would
    // replace "KEPT". The headers do not announce chunks, so the body is read through Download,
    // the call that step 5 makes fail.
    AnswerLikeAServer(*m, "HTTP/1.1 200 OK\r\n\r\n", "{\"name\":\"Lumen\",\"url\":\"A\"}");
    if (step == 0) ON_CALL(*m, OpenRequest(_, _, _, _)).WillByDefault(Return(E_FAIL));
    if (step == 1) ON_CALL(*m, SendRequest(_, _)).WillByDefault(Return(E_FAIL));
    if (step == 2) ON_CALL(*m, CloseRequest()).WillByDefault(Return(E_FAIL));
    if (step == 3 || step == 4)
      // A failing query that still hands a buffer over: the caller releases it all the same.
      ON_CALL(*m, GetResponseHeaders(_, _, _, step == 3 ? 19ul : 22ul, _))
          .WillByDefault(
              Invoke([](char** buffer, unsigned long long*, unsigned long long*, unsigned long, const char*) {
                *buffer = Copy("partial");
                return E_FAIL;
              }));
    if (step == 5) ON_CALL(*m, Download(_, _)).WillByDefault(Return(E_FAIL));
    return m;
  });
  VOKStandalone::SetStartupArgument("Url", "http://platform.example");
  LUIndexing indexing;
  indexing.setAppContext("LumenSearchCmd");
  VOKUnicodeString url("KEPT");
  luutest::StdoutCapture out;
  int code = LUIndexingInspector::GetAppServerURL(indexing, url);
  EXPECT_EQ(out.Take(), s.printed);
  EXPECT_EQ(code, s.code);
  EXPECT_EQ(std::string(url.ConvertToChar()), "KEPT");
}

// Each step has its own code and message, the two header queries included, so a failure can be
// traced to its step from the output alone.
INSTANTIATE_TEST_SUITE_P(
    Steps, DiscoverySeam,
    ::testing::Values(
        Seam{"Open", 0, LUIndexingResult::kRequestNotOpened, "ERROR: impossible to open request for app server\n"},
        Seam{"Send", 1, LUIndexingResult::kRequestNotSent, "ERROR: impossible to send the request\n"},
        Seam{"Close", 2, LUIndexingResult::kRequestNotClosed, "ERROR: impossible to close the request\n"},
        Seam{"StatusHeader", 3, LUIndexingResult::kStatusHeaderUnavailable,
             "ERROR: impossible to get the headers (I)\n"},
        Seam{"RawHeaders", 4, LUIndexingResult::kRawHeadersUnavailable,
             "ERROR: impossible to get the response headers (II)\n"},
        Seam{"Download", 5, LUIndexingResult::kBodyUnavailable, "ERROR: impossible to download chunks\n"}),
    [](const ::testing::TestParamInfo<Seam>& info) { return info.param.name; });

class DiscoveryCalls : public luutest::HostTest {
 protected:
  void TearDown() override {
    luutest::SetHttpClientFactory(nullptr);
    luutest::HostTest::TearDown();
  }
};

TEST_F(DiscoveryCalls, TheClientIsUsedWithTheAgreedValues) {
  luutest::SetHttpClientFactory([]() -> standalone_host::HttpClientBackend* {
    auto* m = new NiceMock<MockBackend>();
    // The chunked header is what sends the client to DownloadEx. The default body for Download
    // stays empty because that call must not happen.
    AnswerLikeAServer(*m, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "");
    ::testing::InSequence order;
    // While the InSequence object lives, the expectations have to be met in the order written:
    // open, send, close, status, raw headers, then the pieces. Each without a count is for exactly
    // one call.
    EXPECT_CALL(*m, OpenRequest(StrEq("GET"), StrEq("http://platform.example" + kServices), 0x00400000ul, nullptr));
    EXPECT_CALL(*m, SendRequest(nullptr, 0ull));
    EXPECT_CALL(*m, CloseRequest());
    EXPECT_CALL(*m, GetResponseHeaders(_, _, _, 19ul, nullptr));
    EXPECT_CALL(*m, GetResponseHeaders(_, _, _, 22ul, nullptr));
    // Two pieces cutting a character, a failing call ends the body without an error.
    EXPECT_CALL(*m, DownloadEx(4096, _, _, _))
        .WillOnce(Invoke([](int, unsigned long long* size, char** buffer, int* finished) {
          *buffer = Copy("{\"name\":\"Lumen\",\"url\":\"A\xE6\x97");
          *size = std::strlen(*buffer);
          *finished = 0;
          // This piece ends after E6 97, two of the three bytes of a character. The pieces have to
          // be joined as bytes before they are converted to text, or the character is lost.
          return S_OK;
        }))
        .WillOnce(Invoke([](int, unsigned long long* size, char** buffer, int* finished) {
          *buffer = Copy("\xA5\"}");
          *size = 3;
          *finished = 0;
          // The three bytes are A5, the closing quote and the brace. `finished` is still 0, so the
          // client has to ask again and meets the failing call.
          return S_OK;
        }))
        .WillOnce(Return(E_FAIL));
    EXPECT_CALL(*m, Download(_, _)).Times(0);
    return m;
  });
  VOKStandalone::SetStartupArgument("Url", "http://platform.example");
  LUIndexing indexing;
  indexing.setAppContext("LumenSearchCmd");
  VOKUnicodeString url;
  // The result is 0 although the last download call failed: what had arrived before it is searched
  // as usual.
  EXPECT_EQ(LUIndexingInspector::GetAppServerURL(indexing, url), 0);
  EXPECT_EQ(std::string(url.ConvertToChar()), "A\xE6\x97\xA5" + kSuffix);
}

// ---- the textual search (no environment variable set in this program) ----

struct Search {
  // One list and one name, with the expected code and address. An empty `url` means the variable
  // should be emptied.
  const char* name;
  const char* services;
  const char* appName;
  int code;
  const char* url;
};

void PrintTo(const Search& s, std::ostream* os) { *os << s.name; }

class ExtractURL : public luutest::HostTest, public ::testing::WithParamInterface<Search> {};

// The search goes through plain text: the quoted name, then the first "url" key after it, then
// what stands between the next two quotes. For "Lumen""url"="A" that gives A, whatever separates
// them.
TEST_P(ExtractURL, FindsTheFirstUrlKeyAfterTheQuotedName) {
  const Search& s = GetParam();
  LUIndexing indexing;
  VOKUnicodeString services;
  services.BuildFromUTF8(s.services, std::strlen(s.services));
  // The id stays "lumen" in all cases. A list with only "lumen" in quotes gives kServiceAbsent for
  // the name "Lumen", so it is the name that is matched. "stale" shows that a failed search
  // empties the address.
  VOKUnicodeString appId("lumen"), appName(s.appName), url("stale");
  luutest::StdoutCapture out;
  EXPECT_EQ(LUIndexingInspector::ExtractURL(indexing, services, appId, appName, url), s.code);
  // Nothing is printed even when the code is not 0. The caller learns of a failed search from the
  // code alone.
  EXPECT_EQ(out.Take(), "");
  EXPECT_EQ(std::string(url.ConvertToChar()), s.url);
}

// A macro because the table needs string literals, which the compiler joins when they stand side
// by side. A std::string such as kSuffix cannot be used that way.
#define SUFFIX "?embeddedProfileId=ZELOSR2&_context=orb"
// The rows also fix the less obvious results. JSON structure is ignored, so Lumen without a key
// takes Merkat's "M". An empty value returns 0 and gets no page query, and an address that already
// holds the query does not get it twice. Escaped slashes stay escaped. The row with accented text
// fails if byte and character positions are mixed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractURL,
    ::testing::Values(
        Search{"NameKeyAndValue", "{\"name\":\"Lumen\",\"url\":\"https://a.example/l\"}", "Lumen", 0,
               "https://a.example/l" SUFFIX},
        Search{"SpacesBeforeTheValue", "\"Lumen\" , \"url\":    \"A\"", "Lumen", 0, "A" SUFFIX},
        Search{"AnySeparator", "\"Lumen\"\"url\"=\"A\"", "Lumen", 0, "A" SUFFIX},
        Search{"FirstOccurrenceOfTheName", "\"Lumen\",\"url\":\"A\",\"Lumen\",\"url\":\"B\"", "Lumen", 0, "A" SUFFIX},
        Search{"FirstKeyAfterTheNameWhateverTheStructure",
               "[{\"name\":\"Lumen\",\"id\":1},{\"name\":\"Merkat\",\"url\":\"M\"}]", "Lumen", 0, "M" SUFFIX},
        Search{"KeyBeforeTheNameIsNotTaken", "{\"url\":\"X\",\"name\":\"Lumen\"}", "Lumen",
               LUIndexingResult::kServiceURLAbsent, ""},
        Search{"NameWithoutKey", "{\"name\":\"Lumen\"}", "Lumen", LUIndexingResult::kServiceURLAbsent, ""},
        Search{"UnquotedName", "{Lumen: url \"A\"}", "Lumen", LUIndexingResult::kServiceAbsent, ""},
        Search{"NameInsideALongerQuotedWord", "{\"LumenX\",\"url\":\"A\",\"MyLumen\"}", "Lumen",
               LUIndexingResult::kServiceAbsent, ""},
        Search{"NamesAreCaseSensitive", "{\"lumen\",\"url\":\"A\"}", "Lumen", LUIndexingResult::kServiceAbsent, ""},
        Search{"EmptyList", "", "Lumen", LUIndexingResult::kServiceAbsent, ""},
        Search{"NoOpeningQuote", "\"Lumen\",\"url\": 12", "Lumen", LUIndexingResult::kServiceURLUnquoted, ""},
        Search{"NoClosingQuote", "\"Lumen\",\"url\":\"https://a.example", "Lumen",
               LUIndexingResult::kServiceURLUnquoted, ""},
        Search{"EmptyValueGetsNoSuffix", "\"Lumen\",\"url\":\"\"", "Lumen", 0, ""},
        Search{"SuffixOnlyOnce", "\"Lumen\",\"url\":\"A" SUFFIX "&x=1\"", "Lumen", 0, "A" SUFFIX "&x=1"},
        Search{"EscapesAreNotUndone", "\"Lumen\",\"url\":\"https:\\/\\/a.example\\/l\"", "Lumen", 0,
               "https:\\/\\/a.example\\/l" SUFFIX},
        Search{"CharacterPositionsAfterMultiByteText",
               "{\"note\":\"\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\",\"name\":\"Lumen\",\"url\":\"\xE6\x9C\xAC/a\"}", "Lumen",
               0, "\xE6\x9C\xAC/a" SUFFIX},
        Search{"OtherNames", "\"Merkat\",\"url\":\"M\",\"Quarry\",\"url\":\"Q\"", "Quarry", 0, "Q" SUFFIX}),
    [](const ::testing::TestParamInfo<Search>& info) { return info.param.name; });

}  // namespace
