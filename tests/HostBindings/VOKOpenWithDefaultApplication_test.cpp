// Opening a file in its default application: the path reaches the desktop's
// opener as one argument, untouched by any shell, and the observer seam.
#include "VOKOpenWithDefaultApplication.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "StandaloneHost.h"
#include "TestSupport.h"
#include "VOKUnicodeString.h"

namespace {

class DefaultApplication : public luutest::HostTest {
 protected:
  // A stand-in "xdg-open", first on PATH, that writes its argument count and arguments to
  // a record file (renamed into place when complete) after some noise on standard output.
  void InstallOpener() {
    std::string bin = _temp / "bin";
    ASSERT_EQ(::mkdir(bin.c_str(), 0700), 0);
    std::string opener = bin + "/xdg-open";
    luutest::WriteFile(
        opener,
        "#!/bin/sh\n"
        "echo noise from the opener\n"
        "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > \"$RECORD.tmp\"\n"
        "mv \"$RECORD.tmp\" \"$RECORD\"\n");
    ASSERT_EQ(::chmod(opener.c_str(), 0700), 0);
    _record = _temp / "record";
    const char* path = std::getenv("PATH");
    _savedPath = path ? path : "";
    ::setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("RECORD", _record.c_str(), 1);
  }
  void TearDown() override {
    if (!_savedPath.empty()) ::setenv("PATH", _savedPath.c_str(), 1);
    HostTest::TearDown();
  }
  // The opener runs on its own: wait for its record.
  std::string WaitForRecord() {
    for (int i = 0; i < 1000; ++i) {
      if (::access(_record.c_str(), F_OK) == 0) return luutest::ReadFile(_record);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "(the opener never ran)";
  }
  std::string _record;
  std::string _savedPath;
};

TEST_F(DefaultApplication, PathIsOneArgumentThatNoShellReads) {
  InstallOpener();
  std::string tricky = _temp / "my file; touch pwned $(touch pwned2) `touch pwned3` 'q' \"d\" \xc3\xa9.xml";
  luutest::StdoutCapture capture;
  VOKUnicodeString path(tricky.c_str());
  EXPECT_EQ(VOKOpenWithDefaultApplication(path.ConvertToUTF16()), S_OK);
  std::string record = WaitForRecord();
  EXPECT_EQ(capture.Take(), "") << "the opener wrote into our standard output";
  EXPECT_EQ(record, "1\n[" + tricky + "]\n");
  for (const char* name : {"pwned", "pwned2", "pwned3"}) EXPECT_NE(::access(name, F_OK), 0) << name;
}

TEST_F(DefaultApplication, RelativePathIsNeverTakenForAnOption) {
  InstallOpener();
  EXPECT_EQ(VOKOpenWithDefaultApplication(u"--help"), S_OK);
  EXPECT_EQ(WaitForRecord(), "1\n[./--help]\n");
}

TEST_F(DefaultApplication, FailsWithoutAnOpenerOrAPath) {
  const char* path = std::getenv("PATH");
  _savedPath = path ? path : "";
  ::setenv("PATH", (_temp / "empty").c_str(), 1);
  EXPECT_EQ(VOKOpenWithDefaultApplication(u"/tmp/x.xml"), E_FAIL);
  EXPECT_EQ(VOKOpenWithDefaultApplication(u""), E_FAIL);
}

TEST_F(DefaultApplication, ObserverSeesTheCallInsteadOfTheOpener) {
  InstallOpener();
  std::vector<std::string> seen;
  VOKStandalone::SetDefaultApplicationObserver([&](const std::string& p) { seen.push_back(p); });
  // e-acute, a pair for U+1F600, and an unpaired surrogate.
  std::u16string text = u"/d/\u00e9";
  text += char16_t(0xD83D);
  text += char16_t(0xDE00);
  text += char16_t(0xDC00);
  EXPECT_EQ(VOKOpenWithDefaultApplication(text), S_OK);
  VOKStandalone::SetDefaultApplicationObserver(nullptr);
  EXPECT_THAT(seen, ::testing::ElementsAre("/d/\xc3\xa9\xf0\x9f\x98\x80\xef\xbf\xbd"));
  EXPECT_NE(::access(_record.c_str(), F_OK), 0) << "the opener ran although observed";
}

}  // namespace
