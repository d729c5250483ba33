// File paths composed with the platform separator, file deletion, and the digest
// that names extraction directories.
#include "VOKFilePath.h"

#include <sys/stat.h>
#include <unistd.h>

#include "PLMBasicFileUtilities.h"
#include "TestSupport.h"

namespace {

TEST(VOKFilePathTest, AppendingANameAddsOneSeparator) {
  const std::string s = VOK_PATH_SEPARATOR;
  VOKFilePath path("dir");
  path += "name.zip";
  EXPECT_EQ(std::string(path.ConvertToChar()), "dir" + s + "name.zip");
  VOKFilePath ended(("dir" + s).c_str());
  ended += VOKUnicodeString("name.zip");
  EXPECT_EQ(std::string(ended.GetText().ConvertToChar()), "dir" + s + "name.zip");
  VOKFilePath empty;
  EXPECT_TRUE(empty.IsEmpty());
  empty += "name.zip";
  EXPECT_EQ(std::string(static_cast<const char*>(empty)), "name.zip");
  EXPECT_TRUE(VOKFilePath("a") == VOKFilePath(VOKUnicodeString("a")));
  EXPECT_TRUE(VOKFilePath("a") != VOKFilePath("b"));
}

class DeleteFileTest : public luutest::HostTest {};

TEST_F(DeleteFileTest, DeletesFilesAndLinksButNotDirectoriesOrTargets) {
  std::string file = _temp / "file", target = _temp / "target", link = _temp / "link", dir = _temp / "dir";
  luutest::WriteFile(file, "x");
  luutest::WriteFile(target, "keep");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  struct stat info;
  EXPECT_EQ(_VOKDeleteFile(VOKFilePath(file.c_str())), S_OK);
  EXPECT_NE(lstat(file.c_str(), &info), 0);
  EXPECT_EQ(_VOKDeleteFile(VOKFilePath(link.c_str())), S_OK);
  EXPECT_NE(lstat(link.c_str(), &info), 0);
  EXPECT_EQ(luutest::ReadFile(target), "keep");
  EXPECT_EQ(_VOKDeleteFile(VOKFilePath(dir.c_str())), E_FAIL);
  EXPECT_EQ(lstat(dir.c_str(), &info), 0);
  EXPECT_EQ(_VOKDeleteFile(VOKFilePath((_temp / "missing").c_str())), E_FAIL);
  EXPECT_EQ(_VOKDeleteFile(VOKFilePath()), E_FAIL);
}

TEST(ComputeMD5Test, GivesThirtyTwoLowerCaseDigits) {
  struct Case {
    const char* text;
    const char* digest;
  } cases[] = {{"", "d41d8cd98f00b204e9800998ecf8427e"},
               {"abc", "900150983cd24fb0d6963f7d28e17f72"},
               {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"}};
  for (const Case& c : cases) {
    VOKUnicodeString digest("stale");
    EXPECT_EQ(PLMBasicFileUtilities::computeMD5FromString(c.text, digest), S_OK);
    EXPECT_EQ(std::string(digest.ConvertToChar()), c.digest) << c.text;
  }
}

}  // namespace
