// The version resources of the shipped programs and DLLs, read as Windows reads them
// (GetFileVersionInfoW, VerQueryValueW): the project's version in the fixed part and in the
// strings, the file's own name, and whether it is a program or a DLL.
#include <gtest/gtest.h>
#include <windows.h>
// After the platform's header, which it needs.
#include <winver.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

std::string Narrow(const wchar_t* text, UINT length) {
  // The length VerQueryValueW gives for a string counts its terminating NUL.
  while (length > 0 && text[length - 1] == L'\0') --length;
  if (length == 0) return "";
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &out[0], size, nullptr, nullptr);
  return out;
}

struct Shipped {
  const char* file;
  DWORD type;
};

}  // namespace

TEST(VersionResources, EveryShippedFileCarriesTheProjectsVersion) {
  const Shipped shipped[] = {
      {"lusearch.exe", VFT_APP},
      {"luu-part-reader.exe", VFT_APP},
      {"LUUtilities.dll", VFT_DLL},
      {"HostBindings.dll", VFT_DLL},
  };
  for (const Shipped& s : shipped) {
    const std::wstring path = luutest::FsPath(std::string(LUU_TEST_BIN) + "/" + s.file).wstring();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << s.file << " has no version resource (error " << GetLastError() << ")";
    std::vector<unsigned char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data())) << s.file;

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length)) << s.file;
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO)) << s.file;
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu) << s.file;
    const DWORD high = (DWORD{LUU_VERSION_MAJOR} << 16) | LUU_VERSION_MINOR;
    const DWORD low = DWORD{LUU_VERSION_PATCH} << 16;
    EXPECT_EQ(fixed->dwFileVersionMS, high) << s.file;
    EXPECT_EQ(fixed->dwFileVersionLS, low) << s.file;
    EXPECT_EQ(fixed->dwProductVersionMS, high) << s.file;
    EXPECT_EQ(fixed->dwProductVersionLS, low) << s.file;
    EXPECT_EQ(fixed->dwFileType, s.type) << s.file;

    const std::pair<const wchar_t*, std::string> strings[] = {
        {L"FileVersion", LUU_VERSION},
        {L"ProductVersion", LUU_VERSION},
        {L"ProductName", "LUUtilities"},
        {L"OriginalFilename", s.file},
    };
    for (const auto& entry : strings) {
      const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + entry.first;
      wchar_t* value = nullptr;
      UINT valueLength = 0;
      ASSERT_TRUE(VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &valueLength))
          << s.file << ": no " << Narrow(entry.first, static_cast<UINT>(wcslen(entry.first)));
      EXPECT_EQ(Narrow(value, valueLength), entry.second) << s.file;
    }
  }
}
