// The file utilities of the indexing framework: split, the index repository,
// working directories in the private temporary area.
#include "PLMBasicFileUtilities.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PLMBasicFileCrawlUtilities.h"
#include "Privileges.h"
#include "StandaloneHost.h"
#include "TestSupport.h"
#include "ZipFixtures.h"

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

TEST_F(FileUtilitiesTest, TheAreaPathIsCheckedAsAWholeWhateverItsSpelling) {
  std::string target = _temp / "elsewhere";
  std::filesystem::create_directories(target);
  std::string link = _temp / "link";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  for (const std::string& spelling : {link, link + "/", link + "/.", link + "//", link + "/./", link + "/./."}) {
    VOKStandalone::SetTemporaryArea(spelling);
    VOKUnicodeString directory("stale");
    EXPECT_TRUE(FAILED(PLMBasicFileUtilities::getTemporaryDirectory("work", directory))) << spelling;
    EXPECT_TRUE(directory.IsEmpty()) << spelling;
    EXPECT_TRUE(FAILED(PLMBasicFileUtilities::getIndexRepository(directory))) << spelling;
    EXPECT_EQ(VOKStandalone::TemporaryAreaError(), "'" + link + "' is a symbolic link, not a directory") << spelling;
  }
  EXPECT_TRUE(std::filesystem::is_empty(target));

  // A real area in any spelling gives its directories in the plain one.
  std::string area = _temp / "area";
  for (const std::string& spelling : {area + "/.", area + "//", area + "/./"}) {
    VOKStandalone::SetTemporaryArea(spelling);
    VOKUnicodeString directory;
    ASSERT_EQ(PLMBasicFileUtilities::getTemporaryDirectory("work", directory), S_OK) << spelling;
    EXPECT_EQ(std::string(directory.ConvertToChar()), area + VOK_PATH_SEPARATOR "work");
  }
  for (const std::string& spelling : {std::string("."), std::string("/"), area + "/.."}) {
    VOKStandalone::SetTemporaryArea(spelling);
    VOKUnicodeString directory;
    EXPECT_TRUE(FAILED(PLMBasicFileUtilities::getTemporaryDirectory("work", directory))) << spelling;
    EXPECT_EQ(VOKStandalone::TemporaryAreaError(),
              "the temporary area '" + spelling + "' does not name a directory of its own");
  }
}

TEST_F(FileUtilitiesTest, DirectoriesOfTheAreaAreNeverLinksAndAreTheUsersOwn) {
  std::string area = VOKStandalone::TemporaryArea();
  std::string target = _temp / "elsewhere";
  std::filesystem::create_directories(area);
  std::filesystem::create_directories(target);
  luutest::WriteFile(target + "/secret.txt", "secret");

  // A link planted as the index repository, a working directory or a key directory.
  ASSERT_EQ(symlink(target.c_str(), (area + "/IndexRepository").c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), (area + "/DataRepository").c_str()), 0);
  VOKUnicodeString directory;
  EXPECT_TRUE(FAILED(PLMBasicFileUtilities::getIndexRepository(directory)));
  EXPECT_TRUE(directory.IsEmpty());
  EXPECT_EQ(VOKStandalone::TemporaryAreaError(), "'" + area + "/IndexRepository' is a symbolic link, not a directory");
  EXPECT_TRUE(FAILED(PLMBasicFileUtilities::getTemporaryDirectory("DataRepository", directory)));
  // Only the directory was at fault: the path tried is given, for messages.
  EXPECT_EQ(std::string(directory.ConvertToChar()), area + "/DataRepository");
  EXPECT_TRUE(FAILED(PLMBasicFileUtilities::getIndexRepository("secret.txt", directory)));

  std::string repository = _temp / "repo";
  std::filesystem::create_directories(repository);
  ASSERT_EQ(symlink(target.c_str(), (repository + "/K").c_str()), 0);
  ASSERT_EQ(PLMBasicFileUtilities::setIndexRepository(repository.c_str(), 1), S_OK);
  EXPECT_TRUE(FAILED(PLMBasicFileUtilities::getIndexRepository("K", directory)));
  EXPECT_TRUE(directory.IsEmpty());
  EXPECT_EQ(luutest::ListTree(target), std::vector<std::string>{"secret.txt"});

  // A directory that others may write is made the user's alone.
  std::filesystem::create_directories(area + "/loose");
  chmod((area + "/loose").c_str(), 0777);
  ASSERT_EQ(PLMBasicFileUtilities::getTemporaryDirectory("loose", directory), S_OK);
  EXPECT_EQ(Permissions(area + "/loose"), 0700);

  if (!luutest::CanActAsAnotherUser()) return;
  std::filesystem::create_directories(area + "/theirs");
  ASSERT_TRUE(luutest::GiveToAnotherUser(area + "/theirs"));
  EXPECT_TRUE(FAILED(PLMBasicFileUtilities::getTemporaryDirectory("theirs", directory)));
  EXPECT_EQ(VOKStandalone::TemporaryAreaError(), "'" + area + "/theirs' belongs to another user");
  std::filesystem::create_directories(repository + "/T");
  ASSERT_TRUE(luutest::GiveToAnotherUser(repository + "/T"));
  EXPECT_TRUE(FAILED(PLMBasicFileUtilities::getIndexRepository("T", directory)));
}

TEST_F(FileUtilitiesTest, TheAreaLockIsExclusiveAndSharedWithinTheProcess) {
  const std::string area = VOKStandalone::TemporaryArea();
  // What another process does: its own descriptor of the area, locked without waiting.
  auto lockedElsewhere = [&] {
    int fd = open(area.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;
    bool busy = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return busy;
  };
  {
    VOKStandalone::TemporaryAreaLock flow;
    ASSERT_TRUE(flow.Held());
    EXPECT_TRUE(lockedElsewhere());
    {
      // A hold inside a hold, and the host's own steps, do not wait on the process itself.
      VOKStandalone::TemporaryAreaLock nested;
      EXPECT_TRUE(nested.Held());
      VOKUnicodeString directory;
      EXPECT_EQ(PLMBasicFileUtilities::getTemporaryDirectory("work", directory), S_OK);
      // The same area reached through a linked parent is the same lock.
      const std::string alias = _temp / "alias";
      ASSERT_EQ(symlink(_temp.path().c_str(), alias.c_str()), 0);
      VOKStandalone::SetTemporaryArea(alias + "/area");
      VOKStandalone::TemporaryAreaLock aliased;
      EXPECT_TRUE(aliased.Held());
      VOKStandalone::SetTemporaryArea(area);
    }
    EXPECT_TRUE(lockedElsewhere()) << "the inner hold released the flow's lock";
  }
  EXPECT_FALSE(lockedElsewhere());

  std::string file = _temp / "file";
  luutest::WriteFile(file, "x");
  VOKStandalone::SetTemporaryArea(file);
  VOKStandalone::TemporaryAreaLock refused;
  EXPECT_FALSE(refused.Held());
  EXPECT_EQ(VOKStandalone::TemporaryAreaError(), "'" + file + "' is not a directory");
}

TEST_F(FileUtilitiesTest, IsFileExistingIsTrueForRegularFilesOnly) {
  luutest::WriteFile(_temp / "file", "x");
  EXPECT_TRUE(PLMBasicFileCrawlUtilities::IsFileExisting((_temp / "file").c_str()));
  EXPECT_FALSE(PLMBasicFileCrawlUtilities::IsFileExisting(_temp.path().c_str()));
  EXPECT_FALSE(PLMBasicFileCrawlUtilities::IsFileExisting((_temp / "none").c_str()));
  EXPECT_FALSE(PLMBasicFileCrawlUtilities::IsFileExisting(""));
}

}  // namespace
