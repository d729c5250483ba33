// The file utilities of the indexing framework: split, the index repository,
// working directories in the private temporary area.
#include "PLMBasicFileUtilities.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PLMBasicFileCrawlUtilities.h"
#include "StandaloneHost.h"
#include "TestSupport.h"

namespace {

std::vector<std::string> Entries(const VOKListValVOKUnicodeString& list) {
  std::vector<std::string> out;
  for (int i = 1; i <= list.Size(); ++i) out.push_back(list[i].ConvertToChar());
  return out;
}

mode_t Permissions(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return 07777;
  return info.st_mode & 07777;
}

class FileUtilitiesTest : public luutest::HostTest {};

TEST_F(FileUtilitiesTest, SplitAppendsThePiecesInOrder) {
  struct Case {
    const char *text, *separator;
    std::vector<std::string> pieces;
  } cases[] = {
      {"p;q;r", ";", {"p", "q", "r"}},
      {"x", ";", {"x"}},
      {"a;;b", ";", {"a", "", "b"}},
      {";a;", ";", {"", "a", ""}},
      {"1.0 2.0 3.0", " ", {"1.0", "2.0", "3.0"}},
      {"a::b::c", "::", {"a", "b", "c"}},
      {"\xC3\xA9;\xE2\x82\xAC", ";", {"\xC3\xA9", "\xE2\x82\xAC"}},
      {"", ";", {}},
      {"abc", "", {"abc"}},
  };
  for (const Case& c : cases) {
    VOKListValVOKUnicodeString list;
    list.Append("kept");
    EXPECT_EQ(PLMBasicFileUtilities::split(c.text, c.separator, list), S_OK);
    std::vector<std::string> expected{"kept"};
    expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(Entries(list), expected) << "'" << c.text << "' by '" << c.separator << "'";
  }
}

TEST_F(FileUtilitiesTest, TheIndexRepositoryIsProcessWideAndGivesTheDirectoryOfAKey) {
  VOKUnicodeString current;
  // Nothing set: the default lies in the temporary area.
  ASSERT_EQ(PLMBasicFileUtilities::getIndexRepository(current), S_OK);
  EXPECT_EQ(std::string(current.ConvertToChar()),
            VOKStandalone::TemporaryArea() + VOK_PATH_SEPARATOR "IndexRepository");

  std::string repository = _temp / "repo";
  std::filesystem::create_directories(repository + "/K");
  ASSERT_EQ(PLMBasicFileUtilities::setIndexRepository(repository.c_str(), 1), S_OK);
  ASSERT_EQ(PLMBasicFileUtilities::getIndexRepository(current), S_OK);
  EXPECT_EQ(std::string(current.ConvertToChar()), repository);

  VOKUnicodeString directory("stale");
  EXPECT_EQ(PLMBasicFileUtilities::getIndexRepository("K", directory), S_OK);
  EXPECT_EQ(std::string(directory.ConvertToChar()), repository + VOK_PATH_SEPARATOR "K");

  // A key without a directory, or one that is not a plain name, gives nothing.
  for (const char* key : {"missing", "", ".", "..", "../repo", "K/..", "a\\b"}) {
    directory = "stale";
    EXPECT_TRUE(FAILED(PLMBasicFileUtilities::getIndexRepository(key, directory))) << key;
    EXPECT_TRUE(directory.IsEmpty()) << key;
  }
  // A file named like a key is no directory.
  luutest::WriteFile(repository + "/F", "x");
  EXPECT_TRUE(FAILED(PLMBasicFileUtilities::getIndexRepository("F", directory)));
}

TEST_F(FileUtilitiesTest, WorkingDirectoriesAreOwnerOnly) {
  VOKUnicodeString directory;
  ASSERT_EQ(PLMBasicFileUtilities::getTemporaryDirectory("DataRepository", directory), S_OK);
  std::string path = directory.ConvertToChar();
  EXPECT_EQ(path, VOKStandalone::TemporaryArea() + VOK_PATH_SEPARATOR "DataRepository");
  struct stat info;
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_uid, geteuid());
  EXPECT_EQ(Permissions(path), 0700);
  EXPECT_EQ(Permissions(VOKStandalone::TemporaryArea()), 0700);
  // Asking again gives the same existing directory.
  VOKUnicodeString again;
  ASSERT_EQ(PLMBasicFileUtilities::getTemporaryDirectory("DataRepository", again), S_OK);
  EXPECT_TRUE(again == directory);

  for (const char* name : {"", "..", "a/b", "../escape", "a\\b"}) {
    directory = "stale";
    EXPECT_TRUE(FAILED(PLMBasicFileUtilities::getTemporaryDirectory(name, directory))) << name;
    EXPECT_TRUE(directory.IsEmpty()) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(_temp / "escape"));
}

TEST_F(FileUtilitiesTest, AnExistingTemporaryAreaIsMadeOwnerOnly) {
  std::string area = _temp / "loose";
  std::filesystem::create_directories(area);
  chmod(area.c_str(), 0777);
  VOKStandalone::SetTemporaryArea(area);
  VOKUnicodeString directory;
  ASSERT_EQ(PLMBasicFileUtilities::getTemporaryDirectory("work", directory), S_OK);
  EXPECT_EQ(Permissions(area), 0700);
}

TEST_F(FileUtilitiesTest, ATemporaryAreaThatIsASymbolicLinkIsRefused) {
  std::string target = _temp / "elsewhere";
  std::filesystem::create_directories(target);
  std::string area = _temp / "link";
  ASSERT_EQ(symlink(target.c_str(), area.c_str()), 0);
  VOKStandalone::SetTemporaryArea(area);
  VOKUnicodeString directory;
  EXPECT_TRUE(FAILED(PLMBasicFileUtilities::getTemporaryDirectory("work", directory)));
  EXPECT_TRUE(directory.IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(target + "/work"));
}

TEST_F(FileUtilitiesTest, ATemporaryAreaUnderASymbolicallyLinkedParentIsUsable) {
  // Home or cache directories often lie under a linked parent; only the area itself must be ours.
  std::string real = _temp / "real";
  std::filesystem::create_directories(real);
  std::string parent = _temp / "linked";
  ASSERT_EQ(symlink(real.c_str(), parent.c_str()), 0);
  VOKStandalone::SetTemporaryArea(parent + "/cache/luutilities");
  VOKUnicodeString directory;
  ASSERT_EQ(PLMBasicFileUtilities::getTemporaryDirectory("work", directory), S_OK);
  EXPECT_TRUE(std::filesystem::is_directory(real + "/cache/luutilities/work"));
  EXPECT_EQ(Permissions(real + "/cache/luutilities"), 0700);
}

TEST_F(FileUtilitiesTest, IsFileExistingIsTrueForRegularFilesOnly) {
  luutest::WriteFile(_temp / "file", "x");
  EXPECT_TRUE(PLMBasicFileCrawlUtilities::IsFileExisting((_temp / "file").c_str()));
  EXPECT_FALSE(PLMBasicFileCrawlUtilities::IsFileExisting(_temp.path().c_str()));
  EXPECT_FALSE(PLMBasicFileCrawlUtilities::IsFileExisting((_temp / "none").c_str()));
  EXPECT_FALSE(PLMBasicFileCrawlUtilities::IsFileExisting(""));
}

}  // namespace
