// The test support's Windows forms, through a real child program and real
// files: the command line is read back as it was given, the environment block
// carries UTF-8 names and values, the three streams reach the child, the exit
// code comes back, temporary directories are fresh and go away, and captured
// standard output holds the bytes as written.
#include "TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string kProbe = luutest::Probe("TestSupport_probe");

std::string Expected(const std::vector<std::string>& arguments, const std::string& value, const std::string& input) {
  std::string out;
  for (const std::string& argument : arguments) out += "<" + argument + ">\n";
  return out + "env=" + value + "\nin=" + input + "\n";
}

}  // namespace

TEST(WindowsTestSupport, EveryArgumentReachesTheChildAsGiven) {
  struct Case {
    const char* label;
    std::string argument;
  };
  const Case cases[] = {
      {"plain", "word"},
      {"empty", ""},
      {"blank", "two words"},
      {"tab", "a\tb"},
      {"quote", "say \"hi\""},
      {"backslashes", "C:\\dir\\"},
      {"backslashes before the closing quote", "C:\\a dir\\\\"},
      {"backslashes before a quote", "a\\\\\"b"},
      {"a lone backslash", "\\"},
      {"letters outside ASCII", "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> arguments = {"LUU_PROBE_VALUE", c.argument, "last"};
    const luutest::ProgramResult result = luutest::RunProgram(kProbe, arguments, {}, {"LUU_PROBE_VALUE"});
    EXPECT_EQ(result.exitStatus, 7) << c.label << ": " << result.err;
    EXPECT_EQ(result.out, Expected(arguments, "<unset>", "")) << c.label;
    EXPECT_EQ(result.err, "err\n") << c.label;
  }
}

TEST(WindowsTestSupport, TheEnvironmentAndStandardInputReachTheChild) {
  const std::string value = "v\xc3\xa9rit\xc3\xa9 = \xe6\x97\xa5";
  const luutest::ProgramResult result =
      luutest::RunProgram(kProbe, {"LUU_PROBE_VALUE"}, {{"LUU_PROBE_VALUE", value}}, {}, "line\r\nnext");
  EXPECT_EQ(result.exitStatus, 7) << result.err;
  EXPECT_EQ(result.out, Expected({"LUU_PROBE_VALUE"}, value, "line\r\nnext"));

  // Names are the same whatever their letter case: the process's own PATH is replaced, not doubled.
  const std::vector<std::string> entries = luutest::ChildEnvironment({{"path", "y"}}, {});
  size_t found = 0;
  for (const std::string& entry : entries)
    if (_strnicmp(entry.c_str(), "PATH=", 5) == 0) {
      ++found;
      EXPECT_EQ(entry.substr(5), "y");
    }
  EXPECT_EQ(found, 1u);
  size_t unset = 0;
  for (const std::string& entry : luutest::ChildEnvironment({}, {"path"}))
    if (_strnicmp(entry.c_str(), "PATH=", 5) == 0) ++unset;
  EXPECT_EQ(unset, 0u);
}

TEST(WindowsTestSupport, AStartedProgramIsWaitedForOnceAndAMissingOneIsNotStarted) {
  luutest::TempDir temp;
  const int written = O_WRONLY | O_CREAT | O_TRUNC;
  const int pid = luutest::StartProgram(kProbe, {"LUU_PROBE_VALUE"}, luutest::ChildEnvironment({}, {"LUU_PROBE_VALUE"}),
                                        {{"/dev/null", O_RDONLY}, {temp / "out", written}, {temp / "err", written}});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(luutest::WaitForProgram(pid), 7);
  EXPECT_EQ(luutest::WaitForProgram(pid), -1);
  EXPECT_EQ(luutest::ReadFile(temp / "out"), Expected({"LUU_PROBE_VALUE"}, "<unset>", ""));
  EXPECT_EQ(luutest::ReadFile(temp / "err"), "err\n");

  const luutest::ProgramResult missing = luutest::RunProgram(temp / "missing.exe", {});
  EXPECT_EQ(missing.exitStatus, -1);
}

TEST(WindowsTestSupport, TemporaryDirectoriesAreFreshAndGoAway) {
  std::string first, second;
  {
    luutest::TempDir a, b;
    first = a.path();
    second = b.path();
    EXPECT_NE(first, second);
    EXPECT_TRUE(std::filesystem::is_directory(luutest::FsPath(first)));
    const std::string name = a / "\xc3\xa9t\xc3\xa9.bin";
    luutest::WriteFile(name, std::string("a\nb\r\n\0c", 8));
    EXPECT_EQ(luutest::ReadFile(name), std::string("a\nb\r\n\0c", 8));
    EXPECT_TRUE(std::filesystem::exists(luutest::FsPath(a.path()) / std::filesystem::u8path("\xc3\xa9t\xc3\xa9.bin")));
  }
  EXPECT_FALSE(std::filesystem::exists(luutest::FsPath(first)));
  EXPECT_FALSE(std::filesystem::exists(luutest::FsPath(second)));
}

TEST(WindowsTestSupport, CapturedOutputHoldsTheBytesWrittenWhateverTheModeOfStandardOutput) {
  const int previous = _setmode(_fileno(stdout), _O_TEXT);
  {
    luutest::StdoutCapture capture;
    std::printf("one\n");
    EXPECT_EQ(capture.Take(), "one\n");
  }
  // The mode standard output had is given back at the end of the capture.
  EXPECT_EQ(_setmode(_fileno(stdout), _O_BINARY), _O_TEXT);
  {
    luutest::StdoutCapture capture;
    std::printf("two\r\n");
    EXPECT_EQ(capture.Take(), "two\r\n");
  }
  _setmode(_fileno(stdout), previous);
}
