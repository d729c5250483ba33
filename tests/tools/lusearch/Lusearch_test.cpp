// lusearch: login from start-up arguments, the codecs on standard input, usage
// errors and help; the ticket never appears in any output.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

// Runs the lusearch program as a child process and checks its exit status, standard output and
// standard error against exact texts. Each test goes through Lusearch, which hands over arguments,
// standard input and extra environment variables, and the tests that pass the ticket finish with
// ExpectNoTicket. The statuses are kept apart: 0 for success, 1 for well-formed arguments or input
// that cannot be worked on, 2 for bad usage. Input and output travel as std::string, so the codec
// tests can send NUL and other binary bytes.
const std::string kTicket = "ST-4711-k9Zq-SECRET";

luutest::ProgramResult Lusearch(const std::vector<std::string>& arguments, const std::string& input = "",
                                const std::map<std::string, std::string>& set = {}) {
  return luutest::RunProgram(LUSEARCH_PATH, arguments, set, luutest::SystemVariables(), input);
}

// Besides the whole ticket, its middle part is searched for, so a ticket that was shortened or
// masked only at its ends still fails the test.
void ExpectNoTicket(const luutest::ProgramResult& r) {
  EXPECT_EQ(r.out.find(kTicket), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find(kTicket), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("k9Zq"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("k9Zq"), std::string::npos) << r.err;
}

// Two upper-case digits for each byte, so 0x0A gives "0A". The loop variable is unsigned because a
// negative char would reach %02X as a large int and print more than two digits. The buffer holds
// two digits and the terminator.
std::string Hex(const std::string& bytes) {
  std::string out;
  char digits[3];
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", c);
    out += digits;
  }
  return out;
}

std::string AllBytes() {
  std::string bytes;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

const std::string kExpectedLogin =
    "login page: https://p.example/qxeLogin.jsp?disableAutoLogin=true&Platform=https://p.example/&tenant=T"
    "&preferred=true\n"
    "platform: https://p.example/\n"
    "tenant: T\n"
    "workbench: DefaultWorkBench\n"
    "ticket: present\n";

class LusearchTest : public luutest::HostTest {};

TEST_F(LusearchTest, LoginFromWordsPrintsTheInformationAndOnlyThePresenceOfTheTicket) {
  luutest::ProgramResult r = Lusearch({"login", "--", "Url=https://p.example/", "tenant=T", "Cas=" + kTicket});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, kExpectedLogin);
  EXPECT_EQ(r.err, "");
  ExpectNoTicket(r);

  // "u" has no final slash, so one is put before the page name. Without a tenant, the Platform,
  // tenant and preferred parameters are absent from the address, and the tenant line stays empty.
  luutest::ProgramResult noTicket = Lusearch({"login", "--", "Url=u", "workbench=W", "AppName=A"});
  EXPECT_EQ(noTicket.exitStatus, 0);
  EXPECT_EQ(noTicket.out,
            "login page: u/qxeLogin.jsp?disableAutoLogin=true\nplatform: u\ntenant: \nworkbench: W\nticket: absent\n");
}

TEST_F(LusearchTest, LoginFromAnArgumentsFile) {
  std::string path = _temp / "login.args";
  // The "#" line must be skipped as a comment. The other lines carry the same arguments as the
  // words of the test above, so the same report is expected.
  luutest::WriteFile(path, "# test user\nUrl=https://p.example/\ntenant=T\nCas=" + kTicket + "\n");
  luutest::ProgramResult r = Lusearch({"login", "--args-file", path});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, kExpectedLogin);
  ExpectNoTicket(r);

  // Words after the file override it.
  luutest::ProgramResult both = Lusearch({"login", "--args-file", path, "--", "tenant=OnPremise"});
  EXPECT_EQ(both.exitStatus, 0);
  // Only the first line is compared. With the tenant OnPremise, the address has no Platform
  // parameter, unlike the one for tenant T.
  EXPECT_EQ(both.out.substr(0, both.out.find('\n')),
            "login page: https://p.example/qxeLogin.jsp?disableAutoLogin=true&tenant=OnPremise&preferred=true");
}

TEST_F(LusearchTest, LoginWithoutUrlFails) {
  // The words are well formed, so this is a failure with status 1 and not a usage error with
  // status 2.
  luutest::ProgramResult r = Lusearch({"login", "--", "tenant=T", "Cas=" + kTicket});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "lusearch: no \"Url\" start-up argument: the login page cannot be composed\n");
  ExpectNoTicket(r);
  EXPECT_EQ(Lusearch({"login"}).exitStatus, 1);
}

TEST_F(LusearchTest, BadUsageExitsWithTwoAndOneLineWithoutTheTicket) {
  // In both files the first line is valid and the second, which holds the ticket, is not. The
  // error is therefore raised on the very line whose text must not be quoted.
  std::string malformed = _temp / "malformed.args";
  luutest::WriteFile(malformed, "Url=https://p.example/\nCas " + kTicket + "\n");
  std::string noName = _temp / "noname.args";
  luutest::WriteFile(noName, "Url=https://p.example/\n=" + kTicket + "\n");
  const std::vector<std::vector<std::string>> cases = {
      {"login", "--", "Url=u", kTicket},        // a word without "="
      {"login", "--", "Url=u", "=" + kTicket},  // a word without a name
      {"login", "--args-file", malformed},
      {"login", "--args-file", noName},
      {"login", "--args-file", _temp / "missing.args"},
      {"login", "--args-file", _temp.path()},  // a directory
      {"login", "--no-such-option"},
      {},
      {"no-such-command"},
      {"hex"},
      {"hex", "reverse"},
      {"url", "reverse"},
      {"hex", "encode", "Cas=" + kTicket},  // a misplaced word is refused without its value
      {"login", "--bogus=Cas=" + kTicket},
  };
  for (const std::vector<std::string>& arguments : cases) {
    std::string shown;
    for (const std::string& a : arguments) shown += a + " ";
    luutest::ProgramResult r = Lusearch(arguments);
    EXPECT_EQ(r.exitStatus, 2) << shown << "\n" << r.err;
    EXPECT_EQ(r.out, "") << shown;
    // rfind with position 0 looks at the start of the text only, so this is a prefix test. It also
    // rules out an empty text, which the next check would accept because size() - 1 then wraps to
    // npos.
    EXPECT_EQ(r.err.rfind("lusearch: ", 0), 0u) << shown << "\n" << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    ExpectNoTicket(r);
  }
}

TEST_F(LusearchTest, ARefusedWordIsNamedWithoutItsValue) {
  luutest::ProgramResult r = Lusearch({"hex", "encode", "Cas=" + kTicket});
  EXPECT_EQ(r.exitStatus, 2);
  // The name before "=" is kept and the value is replaced by dots, so the user can still find the
  // wrong word.
  EXPECT_NE(r.err.find("Cas=..."), std::string::npos) << r.err;
  ExpectNoTicket(r);
}

TEST_F(LusearchTest, TheTicketAppearsInNoOutputWhileTracing) {
  std::string path = _temp / "login.args";
  luutest::WriteFile(path, "Url=https://p.example/\ntenant=T\nCas=" + kTicket + "\n");
  // Two logins that succeed and one that fails for want of a Url. The first element names its type
  // because the list's element type is deduced from it; bare braces give none.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"login", "--", "Url=https://p.example/", "tenant=T", "Cas=" + kTicket},
        {"login", "--args-file", path},
        {"login", "--", "tenant=T", "Cas=" + kTicket}}) {
    luutest::ProgramResult r = Lusearch(arguments, "", {{"LU_Verbose", ""}});
    // Status 2 would mean that the arguments were refused, and then the login itself would not
    // have been traced.
    EXPECT_NE(r.exitStatus, 2);
    ExpectNoTicket(r);
  }
}

TEST_F(LusearchTest, HexEncodeAndDecodeOnStandardInputByteForByte) {
  std::string all = AllBytes();
  luutest::ProgramResult encoded = Lusearch({"hex", "encode"}, all);
  EXPECT_EQ(encoded.exitStatus, 0);
  // The comparison is exact, so a line end added after the 512 digits would fail.
  EXPECT_EQ(encoded.out, Hex(all));
  EXPECT_EQ(encoded.err, "");

  luutest::ProgramResult decoded = Lusearch({"hex", "decode"}, Hex(all));
  EXPECT_EQ(decoded.exitStatus, 0);
  EXPECT_EQ(decoded.out, all);

  // Lower case, and the line end that echo adds.
  std::string lower = Hex(all);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(Lusearch({"hex", "decode"}, lower + "\n").out, all);

  EXPECT_EQ(Lusearch({"hex", "encode"}, "").out, "");
  luutest::ProgramResult empty = Lusearch({"hex", "decode"}, "");
  EXPECT_EQ(empty.exitStatus, 0);
  EXPECT_EQ(empty.out, "");
}

// The library's diagnostic goes to standard error: the data stream holds nothing but data.
TEST_F(LusearchTest, HexDecodeOfAnOddLengthFailsWithNothingOnTheDataStream) {
  // "41" alone would decode to "A", but the odd third digit makes the whole input fail and no
  // partial result is written.
  luutest::ProgramResult r = Lusearch({"hex", "decode"}, "414");
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Error: number of char should be even!\n"
            "lusearch: standard input is not hexadecimal text of even length\n");
}

TEST_F(LusearchTest, UrlEncodeAndDecodeOnStandardInputByteForByte) {
  luutest::ProgramResult encoded = Lusearch({"url", "encode"}, "a b&c=d\n100%");
  EXPECT_EQ(encoded.exitStatus, 0);
  EXPECT_EQ(encoded.out, "a%20b%26c%3Dd\n100%25");
  // Decoding is a single pass: "%2520" becomes "%20" and not a space. "%2a" and a lone "%" are
  // passed through unchanged and are no error.
  luutest::ProgramResult decoded = Lusearch({"url", "decode"}, "a%20b%26c%3Dd %2520 %2a %");
  EXPECT_EQ(decoded.exitStatus, 0);
  EXPECT_EQ(decoded.out, "a b&c=d %20 %2a %");

  std::string all = AllBytes();
  luutest::ProgramResult allEncoded = Lusearch({"url", "encode"}, all);
  EXPECT_EQ(allEncoded.exitStatus, 0);
  // An escape turns one character into three and so adds two: 256 + 2 * 30 = 316 bytes.
  EXPECT_EQ(allEncoded.out.size(), all.size() + 2 * 30);  // thirty characters have an escape
  EXPECT_EQ(Lusearch({"url", "decode"}, allEncoded.out).out, all);
}

TEST_F(LusearchTest, HelpOnEverySubcommandExitsWithZero) {
  const std::vector<std::vector<std::string>> cases = {
      {"--help"},
      {"login", "--help"},
      {"hex", "--help"},
      {"hex", "encode", "--help"},
      {"hex", "decode", "--help"},
      {"url", "--help"},
      {"url", "encode", "--help"},
      {"url", "decode", "--help"},
      {"--version"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    luutest::ProgramResult r = Lusearch(arguments);
    // The first and last words are enough to tell the cases apart in a failure message.
    EXPECT_EQ(r.exitStatus, 0) << arguments[0] << " " << arguments.back() << "\n" << r.err;
    EXPECT_FALSE(r.out.empty()) << arguments[0] << " " << arguments.back();
  }
  EXPECT_NE(Lusearch({"login", "--help"}).out.find("--args-file"), std::string::npos);
}

}  // namespace
