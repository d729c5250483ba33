// The temporary area's lock: a bounded wait that ends in one line, holds that belong to their
// thread, an area removed and made again while it is held or awaited, a hold that starts at the
// first step, and the setting of the wait. Real directories, real locks, real threads.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>

#include "AreaFixtures.h"
#include "PLMBasicFileUtilities.h"
#include "Privileges.h"
#include "StandaloneHost.h"
#include "TestSupport.h"
#include "VOKPrivateFile.h"

namespace {

using Clock = std::chrono::steady_clock;
using luutest::AreaLockedElsewhere;
using luutest::ForeignAreaLock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class AreaLockTest : public luutest::HostTest {
 protected:
  std::string Area() const { return VOKStandalone::TemporaryArea(); }
  // The area removed from its path (kept aside, so that the directory's identity stays taken) and
  // made again there.
  void ReplaceArea() {
    std::filesystem::rename(luutest::FsPath(Area()), luutest::FsPath(_temp / "replaced"));
    std::filesystem::create_directory(luutest::FsPath(Area()));
  }
};

// Waits until `state` is set, at most `seconds`.
bool Eventually(const std::atomic<int>& state, double seconds) {
  const Clock::time_point start = Clock::now();
  while (state.load() == 0 && SecondsSince(start) < seconds) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return state.load() != 0;
}

TEST(AreaWaitSettingTest, APositiveNumberOfSecondsUpToADayElseThirty) {
  const std::map<std::string, std::string> cases = {
      {"2.5", "2.5"}, {"86400", "86400"}, {"0", "30"},   {"-1", "30"}, {"soon", "30"},
      {"5s", "30"},   {"1e9", "30"},      {"nan", "30"}, {"", "30"},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE("'" + value + "'");
    luutest::ProgramResult r =
        value.empty()
            ? luutest::RunProgram(luutest::Probe("TemporaryAreaLock_probe"), {"wait"}, {}, luutest::SystemVariables())
            : luutest::RunProgram(luutest::Probe("TemporaryAreaLock_probe"), {"wait"},
                                  {{"LUU_TEMPORARY_AREA_WAIT_SECONDS", value}}, luutest::SystemVariables());
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, expected + "\n");
  }
}

TEST_F(AreaLockTest, TheWaitCanBeChosenForTheProcessAndBackToTheDefault) {
  EXPECT_EQ(VOKStandalone::TemporaryAreaWaitSeconds(), 30);
  VOKStandalone::SetTemporaryAreaWait(0.25);
  EXPECT_EQ(VOKStandalone::TemporaryAreaWaitSeconds(), 0.25);
  VOKStandalone::SetTemporaryAreaWait(0);
  EXPECT_EQ(VOKStandalone::TemporaryAreaWaitSeconds(), 30);
}

// Another run holds the area: a hold waits the bounded time, then fails as busy with one line, and
// the host's own steps in the area fail the same way rather than work beside that run.
TEST_F(AreaLockTest, AnAreaHeldByAnotherRunIsBusyAfterTheWaitWithOneLine) {
  const std::string area = Area();
  ForeignAreaLock other(area);
  ASSERT_TRUE(other.Held());
  VOKStandalone::SetTemporaryAreaWait(0.3);
  const Clock::time_point start = Clock::now();
  {
    VOKStandalone::TemporaryAreaLock hold;
    const double waited = SecondsSince(start);
    EXPECT_FALSE(hold.Held());
    EXPECT_TRUE(hold.Busy());
    EXPECT_GE(waited, 0.3);
    EXPECT_LT(waited, 15.0);
  }
  EXPECT_EQ(VOKStandalone::TemporaryAreaError(),
            "the temporary area '" + area + "' is in use by another run (waited 0.3 s)");
  VOKUnicodeString directory("unchanged");
  EXPECT_EQ(PLMBasicFileUtilities::getTemporaryDirectory("work", directory), E_FAIL);
  EXPECT_EQ(std::string(directory.ConvertToChar()), "");
  EXPECT_FALSE(std::filesystem::exists(luutest::FsPath(area + VOK_PATH_SEPARATOR "work")));
  const std::string file = area + VOK_PATH_SEPARATOR "file";
  EXPECT_EQ(VOKPrivateFile::Write(file.c_str(), reinterpret_cast<const unsigned char*>("x"), 1),
            VOKPrivateFile::Result::NotOpened);
  EXPECT_FALSE(std::filesystem::exists(luutest::FsPath(file)));

  other.Release();
  VOKStandalone::TemporaryAreaLock later;
  EXPECT_TRUE(later.Held());
  EXPECT_FALSE(later.Busy());
}

// A hold is its thread's: nested holds of the thread share it, every other thread waits.
TEST_F(AreaLockTest, AnotherThreadOfTheProcessWaitsForAHold) {
  VOKStandalone::SetTemporaryAreaWait(0.2);
  VOKStandalone::TemporaryAreaLock mine;
  ASSERT_TRUE(mine.Held());
  auto inAnotherThread = [] {
    return std::async(std::launch::async,
                      [] {
                        VOKStandalone::TemporaryAreaLock theirs;
                        return std::make_pair(theirs.Held(), theirs.Busy());
                      })
        .get();
  };
  EXPECT_EQ(inAnotherThread(), std::make_pair(false, true));
  {
    VOKStandalone::TemporaryAreaLock nested;
    EXPECT_TRUE(nested.Held());
  }
  mine.Release();
  EXPECT_FALSE(mine.Held());
  EXPECT_EQ(inAnotherThread(), std::make_pair(true, false));
}

// A hold that waits for the lock of a directory that is then removed and made again takes the
// lock of the directory now at the path: the old one's excludes nobody who comes after.
TEST_F(AreaLockTest, AnAreaReplacedWhileAHoldWaitsIsLockedAnew) {
  ForeignAreaLock first(Area());
  ASSERT_TRUE(first.Held());
  VOKStandalone::SetTemporaryAreaWait(20);
  std::atomic<int> state{0};  // 1: held, 2: not held
  std::promise<void> finish;
  std::thread waiter([&state, done = finish.get_future()]() mutable {
    VOKStandalone::TemporaryAreaLock hold;
    state = hold.Held() ? 1 : 2;
    done.wait();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the waiter is at the first directory's lock
  ReplaceArea();
  ForeignAreaLock second(Area());
  ASSERT_TRUE(second.Held());
  first.Release();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(state.load(), 0) << "the hold took the lock of a directory no longer at the area's path";
  second.Release();
  EXPECT_TRUE(Eventually(state, 20));
  EXPECT_EQ(state.load(), 1);
  EXPECT_TRUE(AreaLockedElsewhere(Area()));
  finish.set_value();
  waiter.join();
  EXPECT_FALSE(AreaLockedElsewhere(Area()));
}

// A hold whose area is removed and made again under it keeps the rest of its work apart all the
// same: its next step locks the new directory, and the hold keeps that lock.
TEST_F(AreaLockTest, AHoldWhoseAreaIsReplacedLocksTheNewOneAtItsNextStep) {
  VOKStandalone::TemporaryAreaLock flow;
  ASSERT_TRUE(flow.Held());
  ReplaceArea();
  EXPECT_FALSE(AreaLockedElsewhere(Area()));
  VOKUnicodeString directory;
  ASSERT_EQ(PLMBasicFileUtilities::getTemporaryDirectory("work", directory), S_OK);
  EXPECT_TRUE(AreaLockedElsewhere(Area())) << "the step gave up the new directory's lock";
  flow.Release();
  EXPECT_FALSE(AreaLockedElsewhere(Area()));
}

TEST_F(AreaLockTest, AHoldAtTheFirstStepTakesTheLockThereAndKeepsIt) {
  {
    VOKStandalone::TemporaryAreaLock derived(VOKStandalone::TemporaryAreaLock::kAtFirstStep);
    EXPECT_FALSE(derived.Held());
    EXPECT_FALSE(AreaLockedElsewhere(Area()));
    {
      // A hold of the program's own is no step of the host: it starts nothing.
      VOKStandalone::TemporaryAreaLock check;
      ASSERT_TRUE(check.Held());
    }
    EXPECT_FALSE(derived.Held());
    EXPECT_FALSE(AreaLockedElsewhere(Area()));
    VOKUnicodeString directory;
    ASSERT_EQ(PLMBasicFileUtilities::getTemporaryDirectory("work", directory), S_OK);
    EXPECT_TRUE(derived.Held());
    EXPECT_TRUE(AreaLockedElsewhere(Area()));
  }
  EXPECT_FALSE(AreaLockedElsewhere(Area()));

  ForeignAreaLock other(Area());
  ASSERT_TRUE(other.Held());
  VOKStandalone::SetTemporaryAreaWait(0.2);
  VOKStandalone::TemporaryAreaLock derived(VOKStandalone::TemporaryAreaLock::kAtFirstStep);
  EXPECT_FALSE(derived.Busy());
  VOKUnicodeString directory;
  EXPECT_EQ(PLMBasicFileUtilities::getTemporaryDirectory("work", directory), E_FAIL);
  EXPECT_FALSE(derived.Held());
  EXPECT_TRUE(derived.Busy());
}

#ifdef _WIN32
// The lock's file is made owner-only from the area's handle, and no one removes it (nor so the
// area) while a run holds it.
TEST_F(AreaLockTest, TheLocksFileIsOwnerOnlyAndStaysWhileHeld) {
  VOKStandalone::TemporaryAreaLock hold;
  ASSERT_TRUE(hold.Held());
  const std::wstring file = (luutest::FsPath(Area()) / L"area.lock").wstring();
  EXPECT_FALSE(::DeleteFileW(file.c_str()));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  hold.Release();
  if (!luutest::UnderWine()) {  // wine keeps no access lists
    EXPECT_TRUE(luutest::IsOwnerOnly(Area() + "\\area.lock"));
  }
  EXPECT_TRUE(::DeleteFileW(file.c_str()));
}
#endif

}  // namespace
