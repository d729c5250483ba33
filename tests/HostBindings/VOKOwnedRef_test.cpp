// The adopting handle: it releases the one reference it was handed, on every path, and
// takes none of its own.
#include <gtest/gtest.h>

#include <utility>

#include "StandaloneHost.h"
#include "TestSupport.h"
#include "VOKBaseUnknown.h"
#include "VOKBaseUnknown_var.h"

namespace {

// The AddRef comes first so that the Release can't be the last one and destroy the object. With
// one holder the count goes 1, 2, 1 and the result is 1, so the caller must still hold a
// reference.
ULONG References(VOKBaseUnknown* object) {
  object->AddRef();
  return object->Release();
}

// A query that hands out a new reference through an out-pointer.
HRESULT HandOut(VOKBaseUnknown* object, VOKBaseUnknown** out) {
  // This reference belongs to whoever receives the pointer, which is what an adopting handle
  // expects.
  object->AddRef();
  *out = object;
  return S_OK;
}

class OwnedRefTest : public luutest::HostTest {};

TEST_F(OwnedRefTest, ReleasesTheAdoptedReferenceAtTheEndOfItsScope) {
  // Counts are compared with this starting value, so objects alive before the test don't matter.
  long base = VOKStandalone::LiveObjectCount();
  {
    VOKOwnedRef<VOKBaseUnknown> held(new VOKBaseUnknown);
    ASSERT_TRUE(held);
    EXPECT_FALSE(!held);
    EXPECT_EQ(References(held.Get()), 1u) << "no reference of its own";
    EXPECT_EQ(VOKStandalone::LiveObjectCount(), base + 1);
  }
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), base);
}

TEST_F(OwnedRefTest, AnOutPointerQueryIsHeldAndAnEarlierObjectReleased) {
  long base = VOKStandalone::LiveObjectCount();
  VOKOwnedRef<VOKBaseUnknown> first(new VOKBaseUnknown);
  VOKOwnedRef<VOKBaseUnknown> second(new VOKBaseUnknown);
  {
    VOKOwnedRef<VOKBaseUnknown> held;
    EXPECT_TRUE(!held);
    ASSERT_EQ(HandOut(first.Get(), &held.Out()), S_OK);
    EXPECT_EQ(held.Get(), first.Get());
    EXPECT_EQ(References(first.Get()), 2u);
    // Were the first object not released here, its pointer would be overwritten and its count
    // would stay at 2.
    ASSERT_EQ(HandOut(second.Get(), &held.Out()), S_OK);
    EXPECT_EQ(References(first.Get()), 1u) << "Out releases what was held";
    EXPECT_EQ(References(second.Get()), 2u);
  }
  // The end of the inner scope gave back the reference that came through Out, taking the count
  // from 2 to 1.
  EXPECT_EQ(References(second.Get()), 1u);
  first.Reset();
  second.Reset();
  EXPECT_FALSE(first);
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), base);
}

TEST_F(OwnedRefTest, MovesTheReferenceAndDetachGivesItUp) {
  long base = VOKStandalone::LiveObjectCount();
  VOKOwnedRef<VOKBaseUnknown> held(new VOKBaseUnknown);
  VOKBaseUnknown* object = held.Get();
  VOKOwnedRef<VOKBaseUnknown> moved(std::move(held));
  EXPECT_FALSE(held);
  EXPECT_EQ(moved.Get(), object);
  EXPECT_EQ(References(object), 1u);

  VOKOwnedRef<VOKBaseUnknown> other(new VOKBaseUnknown);
  // Two objects are alive before this line and one after it.
  other = std::move(moved);  // the object other held is released
  EXPECT_EQ(other.Get(), object);
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), base + 1);

  VOKBaseUnknown* detached = other.Detach();
  EXPECT_FALSE(other);
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), base + 1) << "the caller holds it now";
  // Detach empties the handle without a release, so the reference must be given back by hand.
  detached->Release();
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), base);
}

}  // namespace
