// The public headers with the platform's headers: every header compiles with
// <windows.h> included before it and after it, and before it with UNICODE set,
// and sees the platform's own result type, codes and identifiers.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "IncludeOrderCases.h"

TEST(WindowsHeaders, EveryPublicHeaderTakesThePlatformHeadersBeforeAndAfterIt) {
  const std::vector<luutest::IncludeOrderCase>& cases = luutest::IncludeOrderCases();
  ASSERT_EQ(cases.size(), static_cast<size_t>(LUU_INCLUDE_ORDER_CASES));
  std::map<std::string, std::set<std::string>> orders;
  for (const luutest::IncludeOrderCase& unit : cases) {
    EXPECT_STREQ(unit.failure ? unit.failure : "", "") << unit.header << " (" << unit.order << ")";
    EXPECT_NE(unit.metaClassName, nullptr) << unit.header << " (" << unit.order << ")";
    orders[unit.header].insert(unit.order);
  }
  const std::set<std::string> all = {"before", "after", "before, UNICODE"};
  for (const auto& [header, seen] : orders) EXPECT_EQ(seen, all) << header;
}
