// The host's light-specs record and hole configuration: what they keep of what they are handed,
// copied or taken over.
#include "LULightSpecs.h"

#include <gtest/gtest.h>

#include <utility>

#include "LUHoleConfig.h"
#include "PLMHoleSpec.h"

namespace {

VOKListValPLMHoleSpec Holes(int count) {
  VOKListValPLMHoleSpec holes;
  for (int i = 0; i < count; ++i) {
    PLMHoleSpec hole;
    hole._diameter = 1 + i;
    hole._depth = 10 + i;
    holes.Append(hole);
  }
  return holes;
}

TEST(LightSpecsTest, HoleListsAreCopiedOrTakenOver) {
  // Copied: the caller keeps its list.
  VOKListValPLMHoleSpec kept = Holes(3);
  LUHoleConfig copied;
  copied.setHoleList(kept);
  EXPECT_EQ(kept.Size(), 3);
  ASSERT_EQ(copied.getHoleList().Size(), 3);
  EXPECT_NE(&copied.getHoleList()[1], &kept[1]);

  // Taken over: the very entries move on, list to configuration to record, and nothing is left behind.
  VOKListValPLMHoleSpec given = Holes(1000);
  const PLMHoleSpec* entries = &given[1];
  LUHoleConfig config;
  config.setHoleList(std::move(given));
  EXPECT_EQ(given.Size(), 0);
  ASSERT_EQ(config.getHoleList().Size(), 1000);
  EXPECT_EQ(&config.getHoleList()[1], entries);
  LULightSpecs specs;
  specs.updateHoleConfig(std::move(config));
  EXPECT_EQ(config.getHoleList().Size(), 0);
  const VOKListValPLMHoleSpec& held = specs.getHoleConfig().getHoleList();
  ASSERT_EQ(held.Size(), 1000);
  EXPECT_EQ(&held[1], entries);
  EXPECT_EQ(held[1000]._diameter, 1000);
  EXPECT_EQ(held[1000]._depth, 1009);

  // Either way the record notes the update once.
  specs.updateHoleConfig(copied);
  EXPECT_EQ(specs.getHoleConfig().getHoleList().Size(), 3);
  EXPECT_EQ(copied.getHoleList().Size(), 3);
  const VOKListValVOKUnicodeString& updates = specs.getUpdates();
  ASSERT_EQ(updates.Size(), 2);
  EXPECT_EQ(updates[1], "holes");
  EXPECT_EQ(updates[2], "holes");
}

}  // namespace
