// A fixture for the occurrence services: a staged product that every scenario
// releases again, with a check that nothing the services obtained stays alive.
#ifndef LUU_MERKAT_PRODUCT_TEST_H
#define LUU_MERKAT_PRODUCT_TEST_H

#include <gtest/gtest.h>

#include "HostFaults.h"
#include "StandaloneHost.h"
#include "TestSupport.h"

class MerkatProductTest : public luutest::HostTest {
 protected:
  void TearDown() override {
    VOKStandalone::ClearProduct();
    luutest::HostTest::TearDown();
  }
  /** Ends a scenario: releases the staged product and its faults and checks that every host object
   * is gone. */
  void ExpectAllReleased(const std::string& scenario) {
    luutest::ClearFaults();
    VOKStandalone::ClearProduct();
    EXPECT_EQ(VOKStandalone::LiveObjectCount(), _liveAtStart) << "host objects left alive by: " << scenario;
  }
};

#endif
