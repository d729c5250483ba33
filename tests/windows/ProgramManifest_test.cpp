// The programs' manifests on Windows (cmake/windows/program.manifest): read from
// each program as the system reads it when it starts one, its resource 1 of
// type RT_MANIFEST.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

std::string Manifest(std::wstring program) {
  for (wchar_t& c : program)
    if (c == L'/') c = L'\\';
  HMODULE module =
      ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) return "";
  std::string text;
  if (HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
    const DWORD size = ::SizeofResource(module, found);
    HGLOBAL loaded = ::LoadResource(module, found);
    const char* bytes = loaded ? static_cast<const char*>(::LockResource(loaded)) : nullptr;
    if (bytes) text.assign(bytes, size);
  }
  ::FreeLibrary(module);
  return text;
}

TEST(ProgramManifest, EveryProgramIsLongPathAwareAndRunsAsItsInvoker) {
  for (const wchar_t* program : {LUU_LUSEARCH_PROGRAM, LUU_PART_READER_PROGRAM}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(program)));
    const std::string manifest = Manifest(program);
    ASSERT_FALSE(manifest.empty());
    EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true"
                            "</longPathAware>"),
              std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\""), std::string::npos) << manifest;
    // No code page of its own: names reach the system in UTF-16.
    EXPECT_EQ(manifest.find("<activeCodePage"), std::string::npos) << manifest;
  }
}

}  // namespace
