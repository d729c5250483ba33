// Allocation failures end as results, never as exceptions out of the library. A real
// allocator cannot be made to fail on cue, so this program replaces the global
// allocation functions with ones that fail the n-th allocation from the moment armed.
#if defined(__GNUC__) && !defined(__clang__)
// The replacements below pair operator new with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "LUIndexing.h"
#include "LULightSpecs.h"
#include "StandaloneHost.h"
#include "TestSupport.h"

namespace {
int g_failIn = 0;  // 0: never; n: the n-th allocation from now fails
}

namespace {
void* Allocate(std::size_t size) {
  if (g_failIn > 0 && --g_failIn == 0) return nullptr;
  return std::malloc(size ? size : 1);
}
void* AllocateOrThrow(std::size_t size) {
  void* p = Allocate(size);
  if (!p) throw std::bad_alloc();
  return p;
}
}  // namespace

// Every plain form is replaced, so that each allocation and its release meet here.
void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

void FailAllocation(int n) { g_failIn = n; }

class OutOfMemoryTest : public luutest::HostTest {
 protected:
  void SetUp() override {
    luutest::HostTest::SetUp();
    LUU_SKIP_ON_WINDOWS("the allocation functions this program replaces do not reach the libraries' DLLs");
  }
  void TearDown() override {
    g_failIn = 0;
    luutest::HostTest::TearDown();
  }
};

TEST_F(OutOfMemoryTest, AnObjectWhoseOperatorCannotBeMadeGoesOnWithoutOne) {
  long base = VOKStandalone::LiveObjectCount();
  LUIndexing first;  // the connection and the once-read settings exist from here on
  FailAllocation(1);
  LUIndexing second;  // its first allocation is its derivation operator
  bool failed = g_failIn == 0;
  g_failIn = 0;
  ASSERT_TRUE(failed) << "no allocation was made";
  EXPECT_EQ(second.getIntentConfig(), nullptr);
  LULightSpecs specs;
  EXPECT_EQ(second.supersedeSpecs(specs), 1);
  // It works on; a later re-initialisation gives it an operator.
  VOKUnicodeString dir((_temp / "d").c_str());
  second.setDerivedObjectDir(dir);
  EXPECT_NE(second.getIntentConfig(), nullptr);
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), base + 3);
}

TEST_F(OutOfMemoryTest, TheUrlCodecsGiveTheEmptyText) {
  VOKUnicodeString text("a text long enough to need memory: a b & c = d / e");
  VOKUnicodeString encoded = LUIndexing::encodeURL(text);
  FailAllocation(1);
  VOKUnicodeString failedEncode = LUIndexing::encodeURL(text);
  FailAllocation(1);
  VOKUnicodeString failedDecode = LUIndexing::decodeURL(encoded);
  g_failIn = 0;
  EXPECT_TRUE(failedEncode.IsEmpty());
  EXPECT_TRUE(failedDecode.IsEmpty());
  EXPECT_TRUE(LUIndexing::decodeURL(LUIndexing::encodeURL(text)) == text);
}

TEST_F(OutOfMemoryTest, HexadecimalTextThatCannotBeKeptLeavesTheResult) {
  const std::string hex = "4142434445464748494A4B4C4D4E4F505152535455";  // 21 bytes: beyond a short string
  VOKUnicodeString result("kept");
  FailAllocation(1);  // the decoded bytes
  LUIndexing::convertHexaToChar(hex.data(), static_cast<int>(hex.size()), result);
  EXPECT_STREQ(result.ConvertToChar(), "kept");
  FailAllocation(2);  // the string made of them
  LUIndexing::convertHexaToChar(hex.data(), static_cast<int>(hex.size()), result);
  g_failIn = 0;
  EXPECT_STREQ(result.ConvertToChar(), "kept");
  LUIndexing::convertHexaToChar(hex.data(), static_cast<int>(hex.size()), result);
  EXPECT_STREQ(result.ConvertToChar(), "ABCDEFGHIJKLMNOPQRSTU");
}

}  // namespace
