// File paths composed with the platform separator, file deletion, and the digest
// that names extraction directories.
#include "VOKFilePath.h"

#include <filesystem>
#include <system_error>

#include "PLMBasicFileUtilities.h"
#include "TestSupport.h"

namespace {

TEST(VOKFilePathTest, AppendingANameAddsOneSeparator) {
  const std::string s = VOK_PATH_SEPARATOR;
  VOKFilePath path("dir");
  path += "name.zip";
  EXPECT_EQ(std::string(path.ConvertToChar()), "dir" + s + "name.zip");
  // A path that already ends in the separator gets no second one.
  VOKFilePath ended(("dir" + s).c_str());
  ended += VOKUnicodeString("name.zip");
  EXPECT_EQ(std::string(ended.GetText().ConvertToChar()), "dir" + s + "name.zip");
  VOKFilePath empty;
  EXPECT_TRUE(empty.IsEmpty());
  // Nothing is put before the first name of an empty path: a leading separator would turn a
  // relative name into one at the root.
  empty += "name.zip";
  EXPECT_EQ(std::string(static_cast<const char*>(empty)), "name.zip");
  EXPECT_TRUE(VOKFilePath("a") == VOKFilePath(VOKUnicodeString("a")));
  EXPECT_TRUE(VOKFilePath("a") != VOKFilePath("b"));
}

class DeleteFileTest : public luutest::HostTest {};

// Whether anything (a link itself included) is at `path`.
bool Present(const std::string& path) {
  std::error_code error;
  // The status is taken without following links, so a link whose target is gone still counts as
  // present, which a plain existence test would deny. If the status cannot be read at all, the
  // type is not "not_found" and the answer is true as well.
  return std::filesystem::symlink_status(luutest::FsPath(path), error).type() != std::filesystem::file_type::not_found;
}

TEST_F(DeleteFileTest, DeletesFilesButNotDirectories) {
  // A name outside ASCII: the path is UTF-8 whatever the system's code page.
  std::string file = _temp / "file", accented = _temp / "fich\xC3\xA9", dir = _temp / "dir";
  luutest::WriteFile(file, "x");
  luutest::WriteFile(accented, "x");
  ASSERT_TRUE(std::filesystem::create_directory(luutest::FsPath(dir)));
  for (const std::string& path : {file, accented}) {
    EXPECT_EQ(_VOKDeleteFile(VOKFilePath(path.c_str())), S_OK) << path;
    EXPECT_FALSE(Present(path)) << path;
  }
  // The directory is empty, so its kind and not its content is what makes the deletion fail.
  EXPECT_EQ(_VOKDeleteFile(VOKFilePath(dir.c_str())), E_FAIL);
  EXPECT_TRUE(Present(dir));
  EXPECT_EQ(_VOKDeleteFile(VOKFilePath((_temp / "missing").c_str())), E_FAIL);
  EXPECT_EQ(_VOKDeleteFile(VOKFilePath()), E_FAIL);
}

TEST_F(DeleteFileTest, DeletesALinkButNotItsTarget) {
  LUU_SKIP_UNDER_WINE("wine's symbolic links are links of the host system, not reparse points");
  std::string target = _temp / "target", link = _temp / "link";
  luutest::WriteFile(target, "keep");
  std::error_code error;
  // The target exists before the link is made, so a deletion that followed the link would really
  // remove it and the last check would fail.
  std::filesystem::create_symlink(luutest::FsPath(target), luutest::FsPath(link), error);
  ASSERT_FALSE(error) << error.message();
  EXPECT_EQ(_VOKDeleteFile(VOKFilePath(link.c_str())), S_OK);
  EXPECT_FALSE(Present(link));
  EXPECT_EQ(luutest::ReadFile(target), "keep");
}

TEST(ComputeMD5Test, GivesThirtyTwoLowerCaseDigits) {
  struct Case {
    const char* text;
    const char* digest;
  } cases[] = {{"", "d41d8cd98f00b204e9800998ecf8427e"},
               {"abc", "900150983cd24fb0d6963f7d28e17f72"},
               {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"}};
  for (const Case& c : cases) {
    // The result starts with other text, so a digest that was appended, or never written, would
    // not match.
    VOKUnicodeString digest("stale");
    EXPECT_EQ(PLMBasicFileUtilities::computeMD5FromString(c.text, digest), S_OK);
    EXPECT_EQ(std::string(digest.ConvertToChar()), c.digest) << c.text;
  }
}

}  // namespace
