// lusearch url: the page address as a search command resolves it, and the escapes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LocalServers.h"
#include "TestSupport.h"

namespace {

// Runs lusearch url, and login once, as child processes and compares the printed page address, the
// messages and the exit status. A local HTTP server gives the same service list to every request,
// so a test that passes the server's address as Url sees that address come back with a service
// path and a suffix. Other tests leave Url out to reach the fixed pages, the failure codes or the
// usage errors. The last test looks through both output streams for a ticket it passed in.
const std::string kSuffix = "?embeddedProfileId=ZELOSR2&_context=orb";
const std::string kSimulator = std::string("http://") + LUU_INTERNAL_SEARCH_HOST + "/simulators/lumen2.php";
const std::string kHyper = std::string("http://") + LUU_INTERNAL_SEARCH_HOST + "/hyperselection/semgraph.php";
const std::string kTicket = "ST-98765-a-ticket-nobody-may-read";

const std::vector<std::string>& kVariables = luutest::SystemVariables();

std::string List(const std::string& base) {
  return "{\"services\":[{\"id\":\"merkat\",\"name\":\"Merkat\",\"url\":\"" + base +
         "/merkat/\"},{\"id\":\"lumen\",\"name\":\"Lumen\",\"url\":\"" + base + "/lumen/\"}]}";
}

luutest::ProgramResult Lusearch(const std::vector<std::string>& arguments,
                                const std::map<std::string, std::string>& env = {}, const std::string& input = "") {
  return luutest::RunProgram(LUSEARCH_PATH, arguments, env, kVariables, input);
}

class LusearchUrl : public ::testing::Test {
 protected:
  void SetUp() override {
    // The answer contains the server's own address, so it is built from base() and set before the
    // server starts taking requests.
    _server.AnswerAll(200, List(_server.base()));
    _server.Start();
  }
  luutest::LocalHttpServer _server;
  luutest::TempDir _temp;
};

TEST_F(LusearchUrl, ResolvesTheLumenPageThroughDiscovery) {
  // No --app is given, so this also fixes lumen as the default. What follows "--" is passed as
  // key=value settings.
  luutest::ProgramResult r = Lusearch({"url", "--", "Url=" + _server.base()});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, _server.base() + "/lumen/" + kSuffix + "\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(LusearchUrl, ResolvesTheCataloguePageWithConnect) {
  luutest::ProgramResult r =
      Lusearch({"url", "--app", "merkat", "--behaviour", "butler", "--", "Url=" + _server.base()});
  EXPECT_EQ(r.exitStatus, 0);
  // The "butler" behaviour is what adds "&connect" after the common suffix.
  EXPECT_EQ(r.out, _server.base() + "/merkat/" + kSuffix + "&connect\n");
}

TEST_F(LusearchUrl, ReportsAFailureCodeAfterPrintingTheAddress) {
  // Without a Url the login fails, yet the address from the environment is still printed. Callers
  // must look at the exit status and not only at the output.
  luutest::ProgramResult r = Lusearch({"url", "--app", "merkat"}, {{"LU_MerkatServer", "https://s.example/c"}});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "ERROR: impossible to get a connection on the server\nhttps://s.example/c\n");
  EXPECT_EQ(r.err, "lusearch: the page address could not be resolved (code 10000)\n");
}

TEST_F(LusearchUrl, StagesTheConnectedProviders) {
  luutest::ProgramResult test = Lusearch({"url", "--provider", "TST"});
  EXPECT_EQ(test.exitStatus, 0);
  // A single TST provider leads straight to the simulator page, with no Url and no login.
  EXPECT_EQ(test.out, kSimulator + "\n");
  // Two providers: none is "the" provider, so the login is attempted (and fails here).
  luutest::ProgramResult two = Lusearch({"url", "--provider", "TST", "--provider", "OTHER"});
  EXPECT_EQ(two.exitStatus, 1);
  EXPECT_EQ(two.err, "lusearch: the page address could not be resolved (code 10004)\n");
  // A search backwards that may only match at position 0 is a test for a prefix; the address that
  // follows is left open.
  EXPECT_EQ(two.out.rfind("ERROR: impossible to get a connection on the server\n", 0), 0u) << two.out;
}

TEST_F(LusearchUrl, HyperSelectionBehaviour) {
  // The behaviour outweighs the application: the hyper page is printed although merkat was asked
  // for.
  luutest::ProgramResult r = Lusearch({"url", "--behaviour", "hyper", "--app", "merkat"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, kHyper + "\n");
}

TEST_F(LusearchUrl, BadUsageExitsWithTwo) {
  // In order: an unknown application, an unknown behaviour, page options combined with encode and
  // with decode, a setting without "=", and an arguments file that cannot be read. They exit with
  // 2, apart from the 1 used when an address cannot be resolved.
  const std::vector<std::vector<std::string>> cases = {
      {"url", "--app", "quarry"},           {"url", "--behaviour", "fast"},
      {"url", "--app", "merkat", "encode"}, {"url", "--provider", "TST", "decode"},
      {"url", "--", "no-equal-sign"},       {"url", "--args-file", "/nonexistent/args"}};
  for (const auto& arguments : cases) {
    luutest::ProgramResult r = Lusearch(arguments);
    EXPECT_EQ(r.exitStatus, 2) << arguments.back();
    EXPECT_EQ(r.err.rfind("lusearch: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(LusearchUrl, EncodeAndDecodeStillWork) {
  // Holds a space, reserved characters and a letter of two UTF-8 bytes, so the round trip has to
  // work on bytes.
  const std::string text = "a b&c=d/\xC3\xA9?";
  luutest::ProgramResult encoded = Lusearch({"url", "encode"}, {}, text);
  ASSERT_EQ(encoded.exitStatus, 0) << encoded.err;
  // Without this check, two commands that merely copied their input would pass the round trip.
  EXPECT_NE(encoded.out, text);
  luutest::ProgramResult decoded = Lusearch({"url", "decode"}, {}, encoded.out);
  ASSERT_EQ(decoded.exitStatus, 0);
  EXPECT_EQ(decoded.out, text);
}

// A full resolution with tracing on and a known ticket: no output holds the ticket.
TEST_F(LusearchUrl, TheTicketIsNeverShown) {
  std::string args = _temp / "args";
  luutest::WriteFile(args, "Url=" + _server.base() + "\ntenant=T1\nCas=" + kTicket + "\n");
  std::string refusedArgs = _temp / "refused";
  // Nothing listens at this port, so the run takes the failing path, whose messages must leave the
  // ticket out as well.
  luutest::WriteFile(refusedArgs,
                     "Url=http://127.0.0.1:" + std::to_string(luutest::RefusedPort()) + "\nCas=" + kTicket + "\n");
  struct Case {
    std::vector<std::string> arguments;
    int exitStatus;
  };
  const std::vector<Case> runs = {{{"url", "--args-file", args}, 0},
                                  {{"url", "--app", "merkat", "--args-file", args}, 0},
                                  {{"url", "--args-file", refusedArgs}, 1},
                                  {{"login", "--args-file", args}, 0}};
  for (const Case& run : runs) {
    luutest::ProgramResult r = luutest::RunProgram(LUSEARCH_PATH, run.arguments, {{"LU_Verbose", ""}}, kVariables);
    EXPECT_EQ(r.exitStatus, run.exitStatus) << r.err;
    EXPECT_EQ(r.out.find(kTicket), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(kTicket), std::string::npos) << r.err;
    // Looks for the beginning alone, which also catches a ticket that was cut short.
    EXPECT_EQ(r.out.find("ST-98765"), std::string::npos);
    if (run.arguments[0] == "url") {
      // This trace line shows that tracing was on and the ticket had been received; otherwise its
      // absence from the output would prove nothing.
      EXPECT_NE(r.out.find("]  Ticket: present\n"), std::string::npos) << r.out;
    }
  }
}

}  // namespace
