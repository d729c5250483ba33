// The start-up argument store behind WVYSysTSGetArg, filled from NAME=VALUE
// words and from an arguments file.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <string>
#include <vector>

#include "StandaloneHost.h"
#include "TestSupport.h"
#include "VOKSysTSUnicodeString.h"
#include "WVYSysTSGetArg.h"

namespace {

// The value of argument `name`, or "<absent>".
std::string Read(const char* name) {
  int first = 0, second = 0;
  VOKSysTSUnicodeString value;
  if (WVYSysTSGetArg(name, first, second, value) < 0) return "<absent>";
  return value.ConvertToChar();
}

class StartupArgumentsTest : public luutest::HostTest {};

TEST_F(StartupArgumentsTest, NamedArgumentsAreReadBackAndAbsentOnesAreNegative) {
  EXPECT_EQ(Read("Url"), "<absent>");
  VOKStandalone::SetStartupArgument("Url", "https://platform.example/");
  VOKStandalone::SetStartupArgument("tenant", "");
  EXPECT_EQ(Read("Url"), "https://platform.example/");
  EXPECT_EQ(Read("tenant"), "");       // present and empty is not absent
  EXPECT_EQ(Read("url"), "<absent>");  // names are case-sensitive
  EXPECT_EQ(Read(nullptr), "<absent>");
  VOKStandalone::RemoveStartupArgument("Url");
  EXPECT_EQ(Read("Url"), "<absent>");
  VOKStandalone::ClearStartupArguments();
  EXPECT_EQ(Read("tenant"), "<absent>");
}

TEST_F(StartupArgumentsTest, WordsAreSplitAtTheFirstEqualSign) {
  std::string error;
  ASSERT_TRUE(VOKStandalone::SetStartupArguments({"Url=https://h/p?a=b", "Cas=", "AppName=A=B"}, error));
  EXPECT_EQ(Read("Url"), "https://h/p?a=b");
  EXPECT_EQ(Read("Cas"), "");
  EXPECT_EQ(Read("AppName"), "A=B");
}

TEST_F(StartupArgumentsTest, AWordWithoutNameIsRefusedWithoutEchoingIt) {
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"Url=u", "Cas-TICKET-123"}, {"=TICKET-123"}, {"TICKET-123"}}) {
    VOKStandalone::ClearStartupArguments();
    std::string error;
    EXPECT_FALSE(VOKStandalone::SetStartupArguments(words, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("TICKET-123"), std::string::npos) << error;
    EXPECT_EQ(Read("Url"), "<absent>");  // nothing is taken from a refused set
  }
}

TEST_F(StartupArgumentsTest, AnArgumentsFileHoldsOneArgumentALine) {
  std::string path = _temp / "args";
  luutest::WriteFile(path, "# login of the test user\nUrl=https://h/\r\n\ntenant=T\nCas=TICKET-123\n");
  std::string error;
  ASSERT_TRUE(VOKStandalone::LoadStartupArgumentsFile(path, error)) << error;
  EXPECT_EQ(Read("Url"), "https://h/");  // a Windows line end is no part of the value
  EXPECT_EQ(Read("tenant"), "T");
  EXPECT_EQ(Read("Cas"), "TICKET-123");
  EXPECT_EQ(Read("# login of the test user"), "<absent>");
}

TEST_F(StartupArgumentsTest, AMalformedArgumentsFileNamesTheLineButNotItsText) {
  std::string path = _temp / "args";
  luutest::WriteFile(path, "Url=https://h/\nCas TICKET-123\n");
  std::string error;
  EXPECT_FALSE(VOKStandalone::LoadStartupArgumentsFile(path, error));
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  EXPECT_EQ(error.find("TICKET-123"), std::string::npos) << error;
  EXPECT_EQ(Read("Url"), "<absent>");

  EXPECT_FALSE(VOKStandalone::LoadStartupArgumentsFile(_temp / "missing", error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  error.clear();
  EXPECT_FALSE(VOKStandalone::LoadStartupArgumentsFile(_temp.path(), error));  // a directory reads as nothing
  EXPECT_FALSE(error.empty());
}

// Files that are not a few lines of text end at once with one line: a pipe would wait for a
// writer, a device would be read without end.
TEST_F(StartupArgumentsTest, OnlyARegularFileOfBoundedSizeIsRead) {
  const std::string big = _temp / "big";
  luutest::WriteFile(big, "Url=https://h/\n" + std::string(1 << 20, '#') + "\n");
#ifdef _WIN32
  // Pipes have names of their own, outside any directory; devices are reached by reserved names.
  const std::string pipe = "\\\\.\\pipe\\luutilities-arguments-" + std::to_string(::GetCurrentProcessId()),
                    device = "NUL";
  const std::wstring widePipe(pipe.begin(), pipe.end());
  HANDLE server = ::CreateNamedPipeW(widePipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  struct Closer {
    HANDLE handle;
    ~Closer() { ::CloseHandle(handle); }
  } closer{server};
#else
  const std::string pipe = _temp / "pipe", device = "/dev/zero";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
#endif
  const std::pair<std::string, std::string> cases[] = {
      {pipe, "cannot read the arguments file '" + pipe + "'"},
      {device, "cannot read the arguments file '" + device + "'"},
      {big, "the arguments file '" + big + "' is larger than 1 MiB"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(VOKStandalone::LoadStartupArgumentsFile(c.first, error));
    EXPECT_EQ(error, c.second);
  }
  EXPECT_EQ(Read("Url"), "<absent>");
}

TEST_F(StartupArgumentsTest, AFileNamedOutsideAsciiIsRead) {
  // UTF-8 on every system, whatever code page the process has.
  std::string path = _temp / "arguments-\xC3\xA9t\xC3\xA9";
  luutest::WriteFile(path, "Url=u\n");
  std::string error;
  ASSERT_TRUE(VOKStandalone::LoadStartupArgumentsFile(path, error)) << error;
  EXPECT_EQ(Read("Url"), "u");
}

TEST_F(StartupArgumentsTest, ALastLineWithoutLineEndCounts) {
  std::string path = _temp / "args";
  luutest::WriteFile(path, "Url=u\nCas=TICKET-123");
  std::string error;
  ASSERT_TRUE(VOKStandalone::LoadStartupArgumentsFile(path, error)) << error;
  EXPECT_EQ(Read("Cas"), "TICKET-123");
}

}  // namespace
