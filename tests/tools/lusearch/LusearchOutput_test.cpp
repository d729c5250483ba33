// lusearch as scripts use it: output that cannot be written is a failure, the
// data and JSON streams hold nothing but data and JSON, JSON is valid whatever
// the bytes, the ticket is never shown and every error is one line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "LocalServers.h"
#include "TestSupport.h"
#include "ZipFixtures.h"

namespace {

const std::string kTicket = "ST-4711-k9Zq-SECRET";
const std::string kCas = "Cas=" + kTicket;
const std::string kFull = "lusearch: cannot write standard output: No space left on device\n";

// Every variable the system reads, unset so that a case's own environment is the only one.
std::vector<std::string> Unset() {
  std::vector<std::string> names = luutest::SystemVariables();
  names.push_back("LUU_TEMPORARY_AREA");
  return names;
}

class LusearchOutput : public ::testing::Test {
 protected:
  void SetUp() override { _area = _temp / "area"; }

  // The program with only the environment a case gives (and private temporary directories).
  luutest::ProgramResult Run(const std::vector<std::string>& arguments, const std::string& input = "",
                             std::map<std::string, std::string> set = {}) {
    set.emplace("LUU_TEMPORARY_AREA", _area);
    set.emplace("TMPDIR", _temp.path());
#ifdef _WIN32
    // Where the system takes its temporary directory from.
    set.emplace("TMP", set["TMPDIR"]);
    set.emplace("TEMP", set["TMPDIR"]);
#endif
    return luutest::RunProgram(LUSEARCH_PATH, arguments, set, Unset(), input);
  }

  // The program started by a shell that points one of its streams elsewhere (`redirect`, such
  // as "> /dev/full").
  luutest::ProgramResult RunRedirected(const std::string& redirect, const std::vector<std::string>& arguments,
                                       const std::string& input = "", std::map<std::string, std::string> set = {}) {
    std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" " + redirect, LUSEARCH_PATH};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    set.emplace("LUU_TEMPORARY_AREA", _area);
    set.emplace("TMPDIR", _temp.path());
    return luutest::RunProgram("/bin/sh", shell, set, Unset(), input);
  }

  std::string MakeArchive() {
    std::string path = _temp / "part.zip";
    EXPECT_TRUE(luutest::MakeZip(path, {{"model.stp", "ISO-10303-21;\nEND-ISO-10303-21;\n"}}));
    return path;
  }

  luutest::TempDir _temp;
  std::string _area;
};

std::string Shown(const std::vector<std::string>& arguments) {
  std::string shown;
  for (const std::string& a : arguments) shown += "[" + a + "] ";
  return shown;
}

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST_F(LusearchOutput, OutputThatCannotBeWrittenIsAFailure) {
  LUU_SKIP_ON_WINDOWS("no device that is always full to point standard output at");
  const std::string large(300000, 'x');  // more than any buffer: a write fails before the end
  struct Case {
    std::vector<std::string> arguments;
    std::string input;
  };
  const std::vector<Case> cases = {
      {{"hex", "decode"}, "414243"},
      {{"hex", "encode"}, "ABC"},
      {{"hex", "encode"}, large},
      {{"url", "encode"}, "a b"},
      {{"url", "decode"}, "a%20b"},
      {{"url", "decode"}, large},
      {{"login", "--", "Url=https://p.example/", kCas}, ""},
      {{"login", "--json", "--", "Url=https://p.example/"}, ""},
      {{"url", "--provider", "TST"}, ""},
      {{"url", "--json", "--provider", "TST"}, ""},
      {{"--version"}, ""},
      {{"login", "--help"}, ""},
  };
  for (const Case& c : cases) {
    luutest::ProgramResult r = RunRedirected("> /dev/full", c.arguments, c.input);
    EXPECT_EQ(r.exitStatus, 1) << Shown(c.arguments) << r.err;
    EXPECT_EQ(r.err, kFull) << Shown(c.arguments);
  }
  // The same commands succeed when their output can be written.
  for (const Case& c : cases) EXPECT_EQ(Run(c.arguments, c.input).exitStatus, 0) << Shown(c.arguments);
}

TEST_F(LusearchOutput, InputThatCannotBeReadIsAFailure) {
  LUU_SKIP_ON_WINDOWS("standard input cannot be a directory");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"hex", "encode"}, {"hex", "decode"}, {"url", "encode"}, {"url", "decode"}}) {
    luutest::ProgramResult r = RunRedirected("< /", arguments);
    EXPECT_EQ(r.exitStatus, 1) << Shown(arguments);
    EXPECT_EQ(r.out, "") << Shown(arguments);
    EXPECT_EQ(r.err, "lusearch: cannot read standard input: Is a directory\n") << Shown(arguments);
  }
}

// With tracing on, the codecs' data stays byte for byte and the trace lines go to standard error.
TEST_F(LusearchOutput, TracingKeepsTheDataStreamClean) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  luutest::ProgramResult encoded = Run({"hex", "encode"}, all, {{"LU_Verbose", ""}});
  ASSERT_EQ(encoded.exitStatus, 0) << encoded.err;
  EXPECT_EQ(encoded.out.size(), 512u);
  luutest::ProgramResult decoded = Run({"hex", "decode"}, encoded.out, {{"LU_Verbose", ""}});
  EXPECT_EQ(decoded.exitStatus, 0);
  EXPECT_EQ(decoded.out, all);
  luutest::ProgramResult odd = Run({"--verbose", "hex", "decode"}, "abc");
  EXPECT_EQ(odd.exitStatus, 1);
  EXPECT_EQ(odd.out, "");
  EXPECT_NE(odd.err.find("Error: number of char should be even!\n"), std::string::npos) << odd.err;
  luutest::ProgramResult url = Run({"url", "encode", "--verbose"}, "a b", {{"LU_Verbose", ""}});
  EXPECT_EQ(url.exitStatus, 0);
  EXPECT_EQ(url.out, "a%20b");
}

// With tracing on, --json prints exactly one JSON document on standard output; the trace lines
// (and the library's error lines) go to standard error.
TEST_F(LusearchOutput, TracingNeverBreaksTheJsonDocument) {
  luutest::LocalHttpServer server;
  server.AnswerAll(200,
                   "{\"services\":[{\"id\":\"lumen\",\"name\":\"Lumen\",\"url\":\"" + server.base() + "/lumen/\"}]}");
  server.Start();
  struct Case {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> set;
    int exitStatus;
    std::string key;
  };
  const std::vector<Case> cases = {
      {{"url", "--json", "--", "Url=" + server.base(), kCas}, {}, 0, "url"},
      {{"url", "--json", "--provider", "TST"}, {}, 0, "url"},
      {{"url", "--json", "--app", "merkat"}, {{"LU_MerkatServer", "https://s.example/c"}}, 1, "code"},
      {{"login", "--json", "--", "Url=" + server.base(), kCas}, {}, 0, "loginPage"},
      {{"import", MakeArchive(), "--json", "--id", "P-1", "--kind", "step"}, {}, 0, "modelFile"},
      {{"demo", "--json"}, {}, 0, "pages"},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> set = c.set;
    set["LU_Verbose"] = "";
    luutest::ProgramResult r = Run(c.arguments, "", set);
    EXPECT_EQ(r.exitStatus, c.exitStatus) << Shown(c.arguments) << r.err;
    nlohmann::json document = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << Shown(c.arguments) << r.out;
    EXPECT_TRUE(document.contains(c.key)) << r.out;
    EXPECT_EQ(r.out.find("[LU_"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(kTicket), std::string::npos);
    EXPECT_EQ(r.err.find(kTicket), std::string::npos);
  }
  // Where the trace lines went.
  luutest::ProgramResult traced = Run({"url", "--json", "--", "Url=" + server.base(), kCas}, "", {{"LU_Verbose", ""}});
  EXPECT_NE(traced.err.find("]  Ticket: present\n"), std::string::npos) << traced.err;
  luutest::ProgramResult failed =
      Run({"url", "--json", "--app", "merkat"}, "", {{"LU_MerkatServer", "https://s.example/c"}});
  EXPECT_EQ(failed.out, "{\"code\":10000,\"url\":\"https://s.example/c\"}\n");
  EXPECT_EQ(failed.err,
            "ERROR: impossible to get a connection on the server\n"
            "lusearch: the page address could not be resolved (code 10000)\n");
}

// Bytes that are not UTF-8, from a file of start-up arguments, a server, the command line or the
// environment: the JSON stays valid, each invalid byte replaced by U+FFFD.
TEST_F(LusearchOutput, JsonIsValidWhateverTheBytes) {
  const std::string bad = "\xFF\xC3(";
  const std::string replaced = "\xEF\xBF\xBD\xEF\xBF\xBD(";
  luutest::LocalHttpServer server;
  server.AnswerAll(
      200, "{\"services\":[{\"id\":\"lumen\",\"name\":\"Lumen\",\"url\":\"" + server.base() + "/l" + bad + "/\"}]}");
  server.Start();
  const std::string argsFile = _temp / "arguments.txt";
  luutest::WriteFile(argsFile, "Url=https://f/" + bad + "\n");
  struct Case {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> set;
    int exitStatus;  // an override that cannot be reached is still printed, then reported
    std::string key;
    std::string expected;
  };
  std::vector<Case> cases = {
      {{"login", "--json", "--args-file", argsFile}, {}, 0, "platform", "https://f/" + replaced},
      {{"url", "--json", "--", "Url=" + server.base()}, {}, 0, "url", server.base() + "/l" + replaced + "/"},
  };
  // A Windows command line and environment are UTF-16 text: they cannot hold such bytes at all.
  if (luutest::OnWindows()) {
    std::cout << "[   NOTE   ] cases of the command line and the environment not run: on Windows they are UTF-16 text, "
                 "which cannot hold bytes that are not UTF-8\n";
  } else {
    cases.push_back({{"login", "--json", "--", "Url=https://h/" + bad}, {}, 0, "platform", "https://h/" + replaced});
    cases.push_back({{"url", "--json"},
                     {{"LU_LumenServer", "https://o.example/" + bad}},
                     1,
                     "url",
                     "https://o.example/" + replaced});
    cases.push_back(
        {{"import", MakeArchive(), "--json", "--id", "P-" + bad, "--kind", "step"}, {}, 0, "id", "P-" + replaced});
  }
  for (const Case& c : cases) {
    luutest::ProgramResult r = Run(c.arguments, "", c.set);
    EXPECT_EQ(r.exitStatus, c.exitStatus) << Shown(c.arguments) << r.err;
    nlohmann::json document = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << Shown(c.arguments) << r.out;
    ASSERT_TRUE(document.contains(c.key)) << r.out;
    EXPECT_EQ(document[c.key].get<std::string>().substr(0, c.expected.size()), c.expected) << r.out;
  }
}

// Every subcommand and option given a value that starts with "Cas=", in every form: no output
// holds the value.
TEST_F(LusearchOutput, TheTicketIsShownInNoFormOfAnyOption) {
  const std::string archive = MakeArchive();
  const std::string junk = _temp / "junk.step";
  luutest::WriteFile(junk, "ISO-10303-21; but nothing else\n");
  const std::string inDirectory = _temp / kCas;
  const std::string refused = "Url=http://127.0.0.1:" + std::to_string(luutest::RefusedPort());
  struct Case {
    std::vector<std::string> arguments;
    int exitStatus;
    bool libraryLines = false;  // with --json the library's error lines come first on standard error
  };
  std::vector<Case> cases = {
      {{kCas}, 2},
      {{"--verbose=" + kCas, "login"}, 1},
      {{"--version=" + kCas}, 2},
      {{"login", "--args-file", kCas}, 2},
      {{"login", "--args-file=" + kCas}, 2},
      {{"login", "--args-file", inDirectory}, 2},
      {{"login", "--json=" + kCas}, 2},
      {{"login", "--help=" + kCas}, 0},
      {{"login", "--bogus=" + kCas}, 2},
      {{"login", kCas}, 1},
      {{"login", "--", "Url=https://p.example/", kCas}, 0},
      {{"url", "--app", kCas}, 2},
      {{"url", "--app=" + kCas}, 2},
      {{"url", "--behaviour", kCas}, 2},
      {{"url", "--behaviour=" + kCas}, 2},
      {{"url", "--provider=" + kCas}, 1},
      {{"url", "--provider", kCas, "--json"}, 1, true},
      {{"url", "--", kCas}, 1},
      {{"url", "--args-file", kCas}, 2},
      {{"url", "--args-file=" + kCas}, 2},
      {{"url", "--json=" + kCas}, 2},
      {{"url", "--json", "--", refused, kCas}, 1, true},
      {{"url", "encode", kCas}, 2},
      {{"url", "decode", "--bogus=" + kCas}, 2},
      {{"hex", kCas}, 2},
      {{"hex", "encode", kCas}, 2},
      {{"hex", "decode", "--bogus=" + kCas}, 2},
      {{"query", kCas}, 1},
      {{"query", inDirectory}, 1},
      {{"query", junk, "--app", kCas}, 2},
      {{"query", junk, "--app=" + kCas}, 2},
      {{"query", junk, "--out", kCas}, 1},
      {{"query", junk, "--out=" + inDirectory, "--json=" + kCas}, 2},
      {{"import", kCas, "--id", "P", "--kind", "step"}, 1},
      {{"import", inDirectory, "--id", "P", "--kind", "step"}, 1},
      {{"import", "--hex", kCas, "--id", "P", "--kind", "step"}, 1},
      {{"import", "--hex=" + kCas, "--id", "P", "--kind", "step"}, 1},
      {{"import", archive, "--id", kCas, "--kind", "step"}, 0},
      {{"import", archive, "--json", "--id", kCas, "--kind", "step"}, 0},
      {{"import", archive, "--id=" + kCas, "--kind", "native"}, 1},
      {{"import", archive, "--id", "P", "--kind", kCas}, 2},
      {{"import", archive, "--json=" + kCas, "--id", "P", "--kind", "step"}, 2},
      {{"import", archive, "--id", "P", "--kind=" + kCas}, 2},
      {{"demo", "--keep=" + kCas}, 2},
      {{"demo", "--json=" + kCas}, 2},
      {{"demo", "--help=" + kCas}, 0},
  };
  if (luutest::OnWindows()) {
    // Paths in the platform's own spellings: "\\" between names, and a drive's current directory.
    const std::string backslashed = _temp.path() + "\\" + kCas;
    cases.push_back({{"query", backslashed}, 1});
    cases.push_back({{"import", "--hex", backslashed, "--id", "P", "--kind", "step"}, 1});
    cases.push_back({{"login", "--args-file", "C:" + kCas}, 2});
  }
  for (const Case& c : cases) {
    for (bool tracing : {false, true}) {
      std::map<std::string, std::string> set;
      if (tracing) set["LU_Verbose"] = "";
      luutest::ProgramResult r = Run(c.arguments, "", set);
      SCOPED_TRACE(Shown(c.arguments) + (tracing ? "(tracing)" : ""));
      EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
      for (const std::string* stream : {&r.out, &r.err}) {
        EXPECT_EQ(stream->find(kTicket), std::string::npos) << *stream;
        EXPECT_EQ(stream->find("k9Zq"), std::string::npos) << *stream;
      }
      if (c.exitStatus != 0 && !tracing) {
        if (!c.libraryLines) {
          EXPECT_EQ(Lines(r.err), 1u) << r.err;
        }
        size_t last = r.err.rfind('\n', r.err.size() - 2);
        EXPECT_EQ(r.err.compare(last == std::string::npos ? 0 : last + 1, 10, "lusearch: "), 0) << r.err;
      }
    }
  }
  // The value is replaced where it stood, so the message still says what was wrong.
  EXPECT_EQ(Run({"login", "--args-file=" + kCas}).err, "lusearch: cannot read the arguments file 'Cas=...'\n");
  EXPECT_EQ(Run({"query", kCas}).err, "lusearch: cannot read the part file 'Cas=...': No such file or directory\n");
}

// Names holding a line end or another control character are shown escaped: one line still.
TEST_F(LusearchOutput, NamesWithControlCharactersStayOnOneLine) {
  const std::string root = _temp.path();
  const std::string part = root + "/two\nlines.step";
  const std::string archive = root + "/tab\there.zip";
  const std::string hex = root + "/bell\a\\.hex";
  const std::string args = root + "/new\rline.args";
  struct Case {
    std::vector<std::string> arguments;
    int exitStatus;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"query", part}, 1, "cannot read the part file '" + root + "/two\\nlines.step': No such file or directory"},
      {{"import", archive, "--id", "P", "--kind", "step"}, 1, "cannot read the archive '" + root + "/tab\\there.zip'"},
      {{"import", "--hex", hex, "--id", "P", "--kind", "step"},
       1,
       "cannot read the hexadecimal text '" + root + "/bell\\x07\\\\.hex'"},
      {{"login", "--args-file", args}, 2, "cannot read the arguments file '" + root + "/new\\rline.args'"},
  };
  for (const Case& c : cases) {
    luutest::ProgramResult r = Run(c.arguments);
    EXPECT_EQ(r.exitStatus, c.exitStatus) << Shown(c.arguments);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "lusearch: " + c.err + "\n");
  }
}

#ifndef _WIN32
// What the program writes on its standard error when that is a terminal (standard output goes
// to `outPath`); the environment is the caller's without the system's variables, plus `set`.
std::string TerminalErrorOutput(const std::vector<std::string>& arguments,
                                const std::map<std::string, std::string>& set, const std::string& outPath,
                                int& exitStatus) {
  return luutest::RunOnTerminal(LUSEARCH_PATH, arguments, luutest::ChildEnvironment(set, Unset()), outPath, exitStatus);
}
#endif

// On a terminal, long steps are shown as they run: with the ticket blanked out and control
// characters escaped, like every message.
TEST_F(LusearchOutput, ProgressOnATerminalShowsNoTicketAndStaysOnItsLine) {
  LUU_SKIP_ON_WINDOWS("no pseudo terminal to stand as standard error");
#ifndef _WIN32
  const std::string archive = MakeArchive();
  const std::string secretName = _temp / kCas, oddName = _temp / "two\nlines.zip";
  ASSERT_EQ(link(archive.c_str(), secretName.c_str()), 0);
  ASSERT_EQ(link(archive.c_str(), oddName.c_str()), 0);
  const std::map<std::string, std::string> set = {{"LUU_TEMPORARY_AREA", _area}, {"TMPDIR", _temp.path()}};
  int status = -1;
  std::string shown =
      TerminalErrorOutput({"import", secretName, "--id", "P", "--kind", "step"}, set, _temp / "out", status);
  EXPECT_EQ(status, 0) << shown;
  EXPECT_NE(shown.find("lusearch: importing " + _temp.path() + "/Cas=... ..."), std::string::npos) << shown;
  EXPECT_EQ(shown.find(kTicket), std::string::npos) << shown;
  EXPECT_EQ(shown.find("k9Zq"), std::string::npos) << shown;

  shown = TerminalErrorOutput({"import", oddName, "--id", "P", "--kind", "step"}, set, _temp / "out", status);
  EXPECT_EQ(status, 0) << shown;
  EXPECT_NE(shown.find("lusearch: importing " + _temp.path() + "/two\\nlines.zip ..."), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\n'), std::string::npos) << "the progress line never moves down: " << shown;
#endif
}

#if defined(__SANITIZE_ADDRESS__)
#define LUSEARCH_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUSEARCH_UNDER_ASAN 1
#endif
#endif

// Memory running out while a command runs ends it with one line and status 1, not an abort.
TEST_F(LusearchOutput, RunningOutOfMemoryIsOneLineAndStatusOne) {
  LUU_SKIP_ON_WINDOWS("no limit of one program's address space to run it under");
#if defined(LUSEARCH_UNDER_ASAN)
  GTEST_SKIP() << "the sanitizer's shadow memory does not run under an address-space limit";
#elif !defined(_WIN32)
  const std::string input = _temp / "large.bin";  // a sparse file: no disk space is used
  luutest::WriteFile(input, "");
  ASSERT_EQ(truncate(input.c_str(), 1LL << 30), 0);
  luutest::ProgramResult r = luutest::RunProgram(
      "/bin/sh", {"-c", "ulimit -v 400000 && exec \"$0\" hex encode < \"$1\"", LUSEARCH_PATH, input}, {}, Unset());
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "lusearch: not enough memory for the command\n");
#endif  // the address sanitizer, Windows
}

TEST_F(LusearchOutput, DemoWithoutATemporaryDirectoryFailsWithOneLine) {
  luutest::ProgramResult r = Run({"demo"}, "", {{"TMPDIR", _temp / "missing"}});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "");
  const std::string variable = luutest::OnWindows() ? "TMP" : "TMPDIR";  // the first the system consults
  EXPECT_EQ(
      r.err.rfind("lusearch: no directory for temporary files (" + variable + " '" + _temp / "missing" + "'): ", 0), 0u)
      << r.err;
  EXPECT_EQ(Lines(r.err), 1u) << r.err;
}

}  // namespace
