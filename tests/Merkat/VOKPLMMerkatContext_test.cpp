// The viewer context id kept by the occurrence services.
#include <gtest/gtest.h>

#include "VOKPLMMerkatServices.h"

namespace {

// The services are static and this test has no fixture to reset them, so it needs a process in
// which no id has been set yet. Starting from "stale" shows that the getter overwrites its
// argument instead of leaving it alone.
TEST(VOKPLMMerkatContext, EmptyBeforeAnySet) {
  VOKString id("stale");
  EXPECT_EQ(VOKPLMMerkatServices::GetContextID(id), S_OK);
  EXPECT_TRUE(id.IsEmpty());
}

TEST(VOKPLMMerkatContext, SetThenGet) {
  ASSERT_EQ(VOKPLMMerkatServices::SetContextID(VOKString("MainViewer_CtxId")), S_OK);
  VOKString id;
  EXPECT_EQ(VOKPLMMerkatServices::GetContextID(id), S_OK);
  EXPECT_TRUE(id == "MainViewer_CtxId");

  ASSERT_EQ(VOKPLMMerkatServices::SetContextID(VOKString("Catalog_CtxId")), S_OK);
  EXPECT_EQ(VOKPLMMerkatServices::GetContextID(id), S_OK);
  EXPECT_TRUE(id == "Catalog_CtxId");
}

TEST(VOKPLMMerkatContext, EmptyIdIsRefusedAndTheEarlierOneStays) {
  EXPECT_EQ(VOKPLMMerkatServices::SetContextID(VOKString("")), E_FAIL);
  // Like the first test, this part counts on a process without an id. The second half sets one
  // first, so that a refusal has something to preserve.
  VOKString id("stale");
  VOKPLMMerkatServices::GetContextID(id);
  EXPECT_TRUE(id.IsEmpty());

  ASSERT_EQ(VOKPLMMerkatServices::SetContextID(VOKString("MainViewer_CtxId")), S_OK);
  EXPECT_EQ(VOKPLMMerkatServices::SetContextID(VOKString()), E_FAIL);
  EXPECT_EQ(VOKPLMMerkatServices::GetContextID(id), S_OK);
  EXPECT_TRUE(id == "MainViewer_CtxId");
}

}  // namespace
