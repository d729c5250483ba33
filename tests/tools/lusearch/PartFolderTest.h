// The fixture of the tests that run a lusearch command on a folder of parts: beside each other in
// the test's temporary directory, by absolute paths, the program's temporary area, the folder and
// the index file.
#ifndef LUU_TEST_PART_FOLDER_TEST_H
#define LUU_TEST_PART_FOLDER_TEST_H

#include <filesystem>
#include <string>

#include "CatalogueFiles.h"
#include "TestParts.h"
#include "TestSupport.h"

namespace luutest {

#ifdef _WIN32
inline constexpr char kSeparator[] = "\\";
#else
inline constexpr char kSeparator[] = "/";
#endif

class PartFolderTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    SilenceOpenCascade();
    _root = catalogue::files::AbsolutePath(_temp.path());
    _area = _root + kSeparator + "area";
    _folder = _root + kSeparator + "parts";
    _index = _root + kSeparator + "index.sqlite";
    std::filesystem::create_directories(FsPath(_folder));
  }

  // The path of `name` in the folder.
  std::string In(const std::string& name) const { return _folder + kSeparator + name; }

  std::string _root, _area, _folder, _index;
};

}  // namespace luutest

#endif
