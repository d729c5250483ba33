// Inputs the fuzz targets found, run through their subject again: each file under
// tests/fixtures/fuzz/ shows a fault that was fixed, and the test checks the sound result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LUIndexing.h"
#include "PLMBasicFileUtilities.h"
#include "TestSupport.h"
#include "VOKListVal.h"
#include "VOKUnicodeString.h"

namespace {

std::string Fixture(const std::string& name) {
  return luutest::ReadFile(std::string(LUU_FIXTURES_DIR) + "/fuzz/" + name);
}

VOKUnicodeString Text(const std::string& bytes) {
  VOKUnicodeString text;
  text.BuildFromUTF8(bytes.data(), bytes.size());
  return text;
}

std::vector<std::string> Entries(const VOKListValVOKUnicodeString& list) {
  std::vector<std::string> out;
  for (int i = 1; i <= list.Size(); ++i) out.emplace_back(list[i].ConvertToChar(), list[i].GetLengthInByte());
  return out;
}

class FuzzRegressionTest : public luutest::HostTest {};

// A bracketed list whose inner text holds a zero byte lost everything after it.
TEST_F(FuzzRegressionTest, BracketedListKeepsTheTextAfterAZeroByte) {
  const std::string input = Fixture("points_zero_byte_in_list");
  ASSERT_EQ(input.size(), 15u);
  ASSERT_EQ(input[1], '\0');
  VOKUnicodeString text = Text(input);
  VOKListValVOKUnicodeString list;
  list.Append("held");
  LUIndexing::strToArray(text, list);
  // The first and the last byte are the brackets' places; the rest is one piece (no ";").
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"held", input.substr(1, input.size() - 2)}));
}

TEST_F(FuzzRegressionTest, SplitKeepsZeroBytesInEveryPiece) {
  struct Case {
    std::string text, separator;
    std::vector<std::string> pieces;
  } cases[] = {
      {std::string("a\0b;c", 5), ";", {std::string("a\0b", 3), "c"}},
      {std::string("\0;\0", 3), ";", {std::string(1, '\0'), std::string(1, '\0')}},
      {std::string("x\0;y", 4), std::string("\0;", 2), {"x", "y"}},
      {std::string("\0", 1), ";", {std::string(1, '\0')}},
  };
  for (const Case& c : cases) {
    VOKListValVOKUnicodeString list;
    EXPECT_EQ(PLMBasicFileUtilities::split(Text(c.text), Text(c.separator), list), S_OK);
    EXPECT_EQ(Entries(list), c.pieces);
  }
}

}  // namespace
