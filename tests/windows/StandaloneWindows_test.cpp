// The Windows helpers that the standalone host, the part reader and lusearch
// share (common/windows/StandaloneWindows.h): the system's error texts and the
// long form in which every path reaches the system.
#include "common/windows/StandaloneWindows.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using standalone_host::ErrorText;
using standalone_host::ErrorTextIn;
using standalone_host::kUsEnglish;
using standalone_host::ToLongPath;

// A language of the range left to users' own definitions: no system has its texts.
constexpr DWORD kNoSystemsLanguage = MAKELANGID(0x3ff, SUBLANG_DEFAULT);

std::string Utf8(const std::wstring& wide) {
  std::string text;
  EXPECT_TRUE(standalone_host::ToUtf8(wide, text));
  return text;
}

std::wstring CurrentDirectory() {
  std::wstring directory(::GetCurrentDirectoryW(0, nullptr), L'\0');
  directory.resize(::GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data()));
  return directory;
}

// A language the system lacks costs nothing but the ask: the text comes in the next one, and in the
// user's language (0) when US English is missing, as it is on a system installed in another.
TEST(WindowsErrorText, FallsBackToTheNextLanguageAndToTheUsersOwn) {
  const std::string english = ErrorTextIn(ERROR_FILE_NOT_FOUND, {kUsEnglish});
  const std::string users = ErrorTextIn(ERROR_FILE_NOT_FOUND, {0});
  EXPECT_NE(users, "error 2");
  EXPECT_EQ(ErrorTextIn(ERROR_FILE_NOT_FOUND, {kNoSystemsLanguage, 0}), users);
  EXPECT_EQ(ErrorTextIn(ERROR_FILE_NOT_FOUND, {kNoSystemsLanguage}), "error 2");
  EXPECT_EQ(ErrorText(ERROR_FILE_NOT_FOUND), english != "error 2" ? english : users);
  // One line, without the closing period.
  EXPECT_EQ(users.find_first_of("\r\n"), std::string::npos);
  EXPECT_NE(users.back(), '.');
  EXPECT_EQ(ErrorText(0x2000fff1), "error " + std::to_string(0x2000fff1));
}

TEST(WindowsLongPath, EveryFormBecomesAbsoluteAndLong) {
  const struct {
    const char* given;
    std::wstring expected;
  } cases[] = {
      {"C:\\a\\b.txt", L"\\\\?\\C:\\a\\b.txt"},
      {"C:/a/./b/../c.txt", L"\\\\?\\C:\\a\\c.txt"},
      {"\\\\server\\share\\x.txt", L"\\\\?\\UNC\\server\\share\\x.txt"},
      {"//server/share/x.txt", L"\\\\?\\UNC\\server\\share\\x.txt"},
      // The long form is taken as written, but for its "/", which no name may hold.
      {"\\\\?\\C:\\a/b.txt", L"\\\\?\\C:\\a\\b.txt"},
      {"\\\\?\\C:\\a\\..\\b", L"\\\\?\\C:\\a\\..\\b"},
      {"\\\\?\\UNC\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
      {"\\\\.\\NUL", L"\\\\.\\NUL"},
      {"C:\\pi\xc3\xa8"
       "ce \xe2\x80\x94.stp",
       L"\\\\?\\C:\\pi\u00e8ce \u2014.stp"},
      {"relative\\x.txt", L"\\\\?\\" + CurrentDirectory() + L"\\relative\\x.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    std::wstring wide;
    ASSERT_TRUE(ToLongPath(c.given, wide));
    EXPECT_EQ(Utf8(wide), Utf8(c.expected));
  }
}

TEST(WindowsLongPath, PathsBeyondTheShortLimitKeepEveryComponent) {
  const std::string component(100, 'x');
  std::string path = "C:";
  for (int i = 0; i < 5; ++i) path += "\\" + component;
  std::wstring wide;
  ASSERT_TRUE(ToLongPath(path, wide));
  EXPECT_GT(wide.size(), static_cast<size_t>(MAX_PATH));
  EXPECT_EQ(Utf8(wide), "\\\\?\\" + path);
}

TEST(WindowsLongPath, WhatIsNoTextIsNoPath) {
  std::wstring wide = L"left over";
  for (const std::string& bad : {std::string(), std::string("\xff.txt"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(ToLongPath(bad, wide));
    EXPECT_TRUE(wide.empty());
    wide = L"left over";
  }
}

}  // namespace
