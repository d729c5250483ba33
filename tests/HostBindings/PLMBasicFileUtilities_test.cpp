// The file utilities of the indexing framework: split, the index repository,
// working directories in the private temporary area.
#include "PLMBasicFileUtilities.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "AreaFixtures.h"
#include "PLMBasicFileCrawlUtilities.h"
#include "Privileges.h"
#include "StandaloneHost.h"
#include "TestSupport.h"
#include "ZipFixtures.h"

namespace {

// Copies a host list into a vector so that whole lists can be compared at once. Host lists count
// from 1, so the loop runs up to and including Size().
std::vector<std::string> Entries(const VOKListValVOKUnicodeString& list) {
  std::vector<std::string> out;
  for (int i = 1; i <= list.Size(); ++i) out.push_back(list[i].ConvertToChar());
  return out;
}

namespace fs = std::filesystem;

// Only the user may use `path`: its mode is exactly `mode`; on Windows, its access list grants
// nobody else anything.
::testing::AssertionResult OwnerOnly(const std::string& path, unsigned mode = 0700) {
#ifdef _WIN32
  (void)mode;
  if (luutest::IsOwnerOnly(path)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "'" << path << "' grants others access";
#else
  struct stat info;
  // lstat looks at a link itself and not at its target. A path that cannot be read counts as
  // 07777, which never equals the 0700 expected by default, so a missing directory fails the
  // check. The mask keeps the special bits too: 01700 would not pass as 0700.
  const unsigned found = lstat(path.c_str(), &info) != 0 ? 07777 : info.st_mode & 07777;
  if (found == mode) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "'" << path << "' has mode " << std::oct << found;
#endif
}

// Others may write `path`.
bool OpenToAll(const std::string& path) {
#ifdef _WIN32
  return luutest::OpenToEveryone(path);
#else
  // chmod sets the mode exactly, whereas the mode given when a directory is created is reduced by
  // the process's umask.
  return chmod(path.c_str(), 0777) == 0;
#endif
}

// A symbolic link at `link` to the directory `target`.
bool Link(const std::string& target, const std::string& link) {
  std::error_code error;
  // The overload with an error code does not throw, so a link that cannot be made comes back as
  // false and the calling test's assertion reports it.
  fs::create_directory_symlink(luutest::FsPath(target), luutest::FsPath(link), error);
  return !error;
}

// `path` as the host gives it: the separator of the platform before its last name.
std::string In(const std::string& directory, const std::string& name) { return directory + VOK_PATH_SEPARATOR + name; }

const char kNoReparsePoints[] = "wine's symbolic links are links of the host system, not reparse points";
const char kNoAccessLists[] = "wine does not keep access lists";

class FileUtilitiesTest : public luutest::HostTest {};

TEST_F(FileUtilitiesTest, SplitAppendsThePiecesInOrder) {
  // Empty pieces count: ";a;" gives three, the first and the last empty. There are two special
  // cases: an empty text gives no piece at all, and an empty separator gives the whole text as one
  // piece.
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
    // An entry already in the list must survive, since split appends and does not start the list
    // afresh.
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
  // VOK_PATH_SEPARATOR is a string literal, so it joins the name after it at compile time; the
  // same form would not compile with a variable.
  EXPECT_EQ(std::string(current.ConvertToChar()),
            VOKStandalone::TemporaryArea() + VOK_PATH_SEPARATOR "IndexRepository");

  std::string repository = _temp / "repo";
  // K is made in advance because a key only gives a directory that already exists.
  std::filesystem::create_directories(repository + "/K");
  ASSERT_EQ(PLMBasicFileUtilities::setIndexRepository(repository.c_str(), 1), S_OK);
  ASSERT_EQ(PLMBasicFileUtilities::getIndexRepository(current), S_OK);
  EXPECT_EQ(std::string(current.ConvertToChar()), repository);

  VOKUnicodeString directory("stale");
  EXPECT_EQ(PLMBasicFileUtilities::getIndexRepository("K", directory), S_OK);
  EXPECT_EQ(std::string(directory.ConvertToChar()), repository + VOK_PATH_SEPARATOR "K");

  // A key without a directory, or one that is not a plain name, gives nothing.
  for (const char* key : {"missing", "", ".", "..", "../repo", "K/..", "a\\b"}) {
    // Filled again in each round; otherwise the empty value left by the round before would satisfy
    // the check below.
    directory = "stale";
    // Some of these paths do exist: "../repo" and "K/.." both lead back to the repository. They
    // are refused for their form, not because nothing is found there.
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
  // symlink_status does not follow links, so a link to a directory would not pass.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(luutest::FsPath(path))));
#ifdef _WIN32
  EXPECT_TRUE(luutest::IsUsersOwn(path));
#else
  struct stat info;
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  // New files belong to the effective user of the process, which can differ from the real one, so
  // that is the user compared.
  EXPECT_EQ(info.st_uid, geteuid());
#endif
  // Asking again gives the same existing directory.
  VOKUnicodeString again;
  ASSERT_EQ(PLMBasicFileUtilities::getTemporaryDirectory("DataRepository", again), S_OK);
  EXPECT_TRUE(again == directory);

  for (const char* name : {"", "..", "a/b", "../escape", "a\\b"}) {
    directory = "stale";
    EXPECT_TRUE(FAILED(PLMBasicFileUtilities::getTemporaryDirectory(name, directory))) << name;
    EXPECT_TRUE(directory.IsEmpty()) << name;
  }
  // The area lies directly under the test's directory, so "../escape" would have been created here
  // had the name been joined without a check.
  EXPECT_FALSE(std::filesystem::exists(_temp / "escape"));

  // Placed after the checks that do not need access lists, so those still run under wine.
  LUU_SKIP_UNDER_WINE(kNoAccessLists);
  EXPECT_TRUE(OwnerOnly(path));
  EXPECT_TRUE(OwnerOnly(VOKStandalone::TemporaryArea()));
}

TEST_F(FileUtilitiesTest, AnExistingTemporaryAreaIsMadeOwnerOnly) {
  LUU_SKIP_UNDER_WINE(kNoAccessLists);
  std::string area = _temp / "loose";
  std::filesystem::create_directories(area);
  // Opened to everyone first, so the check at the end can only pass if the host itself narrowed
  // the access. Asking for a working directory is what triggers that.
  ASSERT_TRUE(OpenToAll(area));
  VOKStandalone::SetTemporaryArea(area);
  VOKUnicodeString directory;
  ASSERT_EQ(PLMBasicFileUtilities::getTemporaryDirectory("work", directory), S_OK);
  EXPECT_TRUE(OwnerOnly(area));
}

TEST_F(FileUtilitiesTest, ATemporaryAreaThatIsASymbolicLinkIsRefused) {
  LUU_SKIP_UNDER_WINE(kNoReparsePoints);
  std::string target = _temp / "elsewhere";
  std::filesystem::create_directories(target);
  std::string area = _temp / "link";
  ASSERT_TRUE(Link(target, area));
  VOKStandalone::SetTemporaryArea(area);
  VOKUnicodeString directory;
  EXPECT_TRUE(FAILED(PLMBasicFileUtilities::getTemporaryDirectory("work", directory)));
  EXPECT_TRUE(directory.IsEmpty());
  // The refusal has to come before anything is created, or the working directory would now exist
  // behind the link.
  EXPECT_FALSE(std::filesystem::exists(target + "/work"));
}

TEST_F(FileUtilitiesTest, ATemporaryAreaUnderASymbolicallyLinkedParentIsUsable) {
  LUU_SKIP_UNDER_WINE(kNoReparsePoints);
  // Home or cache directories often lie under a linked parent; only the area itself must be ours.
  std::string real = _temp / "real";
  std::filesystem::create_directories(real);
  std::string parent = _temp / "linked";
  ASSERT_TRUE(Link(real, parent));
  // Neither of the last two levels exists yet, so the host has to create them, passing through the
  // linked parent on the way.
  VOKStandalone::SetTemporaryArea(parent + "/cache/luutilities");
  VOKUnicodeString directory;
  ASSERT_EQ(PLMBasicFileUtilities::getTemporaryDirectory("work", directory), S_OK);
  // Looked up by the real path, to show that the directories were made behind the link.
  EXPECT_TRUE(std::filesystem::is_directory(luutest::FsPath(real + "/cache/luutilities/work")));
  LUU_SKIP_UNDER_WINE(kNoAccessLists);
  EXPECT_TRUE(OwnerOnly(real + "/cache/luutilities"));
}

TEST_F(FileUtilitiesTest, TheAreaPathIsCheckedAsAWholeWhateverItsSpelling) {
  // A real area in any spelling gives its directories in the plain one.
  std::string area = _temp / "area";
  // Taken literally, these spellings end in a dot or in nothing instead of "area". The path must
  // be reduced to its plain form before its last name is used.
  for (const std::string& spelling : {area + "/.", area + "//", area + "/./"}) {
    VOKStandalone::SetTemporaryArea(spelling);
    VOKUnicodeString directory;
    ASSERT_EQ(PLMBasicFileUtilities::getTemporaryDirectory("work", directory), S_OK) << spelling;
    EXPECT_EQ(std::string(directory.ConvertToChar()), area + VOK_PATH_SEPARATOR "work");
  }
  // None of these ends in a name of its own: the current directory, the root and the parent of the
  // area. Taking one as the area would mean changing access to a directory that serves other
  // purposes.
  for (const std::string& spelling : {std::string("."), std::string("/"), area + "/.."}) {
    VOKStandalone::SetTemporaryArea(spelling);
    VOKUnicodeString directory;
    EXPECT_TRUE(FAILED(PLMBasicFileUtilities::getTemporaryDirectory("work", directory))) << spelling;
    // This message quotes the spelling as it was given, whereas the one for a link gives the
    // cleaned path.
    EXPECT_EQ(VOKStandalone::TemporaryAreaError(),
              "the temporary area '" + spelling + "' does not name a directory of its own");
  }
}

TEST_F(FileUtilitiesTest, AnAreaThatIsALinkIsRefusedWhateverItsSpelling) {
  LUU_SKIP_UNDER_WINE(kNoReparsePoints);
  std::string target = _temp / "elsewhere";
  std::filesystem::create_directories(target);
  std::string link = _temp / "link";
  ASSERT_TRUE(Link(target, link));
  // On POSIX systems a trailing slash or "/." makes even lstat follow the link and see a plain
  // directory. The ending must be removed before the check, or only the first of these spellings
  // would be recognised as a link.
  for (const std::string& spelling : {link, link + "/", link + "/.", link + "//", link + "/./", link + "/./."}) {
    VOKStandalone::SetTemporaryArea(spelling);
    VOKUnicodeString directory("stale");
    EXPECT_TRUE(FAILED(PLMBasicFileUtilities::getTemporaryDirectory("work", directory))) << spelling;
    EXPECT_TRUE(directory.IsEmpty()) << spelling;
    // No repository has been set here, so the default inside the area is used and the refusal of
    // the area applies to it as well.
    EXPECT_TRUE(FAILED(PLMBasicFileUtilities::getIndexRepository(directory))) << spelling;
    EXPECT_EQ(VOKStandalone::TemporaryAreaError(), "'" + link + "' is a symbolic link, not a directory") << spelling;
  }
  // Not one of the spellings let anything be created behind the link.
  EXPECT_TRUE(std::filesystem::is_empty(target));
}

TEST_F(FileUtilitiesTest, DirectoriesOfTheAreaAreNeverLinksAndAreTheUsersOwn) {
  LUU_SKIP_UNDER_WINE(kNoReparsePoints);
  std::string area = VOKStandalone::TemporaryArea();
  std::string target = _temp / "elsewhere";
  std::filesystem::create_directories(area);
  std::filesystem::create_directories(target);
  // The only entry behind the links. It serves as a key below that must not be reachable, and the
  // listing later shows that nothing was added beside it.
  luutest::WriteFile(target + "/secret.txt", "secret");

  // A link planted as the index repository, a working directory or a key directory.
  ASSERT_TRUE(Link(target, area + "/IndexRepository"));
  ASSERT_TRUE(Link(target, area + "/DataRepository"));
  VOKUnicodeString directory;
  EXPECT_TRUE(FAILED(PLMBasicFileUtilities::getIndexRepository(directory)));
  EXPECT_TRUE(directory.IsEmpty());
  EXPECT_EQ(VOKStandalone::TemporaryAreaError(),
            "'" + In(area, "IndexRepository") + "' is a symbolic link, not a directory");
  EXPECT_TRUE(FAILED(PLMBasicFileUtilities::getTemporaryDirectory("DataRepository", directory)));
  // Only the directory was at fault: the path tried is given, for messages.
  EXPECT_EQ(std::string(directory.ConvertToChar()), In(area, "DataRepository"));
  // The name exists behind the linked repository, so following the link would find it; the refusal
  // comes from the repository itself.
  EXPECT_TRUE(FAILED(PLMBasicFileUtilities::getIndexRepository("secret.txt", directory)));

  std::string repository = _temp / "repo";
  std::filesystem::create_directories(repository);
  ASSERT_TRUE(Link(target, repository + "/K"));
  // This repository lies outside the temporary area, yet its key directories are held to the same
  // rule against links.
  ASSERT_EQ(PLMBasicFileUtilities::setIndexRepository(repository.c_str(), 1), S_OK);
  EXPECT_TRUE(FAILED(PLMBasicFileUtilities::getIndexRepository("K", directory)));
  // Unlike a working directory that fails, a refused key gives no path back.
  EXPECT_TRUE(directory.IsEmpty());
  EXPECT_EQ(luutest::ListTree(target), std::vector<std::string>{"secret.txt"});

  // A directory that others may write is made the user's alone.
  std::filesystem::create_directories(area + "/loose");
  ASSERT_TRUE(OpenToAll(area + "/loose"));
  ASSERT_EQ(PLMBasicFileUtilities::getTemporaryDirectory("loose", directory), S_OK);
  EXPECT_TRUE(OwnerOnly(area + "/loose"));

  // Giving a directory to another user needs rights that an ordinary account lacks. Without them
  // the test ends here, and the checks above still count.
  if (!luutest::CanActAsAnotherUser()) return;
  std::filesystem::create_directories(area + "/theirs");
  // A directory of another user is refused and not taken over, unlike the loose one above, which
  // belonged to the user and only had its access narrowed.
  ASSERT_TRUE(luutest::GiveToAnotherUser(area + "/theirs"));
  EXPECT_TRUE(FAILED(PLMBasicFileUtilities::getTemporaryDirectory("theirs", directory)));
  EXPECT_EQ(VOKStandalone::TemporaryAreaError(), "'" + In(area, "theirs") + "' belongs to another user");
  std::filesystem::create_directories(repository + "/T");
  ASSERT_TRUE(luutest::GiveToAnotherUser(repository + "/T"));
  EXPECT_TRUE(FAILED(PLMBasicFileUtilities::getIndexRepository("T", directory)));
}

TEST_F(FileUtilitiesTest, TheAreaLockIsExclusiveAndSharedByTheNestedHoldsOfAThread) {
  const std::string area = VOKStandalone::TemporaryArea();
  // What another process does: its own descriptor (or handle) of the area's lock, tried without waiting.
  auto lockedElsewhere = [&] { return luutest::AreaLockedElsewhere(area); };
  {
    // Taken by the constructor and released at the end of the scope. Taking it can fail, so Held()
    // has to be asked before relying on it.
    VOKStandalone::TemporaryAreaLock flow;
    ASSERT_TRUE(flow.Held());
    EXPECT_TRUE(lockedElsewhere());
    {
      // A hold inside a hold, and the host's own steps, do not wait on the process itself.
      VOKStandalone::TemporaryAreaLock nested;
      EXPECT_TRUE(nested.Held());
      VOKUnicodeString directory;
      // The host's own work on the area must go through while this thread holds the lock; waiting
      // for it here would never end.
      EXPECT_EQ(PLMBasicFileUtilities::getTemporaryDirectory("work", directory), S_OK);
      // The same area in another spelling is the same lock.
      VOKStandalone::SetTemporaryArea(area + "/.");
      VOKStandalone::TemporaryAreaLock respelled;
      EXPECT_TRUE(respelled.Held());
      // The spelling changes back while the lock taken under the other one is still held, so
      // releasing it must not depend on the area set at that moment.
      VOKStandalone::SetTemporaryArea(area);
    }
    // The inner locks have ended by now, but the area stays locked until the outermost one goes.
    EXPECT_TRUE(lockedElsewhere()) << "the inner hold released the flow's lock";
  }
  EXPECT_FALSE(lockedElsewhere());

  std::string file = _temp / "file";
  luutest::WriteFile(file, "x");
  // A regular file cannot serve as the area. The constructor then neither throws nor waits: Held()
  // is false and the reason is left in TemporaryAreaError().
  VOKStandalone::SetTemporaryArea(file);
  VOKStandalone::TemporaryAreaLock refused;
  EXPECT_FALSE(refused.Held());
  EXPECT_EQ(VOKStandalone::TemporaryAreaError(), "'" + file + "' is not a directory");
}

TEST_F(FileUtilitiesTest, TheSameAreaThroughALinkedParentIsTheSameLock) {
  LUU_SKIP_UNDER_WINE(kNoReparsePoints);
  const std::string area = VOKStandalone::TemporaryArea();
  VOKStandalone::TemporaryAreaLock flow;
  ASSERT_TRUE(flow.Held());
  const std::string alias = _temp / "alias";
  // The alias leads to the directory that contains the area, so alias + "/area" is the very
  // directory already locked, under a path that no clean-up of its text could reveal as equal.
  ASSERT_TRUE(Link(_temp.path(), alias));
  VOKStandalone::SetTemporaryArea(alias + "/area");
  // Would wait for ever if it were another lock.
  VOKStandalone::TemporaryAreaLock aliased;
  EXPECT_TRUE(aliased.Held());
}

TEST_F(FileUtilitiesTest, IsFileExistingIsTrueForRegularFilesOnly) {
  luutest::WriteFile(_temp / "file", "x");
  EXPECT_TRUE(PLMBasicFileCrawlUtilities::IsFileExisting((_temp / "file").c_str()));
  // A directory exists but is not a file, so existence alone is not enough.
  EXPECT_FALSE(PLMBasicFileCrawlUtilities::IsFileExisting(_temp.path().c_str()));
  EXPECT_FALSE(PLMBasicFileCrawlUtilities::IsFileExisting((_temp / "none").c_str()));
  EXPECT_FALSE(PLMBasicFileCrawlUtilities::IsFileExisting(""));
  // A name outside ASCII is UTF-8 whatever the system's code page.
  luutest::WriteFile(_temp / "fich\xC3\xA9", "x");
  EXPECT_TRUE(PLMBasicFileCrawlUtilities::IsFileExisting((_temp / "fich\xC3\xA9").c_str()));
#ifdef _WIN32
  // The device name can be opened like a file in any directory, yet it is not a regular file.
  EXPECT_FALSE(PLMBasicFileCrawlUtilities::IsFileExisting("NUL"));
#else
  // Exists and can be opened, but it is a device and not a regular file.
  EXPECT_FALSE(PLMBasicFileCrawlUtilities::IsFileExisting("/dev/null"));
#endif
}

// Unset, the area lies in the user's cache directory: its variable, else the system's place.
TEST(DefaultTemporaryAreaTest, LiesInTheUsersCacheDirectory) {
  // Uses neither the HostTest fixture nor SetTemporaryArea, so the path has to come from the
  // environment set up below.
  luutest::TempDir temp;
  const std::string cache = temp / "caf\xC3\xA9";
#ifdef _WIN32
  // On Windows setting a variable to an empty value removes it. The wide functions are used so
  // that the accented directory name does not pass through the system's code page.
  ASSERT_EQ(::_wputenv_s(L"LUU_TEMPORARY_AREA", L""), 0);
  ASSERT_EQ(::_wputenv_s(L"LOCALAPPDATA", luutest::FsPath(cache).wstring().c_str()), 0);
  const std::string expected = cache + "\\luutilities";
#else
  // Removed so that a value from the environment in which the tests run cannot decide the result.
  ASSERT_EQ(::unsetenv("LUU_TEMPORARY_AREA"), 0);
  // The last argument makes setenv replace a value that is already there.
  ASSERT_EQ(::setenv("XDG_CACHE_HOME", cache.c_str(), 1), 0);
  const std::string expected = cache + "/luutilities";
#endif
  EXPECT_EQ(VOKStandalone::TemporaryArea(), expected);
  VOKUnicodeString directory;
  // The cache directory itself was never created by the test, so the host has to make each missing
  // level down to "work".
  ASSERT_EQ(PLMBasicFileUtilities::getTemporaryDirectory("work", directory), S_OK)
      << VOKStandalone::TemporaryAreaError();
  EXPECT_EQ(std::string(directory.ConvertToChar()), In(expected, "work"));
  EXPECT_TRUE(fs::is_directory(luutest::FsPath(expected + "/work")));
}

}  // namespace
