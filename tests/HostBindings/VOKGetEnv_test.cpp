// The host's reading of the environment: values come in UTF-8 on every platform.
#include "VOKGetEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Environment.h"
#include "StandaloneHost.h"
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

const char* const kName = "VOKGETENV_TEST_VALUE";

TEST(VOKGetEnv, ValuesBeyondAsciiComeInUtf8) {
#ifdef _WIN32
  // The platform's own form of the environment is UTF-16.
  ASSERT_EQ(::_wputenv_s(L"VOKGETENV_TEST_VALUE", L"pi\u00e8ce \u00e9 \u2014 \U0001F600"), 0);
#else
  luutest::SetEnv(kName,
                  "pi\xc3\xa8"
                  "ce \xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80");
#endif
  const char* value = VOKGetEnv(kName);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::string(value),
            "pi\xc3\xa8"
            "ce \xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80");
}

TEST(VOKGetEnv, AValueStaysReadableAfterTheVariableChanges) {
  luutest::SetEnv(kName, "first");
  const char* first = VOKGetEnv(kName);
  ASSERT_NE(first, nullptr);
  luutest::SetEnv(kName, "second");
  const char* second = VOKGetEnv(kName);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(std::string(second), "second");
  // The host keeps every value it handed out.
  EXPECT_EQ(std::string(first), "first");
}

TEST(VOKGetEnv, AnUnsetVariableOrNoNameGivesNothing) {
  luutest::UnsetEnv(kName);
  EXPECT_EQ(VOKGetEnv(kName), nullptr);
  EXPECT_EQ(VOKGetEnv(nullptr), nullptr);
}

#ifdef _WIN32
// The process's own environment, which the application changes with SetEnvironmentVariableW after
// the start (the C runtime's copy, taken at the start, never sees that), in UTF-8 whatever the
// code page: the host's variable, and a setting that the host reads through it.
TEST(VOKGetEnv, AVariableTheApplicationSetsAfterTheStartIsSeen) {
  ASSERT_TRUE(::SetEnvironmentVariableW(L"VOKGETENV_TEST_VALUE", L"\u0416\u4e2d \U0001F600"));
  const char* value = VOKGetEnv(kName);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::string(value), "\xd0\x96\xe4\xb8\xad \xf0\x9f\x98\x80");
  // Set but empty is set.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"VOKGETENV_TEST_VALUE", L""));
  value = VOKGetEnv(kName);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::string(value), "");
  ASSERT_TRUE(::SetEnvironmentVariableW(L"VOKGETENV_TEST_VALUE", nullptr));
  EXPECT_EQ(VOKGetEnv(kName), nullptr);

  ASSERT_TRUE(::SetEnvironmentVariableW(L"LUU_ZIP_MAX_ENTRIES", L"7"));
  EXPECT_EQ(VOKStandalone::ZipMaxEntries(), 7u);
}
#endif

}  // namespace
