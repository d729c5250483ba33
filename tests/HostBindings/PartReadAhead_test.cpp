// Parts read ahead of their derivation: the derivation takes the reading of
// its file only while the file is the one read, a stop ends the readers at
// once, and one read-ahead lives at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "DerIntentConfig.h"
#include "Environment.h"
#include "StandaloneHost.h"
#include "TestParts.h"
#include "TestSupport.h"
#include "VOKDocument.h"

namespace {

std::string SamplePlate() {
  return luutest::ReadFile(std::string(LUU_SOURCE_DIR) + "/tools/lusearch/samples/plate-with-holes.stp");
}

class PartReadAheadTest : public luutest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    luutest::SilenceOpenCascade();
  }

  std::string Repository() const { return VOKStandalone::TemporaryArea() + "/IndexRepository"; }

  // The host's derivation of the document `path` under `key`, as the library runs it: its result,
  // and the derived data it wrote (empty when it failed).
  int Derive(const std::string& path, const std::string& key, std::string& derived) {
    DerIntentConfig config;
    VOKDocument* document = new VOKDocument(path.c_str());
    VOKUnicodeString k(key.c_str()), argument("");
    VOKListValVOKUnicodeString intents;
    const int result = config.run(document, k, argument, intents);
    document->Release();
    derived = result == 0 ? luutest::ReadFile(Repository() + "/" + key + "/metadata.xml") +
                                luutest::ReadFile(Repository() + "/" + key + "/rep.vxr")
                          : "";
    return result;
  }

  // Writes parts that differ from each other: plates drilled by grids of 1 x 1 to n x 1 holes.
  std::vector<std::string> Plates(int n) {
    std::vector<std::string> paths;
    for (int i = 1; i <= n; ++i) {
      paths.push_back(_temp / ("plate-" + std::to_string(i) + ".stp"));
      EXPECT_TRUE(luutest::WriteStep(luutest::MakePlateWithHoleGrid(i, 1), paths.back()));
    }
    return paths;
  }

  // Waits (at most a minute) until `ahead` holds `count` finished readings.
  static bool WaitForReadings(const VOKStandalone::PartReadAhead& ahead, size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (ahead.Finished() < count) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
};

TEST_F(PartReadAheadTest, DerivationsTakeTheReadingsMadeAheadAndGiveWhatTheyGiveAlone) {
  const std::vector<std::string> plates = Plates(4);
  std::vector<std::string> alone(plates.size());
  for (size_t i = 0; i < plates.size(); ++i) ASSERT_EQ(Derive(plates[i], "alone" + std::to_string(i), alone[i]), 0);

  std::vector<std::string> ahead(plates.size());
  {
    VOKStandalone::PartReadAhead reading(2);
    ASSERT_TRUE(reading.Active());
    for (const std::string& path : plates) reading.Add(path);
    reading.Add(plates[0]);  // waiting already: read once
    // Every part read before any derivation asks: the readings ran ahead, two at a time.
    ASSERT_TRUE(WaitForReadings(reading, plates.size()));
    EXPECT_EQ(reading.Finished(), plates.size());
    for (size_t i = 0; i < plates.size(); ++i) {
      ASSERT_EQ(Derive(plates[i], "ahead" + std::to_string(i), ahead[i]), 0);
      EXPECT_EQ(reading.Finished(), plates.size() - i - 1) << "the derivation took its reading";
    }
    // A path never added, and one whose reading was taken, are read by their derivation.
    std::string again;
    EXPECT_EQ(Derive(plates[0], "again", again), 0);
    EXPECT_EQ(again, alone[0]);
  }
  for (size_t i = 0; i < plates.size(); ++i) EXPECT_EQ(ahead[i], alone[i]) << plates[i];
}

TEST_F(PartReadAheadTest, FileChangedAfterItsReadingIsReadAgain) {
  const std::vector<std::string> plates = Plates(2);
  std::string first, second;
  ASSERT_EQ(Derive(plates[0], "first", first), 0);
  ASSERT_EQ(Derive(plates[1], "second", second), 0);
  ASSERT_NE(first, second);

  const std::string path = _temp / "changing.stp";
  luutest::WriteFile(path, luutest::ReadFile(plates[0]));
  VOKStandalone::PartReadAhead reading(1);
  reading.Add(path);
  ASSERT_TRUE(WaitForReadings(reading, 1));
  // Another part in its place after it was read: the derivation must not give the old one.
  luutest::WriteFile(path, luutest::ReadFile(plates[1]));
  std::string derived;
  ASSERT_EQ(Derive(path, "second", derived), 0);
  EXPECT_EQ(derived, second);
}

TEST_F(PartReadAheadTest, StopEndsTheReadersAndTheirDerivationsAtOnce) {
  // The slow part keeps the part kernel reading for seconds: only the stop can end it sooner than
  // its end, or the timeout, whose message would then be the cause.
  luutest::SetEnv("LUU_PART_READER_TIMEOUT_SECONDS", "100");
  luutest::SetEnv("LUU_PART_READER_CPU_SECONDS", "300");
  const std::string text = luutest::SlowStep(SamplePlate());
  ASSERT_FALSE(text.empty());
  const std::string slow = _temp / "slow.stp", sound = _temp / "sound.stp";
  luutest::WriteFile(slow, text);
  luutest::WriteFile(sound, SamplePlate());

  std::atomic<bool> stop{false};
  VOKStandalone::PartReadAhead reading(2, &stop);
  reading.Add(slow);
  reading.Add(sound);
  ASSERT_TRUE(WaitForReadings(reading, 1));  // the sound part, while the slow one is still read
  stop = true;
  std::string derived;
  EXPECT_EQ(Derive(slow, "slow", derived), 2);
  EXPECT_EQ(VOKStandalone::LastDerivationFailure(), "the part's reading was stopped");
  // Read before the stop, the sound part is whole; a path never added is not read either.
  EXPECT_EQ(Derive(sound, "sound", derived), 0);
  EXPECT_EQ(Derive(_temp / "never-added.stp", "never", derived), 2);
  EXPECT_EQ(VOKStandalone::LastDerivationFailure(), "the part's reading was stopped");
}

TEST_F(PartReadAheadTest, EndingWhileReadersRunEndsThem) {
  luutest::SetEnv("LUU_PART_READER_TIMEOUT_SECONDS", "100");
  luutest::SetEnv("LUU_PART_READER_CPU_SECONDS", "300");
  const std::string slow = _temp / "slow.stp";
  luutest::WriteFile(slow, luutest::SlowStep(SamplePlate()));
  const auto start = std::chrono::steady_clock::now();
  {
    VOKStandalone::PartReadAhead reading(1);
    reading.Add(slow);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the reader is running
  }
  // Ended with the read-ahead, not when the kernel is done (seconds) or the timeout (100 s).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
}

TEST_F(PartReadAheadTest, OneReadsAheadAtATime) {
  const std::vector<std::string> plates = Plates(1);
  {
    VOKStandalone::PartReadAhead first(1);
    VOKStandalone::PartReadAhead second(1);
    EXPECT_TRUE(first.Active());
    EXPECT_FALSE(second.Active());
    second.Add(plates[0]);
    EXPECT_EQ(second.Finished(), 0u);
  }
  VOKStandalone::PartReadAhead third(1);
  EXPECT_TRUE(third.Active());
  third.Add(plates[0]);
  EXPECT_TRUE(WaitForReadings(third, 1));
}

}  // namespace
