// Opening a file in its default application: the path reaches the desktop's
// opener (elsewhere than on Windows) or the shell's default action for its type
// (on Windows) as one argument, untouched by any shell, and the observer seam.
#include "VOKOpenWithDefaultApplication.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// After the platform's header.
#include <objbase.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "Environment.h"
#include "StandaloneHost.h"
#include "TestSupport.h"
#include "VOKUnicodeString.h"

namespace {

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

#ifdef _WIN32

std::wstring Wide(const std::string& text) {
  int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  int length =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
  if (length > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr,
                          nullptr);
  return text;
}

// The path as the system spells it in full.
std::string FullPath(const std::string& path) {
  std::wstring wide = Wide(path);
  wchar_t full[32768];
  DWORD length = ::GetFullPathNameW(wide.c_str(), 32768, full, nullptr);
  return length > 0 && length < 32768 ? Utf8(std::wstring(full, length)) : path;
}

#endif

class DefaultApplication : public luutest::HostTest {
 protected:
  // A stand-in application (DefaultApplication_probe) that writes its argument count and
  // arguments to a record file after some noise on standard output. Elsewhere than on Windows it
  // is "xdg-open", first on PATH; on Windows it opens the files of a type of this test alone.
  void InstallOpener() {
    _record = _temp / "record";
    luutest::SetEnv("RECORD", _record.c_str());
#ifdef _WIN32
    _extension = ".luuopen" + std::to_string(::GetCurrentProcessId());
    const std::wstring type = L"LUUtilitiesTest" + Wide(_extension);
    const std::wstring command = L"\"" + Wide(FullPath(luutest::Probe("DefaultApplication_probe"))) + L"\" \"%1\"";
    // The user's own file types; wine reads its types from the machine's only.
    const std::wstring classes = luutest::UnderWine() ? L"" : L"Software\\Classes\\";
    _root = luutest::UnderWine() ? HKEY_CLASSES_ROOT : HKEY_CURRENT_USER;
    _keys = {classes + Wide(_extension), classes + type};
    ASSERT_TRUE(SetDefault(_keys[0], type));
    ASSERT_TRUE(SetDefault(_keys[1] + L"\\shell\\open\\command", command));
#else
    std::string bin = _temp / "bin";
    ASSERT_EQ(::mkdir(bin.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(luutest::Probe("DefaultApplication_probe").c_str(), (bin + "/xdg-open").c_str()), 0);
    const char* path = std::getenv("PATH");
    _savedPath = path ? path : "";
    luutest::SetEnv("PATH", (bin + ":/usr/bin:/bin").c_str());
#endif
  }
  void TearDown() override {
#ifdef _WIN32
    for (const std::wstring& key : _keys) ::RegDeleteTreeW(_root, key.c_str());
#else
    if (!_savedPath.empty()) luutest::SetEnv("PATH", _savedPath.c_str());
#endif
    HostTest::TearDown();
  }
  // The opener runs on its own: wait for its record.
  std::string WaitForRecord() {
    for (int i = 0; i < 1000; ++i) {
      if (Exists(_record)) return luutest::ReadFile(_record);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "(the opener never ran)";
  }
#ifdef _WIN32
  bool SetDefault(const std::wstring& key, const std::wstring& value) {
    HKEY opened = nullptr;
    if (::RegCreateKeyExW(_root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr) != ERROR_SUCCESS)
      return false;
    const LONG result = ::RegSetValueExW(opened, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(opened);
    return result == ERROR_SUCCESS;
  }
  std::string _extension;
  HKEY _root = HKEY_CURRENT_USER;
  std::vector<std::wstring> _keys;
#endif
  std::string _record;
  std::string _savedPath;
};

#ifdef _WIN32

TEST_F(DefaultApplication, PathIsOneArgumentThatNoShellReads) {
  InstallOpener();
  // Windows holds no '"', '<', '>' or '|' in a name; the other signs a command interpreter reads
  // are here.
  std::string tricky = _temp / ("my file; & echo pwned & (touch pwned) ^ 'q' \xc3\xa9" + _extension);
  luutest::WriteFile(tricky, "x");
  luutest::StdoutCapture capture;
  VOKUnicodeString path(tricky.c_str());
  EXPECT_EQ(VOKOpenWithDefaultApplication(path.ConvertToUTF16()), S_OK);
  std::string record = WaitForRecord();
  EXPECT_EQ(capture.Take(), "") << "the opener wrote into our standard output";
  EXPECT_EQ(record, "1\n[" + FullPath(tricky) + "]\n");
  EXPECT_FALSE(Exists("pwned"));
  EXPECT_FALSE(Exists(_temp / "pwned"));
}

// The shell asks its callers for a single-threaded apartment of COM: the opener has one for the
// call, whatever the calling thread's state, and leaves that state as it was (no apartment, or
// the multithreaded one that the application chose).
TEST_F(DefaultApplication, TheShellHasItsApartmentAndTheCallersStaysAsItWas) {
  InstallOpener();
  for (const bool multithreaded : {false, true}) {
    SCOPED_TRACE(multithreaded ? "a thread in the multithreaded apartment" : "a thread without COM");
    const std::string file = _temp / (std::string(multithreaded ? "mta" : "none") + _extension);
    luutest::WriteFile(file, "x");
    HRESULT entered = S_OK, opened = E_UNEXPECTED, after = E_UNEXPECTED;
    APTTYPE type = APTTYPE_CURRENT;
    std::thread caller([&] {
      if (multithreaded) entered = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      VOKUnicodeString path(file.c_str());
      opened = VOKOpenWithDefaultApplication(path.ConvertToUTF16());
      APTTYPEQUALIFIER qualifier;
      after = ::CoGetApartmentType(&type, &qualifier);
      if (multithreaded && SUCCEEDED(entered)) ::CoUninitialize();
    });
    caller.join();
    ASSERT_EQ(entered, S_OK);
    EXPECT_EQ(opened, S_OK);
    if (multithreaded) {
      EXPECT_EQ(after, S_OK);
      EXPECT_EQ(type, APTTYPE_MTA);
    } else {
      EXPECT_EQ(after, CO_E_NOTINITIALIZED);
    }
    EXPECT_EQ(WaitForRecord(), "1\n[" + FullPath(file) + "]\n");
    ::DeleteFileW(Wide(_record).c_str());
  }
}

TEST_F(DefaultApplication, AVariableReferenceInThePathIsNeverExpanded) {
  LUU_SKIP_UNDER_WINE("wine's shell expands environment variables in the path of the file it opens");
  InstallOpener();
  std::string named = _temp / ("%PATH% %RECORD%" + _extension);
  luutest::WriteFile(named, "x");
  VOKUnicodeString path(named.c_str());
  EXPECT_EQ(VOKOpenWithDefaultApplication(path.ConvertToUTF16()), S_OK);
  EXPECT_EQ(WaitForRecord(), "1\n[" + FullPath(named) + "]\n");
}

TEST_F(DefaultApplication, RelativePathIsMadeFullNeverLookedForOnTheSearchPath) {
  InstallOpener();
  luutest::WriteFile(_temp / ("near" + _extension), "x");
  wchar_t before[MAX_PATH];
  ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, before), 0u);
  ASSERT_TRUE(::SetCurrentDirectoryW(Wide(_temp.path()).c_str()));
  VOKUnicodeString path(("near" + _extension).c_str());
  const HRESULT result = VOKOpenWithDefaultApplication(path.ConvertToUTF16());
  ::SetCurrentDirectoryW(before);  // the temporary area can then go
  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(WaitForRecord(), "1\n[" + FullPath(_temp / ("near" + _extension)) + "]\n");
}

TEST_F(DefaultApplication, FailsWithoutAnApplicationForTheTypeOrAPath) {
  InstallOpener();
  // A type no application opens (Windows itself then offers a window to choose one, so only
  // wine's answer can be checked), and a file of the known type that does not exist.
  if (luutest::UnderWine()) {
    const std::string unknown = _temp / "x.luuunknown";
    luutest::WriteFile(unknown, "x");
    VOKUnicodeString unknownPath(unknown.c_str());
    EXPECT_EQ(VOKOpenWithDefaultApplication(unknownPath.ConvertToUTF16()), E_FAIL);
  }
  VOKUnicodeString missing((_temp / ("missing" + _extension)).c_str());
  EXPECT_EQ(VOKOpenWithDefaultApplication(missing.ConvertToUTF16()), E_FAIL);
  EXPECT_EQ(VOKOpenWithDefaultApplication(u""), E_FAIL);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(Exists(_record)) << "an application ran";
}

#else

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
  luutest::SetEnv("PATH", (_temp / "empty").c_str());
  EXPECT_EQ(VOKOpenWithDefaultApplication(u"/tmp/x.xml"), E_FAIL);
  EXPECT_EQ(VOKOpenWithDefaultApplication(u""), E_FAIL);
}

#endif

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
  EXPECT_FALSE(Exists(_record)) << "the opener ran although observed";
}

}  // namespace
