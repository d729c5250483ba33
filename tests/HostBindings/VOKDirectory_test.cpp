// The host's directory functions on a real file system.
#include "VOKDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "DirectoryFixtures.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

using luutest::FsPath;
using luutest::MakeLink;
using luutest::TempDir;

bool MakeDir(const std::string& path) { return luutest::NewDirectory(path); }

// Drains a fresh listing into a set and closes it. A path that cannot be opened gives an empty
// set, which no readable directory gives, since even an empty one lists "." and "..". A failing
// read also ends the loop, so the names gathered up to then are returned without a sign of the
// error.
std::set<std::string> ListNames(const std::string& path) {
  std::set<std::string> names;
  VOKDirectory listing = nullptr;
  if (VOKOpenDirectory(path.c_str(), &listing) != 0) return names;
  VOKDirectoryEntry entry;
  int end = 0;
  while (VOKReadDirectory(listing, &entry, &end) == 0 && !end) names.insert(entry.name);
  VOKCloseDirectory(listing);
  return names;
}

// Reads a listing the caller has already opened and leaves it open, so the caller still has to
// close it. Reading uses the listing up: a second call on the same listing would find it at its
// end and give an empty set.
std::set<std::string> NamesOf(VOKDirectory listing) {
  std::set<std::string> names;
  VOKDirectoryEntry entry;
  int end = 0;
  while (VOKReadDirectory(listing, &entry, &end) == 0 && !end) names.insert(entry.name);
  return names;
}

bool Exists(const std::string& path) { return luutest::PathExists(path); }

TEST(VOKDirectory, ListingGivesEveryEntryThenTheEnd) {
  TempDir dir;
  luutest::WriteFile(dir / "a.txt", "a");
  luutest::WriteFile(dir / ".hidden", "h");
  ASSERT_TRUE(MakeDir(dir / "sub"));

  EXPECT_EQ(ListNames(dir.path()), (std::set<std::string>{".", "..", ".hidden", "a.txt", "sub"}));

  // The second pass counts instead of collecting, because the set above would hide an entry
  // delivered twice. The three entries made here plus "." and ".." give 5.
  VOKDirectory listing = nullptr;
  ASSERT_EQ(VOKOpenDirectory(dir.path().c_str(), &listing), 0);
  VOKDirectoryEntry entry;
  int end = 0;
  int count = 0;
  while (VOKReadDirectory(listing, &entry, &end) == 0 && !end) ++count;
  EXPECT_EQ(count, 5);
  // The loop stops on a failing read as well, so this flag is what shows that it stopped at the
  // true end.
  EXPECT_EQ(end, 1);
  // Past the end the listing keeps saying so.
  EXPECT_EQ(VOKReadDirectory(listing, &entry, &end), 0);
  EXPECT_EQ(end, 1);
  EXPECT_EQ(VOKCloseDirectory(listing), 0);
}

TEST(VOKDirectory, OpenRefusesALinkToADirectory) {
  LUU_REQUIRE_MEANINGFUL_LINKS();
  TempDir dir;
  TempDir outside;
  // The link leads to a real directory, so a call that followed it would succeed. The failure
  // below can only come from refusing the link itself.
  ASSERT_TRUE(MakeLink(outside.path(), dir / "link"));
  // Starting from a non-null value makes the later check meaningful: a variable that began as
  // nullptr would pass even if the failing call never wrote to it.
  VOKDirectory listing = reinterpret_cast<VOKDirectory>(&dir);  // must be cleared
  EXPECT_EQ(VOKOpenDirectory((dir / "link").c_str(), &listing), -1);
  EXPECT_EQ(listing, nullptr);
}

TEST(VOKDirectory, OpenRefusesWhatIsNoDirectory) {
  TempDir dir;
  luutest::WriteFile(dir / "file", "x");

  // One path for each reason to refuse: something that exists but is a regular file, a name that
  // is absent, and an empty path.
  for (const std::string& path : {dir / "file", dir / "missing", std::string()}) {
    VOKDirectory listing = reinterpret_cast<VOKDirectory>(&dir);  // must be cleared
    EXPECT_EQ(VOKOpenDirectory(path.c_str(), &listing), -1) << path;
    EXPECT_EQ(listing, nullptr) << path;
  }
  EXPECT_EQ(VOKOpenDirectory(dir.path().c_str(), nullptr), -1);
  EXPECT_EQ(VOKCloseDirectory(nullptr), -1);
  VOKDirectoryEntry entry;
  // 7 is neither of the values a read reports, so the 0 below shows that a failing read resets the
  // flag. A loop that tested only the flag would therefore not stop on an error, which is why the
  // loops here test the return value first.
  int end = 7;
  EXPECT_EQ(VOKReadDirectory(nullptr, &entry, &end), -1);
  EXPECT_EQ(end, 0);
}

TEST(VOKDirectory, MakePathJoinsWithTheSeparator) {
  const std::string sep = VOK_PATH_SEPARATOR;
  struct Case {
    std::string directory;
    std::string name;
    std::string expected;
  };
  // The separator is added only when the directory part is non-empty and does not already end in
  // one. An empty directory gives the bare name, so the result stays relative, while an empty name
  // still gets the separator after the directory. Slashes already inside the directory part are
  // kept as they are on every platform.
  const Case cases[] = {
      {"dir", "file", "dir" + sep + "file"},
      {"/a/b", "c.txt", "/a/b" + sep + "c.txt"},
      {"/a/b" + sep, "c.txt", "/a/b" + sep + "c.txt"},  // no doubled separator
      {"", "file", "file"},
      {"dir", "", "dir" + sep},
  };
  for (const Case& c : cases) {
    char out[64];
    // This has to be an ASSERT: the buffer is not initialised, and the next line reads it as a
    // string.
    ASSERT_EQ(VOKMakePath(c.directory.c_str(), c.name.c_str(), out, sizeof(out)), 0) << c.directory << " " << c.name;
    EXPECT_EQ(std::string(out), c.expected);
  }
}

TEST(VOKDirectory, MakePathRefusesWhatDoesNotFit) {
  // Eight bytes are the exact need of the first call: 3 for "abc", 1 for the separator, 3 for
  // "def" and 1 for the NUL. One more letter in the name makes it 9.
  char out[8];
  ASSERT_EQ(VOKMakePath("abc", "def", out, sizeof(out)), 0);  // 7 bytes and the NUL: fits exactly
  EXPECT_EQ(std::string(out), std::string("abc") + VOK_PATH_SEPARATOR + "def");
  EXPECT_EQ(VOKMakePath("abc", "defg", out, sizeof(out)), -1);
  // The buffer still held the joined path of the successful call, so the empty string shows that a
  // result which does not fit is cleared, not left stale or cut short.
  EXPECT_STREQ(out, "");
  EXPECT_EQ(VOKMakePath(nullptr, "a", out, sizeof(out)), -1);
  EXPECT_EQ(VOKMakePath("a", nullptr, out, sizeof(out)), -1);
  // A plausible size is passed with the null buffer, so that the size cannot be the cause of the
  // refusal.
  EXPECT_EQ(VOKMakePath("a", "b", nullptr, 8), -1);
  EXPECT_EQ(VOKMakePath("a", "b", out, 0), -1);
}

TEST(VOKDirectory, FileInfoDescribesALinkItself) {
  LUU_REQUIRE_MEANINGFUL_LINKS();
  TempDir dir;
  luutest::WriteFile(dir / "file", "12345");
  ASSERT_TRUE(MakeDir(dir / "sub"));
  ASSERT_TRUE(MakeLink(dir / "sub", dir / "dirlink"));
  ASSERT_TRUE(MakeLink(dir / "file", dir / "filelink"));
  // Nothing is ever created at "nowhere". A lookup that followed links would fail on this entry,
  // while describing the link itself succeeds.
  ASSERT_TRUE(MakeLink(dir / "nowhere", dir / "dangling"));

  struct Case {
    std::string name;
    unsigned short type;
  };
  // The type bits are written as numbers, not as the VOK_MODE_ constants, so the test also pins
  // the values callers see. All three links give 0xA000, whether they lead to a directory, a file
  // or nothing.
  const Case cases[] = {
      {"file", 0x8000}, {"sub", 0x4000}, {"dirlink", 0xA000}, {"filelink", 0xA000}, {"dangling", 0xA000}};
  for (const Case& c : cases) {
    VOKFileInfo info{};
    ASSERT_EQ(VOKGetFileInfo((dir / c.name).c_str(), &info), 0) << c.name;
    // The mask drops the permission bits, which differ between platforms and file systems.
    EXPECT_EQ(info.mode & VOK_MODE_TYPE, c.type) << c.name;
  }
}

TEST(VOKDirectory, FileInfoDescribesTheEntryItself) {
  TempDir dir;
  luutest::WriteFile(dir / "file", "12345");
  ASSERT_TRUE(MakeDir(dir / "sub"));
  VOKFileInfo info{};
  ASSERT_EQ(VOKGetFileInfo((dir / "sub").c_str(), &info), 0);
  EXPECT_EQ(info.mode & VOK_MODE_TYPE, VOK_MODE_DIRECTORY);
  ASSERT_EQ(VOKGetFileInfo((dir / "file").c_str(), &info), 0);
  EXPECT_EQ(info.size, 5);
  // The time is in seconds since the Unix epoch. Ten minutes either way tolerates a coarse or
  // slightly shifted file clock, yet a value in milliseconds or from another epoch would be far
  // outside.
  EXPECT_LE(std::llabs(info.modified - static_cast<long long>(std::time(nullptr))), 600);  // just written
#ifdef _WIN32
  // On Windows a writable file is shown as readable and writable for owner, group and others
  // alike.
  EXPECT_EQ(info.mode, 0x8000 | 0666);
  // A read-only file has no write bits.
  fs::permissions(FsPath(dir / "file"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  ASSERT_EQ(VOKGetFileInfo((dir / "file").c_str(), &info), 0);
  EXPECT_EQ(info.mode, 0x8000 | 0444);
  // Windows does not delete a file marked read-only, so the write permission is given back before
  // the test ends.
  fs::permissions(FsPath(dir / "file"), fs::perms::owner_write, fs::perm_options::add);
#else
  // 0640 is an unusual mode for a newly written file, so finding it again shows that the bits were
  // read from the file and not filled in from a default.
  fs::permissions(FsPath(dir / "file"), fs::perms(0640));
  ASSERT_EQ(VOKGetFileInfo((dir / "file").c_str(), &info), 0);
  EXPECT_EQ(info.mode, 0x8000 | 0640);  // the permission bits come along
#endif
  EXPECT_EQ(VOKGetFileInfo((dir / "missing").c_str(), &info), -1);
  // The file exists, so the null result pointer is the only reason left for the failure.
  EXPECT_EQ(VOKGetFileInfo((dir / "file").c_str(), nullptr), -1);
}

TEST(VOKDirectory, DeleteFileRemovesALinkNotItsTarget) {
  LUU_REQUIRE_MEANINGFUL_LINKS();
  TempDir dir;
  TempDir outside;
  luutest::WriteFile(outside / "kept", "k");
  luutest::WriteFile(dir / "file", "f");
  ASSERT_TRUE(MakeLink(outside / "kept", dir / "link"));

  EXPECT_EQ(VOKDeleteFile((dir / "file").c_str()), 0);
  EXPECT_EQ(VOKDeleteFile((dir / "link").c_str()), 0);
  EXPECT_FALSE(Exists(dir / "file"));
  EXPECT_FALSE(Exists(dir / "link"));
  // Reading the content back shows that the target kept its bytes as well as its name.
  EXPECT_EQ(luutest::ReadFile(outside / "kept"), "k");
  // Deleting a name that is already gone is a failure, not a silent success.
  EXPECT_EQ(VOKDeleteFile((dir / "file").c_str()), -1);
  EXPECT_EQ(VOKDeleteFile(dir.path().c_str()), -1);  // a directory is no file
}

TEST(VOKDirectory, DeleteDirectoryRemovesOnlyAnEmptyDirectory) {
  TempDir dir;
  ASSERT_TRUE(MakeDir(dir / "empty"));
  ASSERT_TRUE(MakeDir(dir / "full"));
  // The / binds tighter than the +, so this is (dir / "full") + "/f", a file inside the second
  // directory.
  luutest::WriteFile(dir / "full" + "/f", "f");

  EXPECT_EQ(VOKDeleteDirectory((dir / "empty").c_str()), 0);
  EXPECT_FALSE(Exists(dir / "empty"));
  EXPECT_EQ(VOKDeleteDirectory((dir / "full").c_str()), -1);
  // The refusal must come before anything is touched: the content of a full directory is not
  // deleted along the way.
  EXPECT_TRUE(Exists(dir / "full/f"));
  luutest::WriteFile(dir / "file", "f");
  EXPECT_EQ(VOKDeleteDirectory((dir / "file").c_str()), -1);  // a file is no directory
  EXPECT_TRUE(Exists(dir / "file"));
  EXPECT_EQ(VOKDeleteDirectory(""), -1);
}

TEST(VOKDirectory, DeleteDirectoryRefusesALink) {
  LUU_REQUIRE_MEANINGFUL_LINKS();
  TempDir dir;
  TempDir outside;
  ASSERT_TRUE(MakeLink(outside.path(), dir / "link"));
  EXPECT_EQ(VOKDeleteDirectory((dir / "link").c_str()), -1);
  // Both ends are checked, because removing a directory link on Windows can take away the link and
  // leave its target, which a look at the target alone would miss.
  EXPECT_TRUE(Exists(dir / "link"));
  EXPECT_TRUE(Exists(outside.path()));
}

TEST(VOKDirectory, EntryFunctionsWorkThroughTheListing) {
  TempDir dir;
  ASSERT_TRUE(MakeDir(dir / "sub"));
  luutest::WriteFile(dir / "sub/inner", "i");
  luutest::WriteFile(dir / "file", "f");

  VOKDirectory listing = nullptr;
  ASSERT_EQ(VOKOpenDirectory(dir.path().c_str(), &listing), 0);

  VOKFileInfo info{};
  ASSERT_EQ(VOKGetFileInfoAt(listing, "sub", &info), 0);
  EXPECT_EQ(info.mode & VOK_MODE_TYPE, VOK_MODE_DIRECTORY);
  ASSERT_EQ(VOKGetFileInfoAt(listing, "file", &info), 0);
  EXPECT_EQ(info.mode & VOK_MODE_TYPE, VOK_MODE_REGULAR);
  EXPECT_EQ(info.size, 1);
  EXPECT_EQ(VOKGetFileInfoAt(listing, "missing", &info), -1);

  // A real directory is opened; a file is not.
  VOKDirectory child = nullptr;
  EXPECT_EQ(VOKOpenDirectoryAt(listing, "file", &child), -1);
  EXPECT_EQ(child, nullptr);
  ASSERT_EQ(VOKOpenDirectoryAt(listing, "sub", &child), 0);
  EXPECT_EQ(NamesOf(child), (std::set<std::string>{".", "..", "inner"}));
  // The wrong kind of deletion is tried first, while "inner" still exists. After the real deletion
  // it would fail merely because the name is missing.
  EXPECT_EQ(VOKDeleteDirectoryAt(child, "inner"), -1);  // a file is no directory
  EXPECT_EQ(VOKDeleteFileAt(child, "inner"), 0);
  // The child is closed before "sub" is deleted further down, since on Windows an open handle can
  // keep a directory from going away.
  EXPECT_EQ(VOKCloseDirectory(child), 0);

  // Only single entry names are taken.
  std::vector<std::string> names = {"sub/inner", "..", ".", "", "../x"};
#ifdef _WIN32
  // On Windows the backslash separates too, and a colon starts a stream name or follows a drive
  // letter. On other platforms these are ordinary characters of a file name, so they are added
  // only here.
  names.insert(names.end(), {"sub\\inner", "..\\x", "file:stream", "C:"});
#endif
  for (const std::string& name : names) {
    EXPECT_EQ(VOKGetFileInfoAt(listing, name.c_str(), &info), -1) << name;
    EXPECT_EQ(VOKOpenDirectoryAt(listing, name.c_str(), &child), -1) << name;
    EXPECT_EQ(VOKDeleteFileAt(listing, name.c_str()), -1) << name;
    EXPECT_EQ(VOKDeleteDirectoryAt(listing, name.c_str()), -1) << name;
  }
  EXPECT_EQ(VOKGetFileInfoAt(nullptr, "file", &info), -1);

  EXPECT_EQ(VOKDeleteFileAt(listing, "sub"), -1);  // a directory is no file
  EXPECT_EQ(VOKDeleteFileAt(listing, "file"), 0);
  // This works only because "inner" was deleted through the child above: a directory has to be
  // empty to be removed.
  EXPECT_EQ(VOKDeleteDirectoryAt(listing, "sub"), 0);
  EXPECT_EQ(VOKCloseDirectory(listing), 0);

  EXPECT_EQ(ListNames(dir.path()), (std::set<std::string>{".", ".."}));
}

TEST(VOKDirectory, EntryFunctionsTakeALinkAsAnEntry) {
  LUU_REQUIRE_MEANINGFUL_LINKS();
  TempDir dir;
  TempDir outside;
  luutest::WriteFile(outside / "kept", "k");
  ASSERT_TRUE(MakeLink(outside.path(), dir / "link"));

  VOKDirectory listing = nullptr;
  ASSERT_EQ(VOKOpenDirectory(dir.path().c_str(), &listing), 0);
  VOKFileInfo info{};
  ASSERT_EQ(VOKGetFileInfoAt(listing, "link", &info), 0);
  // The type is that of a link although the target is a directory, so code walking a tree can tell
  // the two apart before going down.
  EXPECT_EQ(info.mode & VOK_MODE_TYPE, VOK_MODE_LINK);
  // A link is never opened as a directory, nor deleted as one.
  VOKDirectory child = nullptr;
  EXPECT_EQ(VOKOpenDirectoryAt(listing, "link", &child), -1);
  EXPECT_EQ(child, nullptr);
  EXPECT_EQ(VOKDeleteDirectoryAt(listing, "link"), -1);
  // The refused calls above left the link in place, and it goes as a file even though it leads to
  // a directory.
  EXPECT_EQ(VOKDeleteFileAt(listing, "link"), 0);
  EXPECT_EQ(VOKCloseDirectory(listing), 0);

  EXPECT_EQ(ListNames(dir.path()), (std::set<std::string>{".", ".."}));
  EXPECT_EQ(luutest::ReadFile(outside / "kept"), "k");
}

// Names cross the service as UTF-8 whatever the platform's own form.
TEST(VOKDirectory, NamesBeyondAsciiAreListedDescribedAndDeleted) {
  TempDir dir;
  // The two escaped bytes are one accented letter in UTF-8. A hex escape runs on for as long as
  // hex digits follow, so the "." here and the "t" in the next name are what end them.
  const std::string file = "caf\xc3\xa9.stp";
  const std::string sub = "\xc3\xa9t\xc3\xa9";
  luutest::WriteFile(dir / file, "12");
  ASSERT_TRUE(MakeDir(dir / sub));
  // The same name is used on both levels with different lengths, 2 bytes above and 1 byte here, so
  // the size tells which of the two files was described.
  luutest::WriteFile(dir / sub + "/" + file, "3");

  EXPECT_EQ(ListNames(dir.path()), (std::set<std::string>{".", "..", file, sub}));
  VOKFileInfo info{};
  ASSERT_EQ(VOKGetFileInfo((dir / file).c_str(), &info), 0);
  EXPECT_EQ(info.size, 2);

  VOKDirectory listing = nullptr, child = nullptr;
  ASSERT_EQ(VOKOpenDirectory(dir.path().c_str(), &listing), 0);
  ASSERT_EQ(VOKOpenDirectoryAt(listing, sub.c_str(), &child), 0);
  EXPECT_EQ(NamesOf(child), (std::set<std::string>{".", "..", file}));
  ASSERT_EQ(VOKGetFileInfoAt(child, file.c_str(), &info), 0);
  EXPECT_EQ(info.size, 1);
  EXPECT_EQ(VOKDeleteFileAt(child, file.c_str()), 0);
  VOKDirectory up = nullptr;
  ASSERT_EQ(VOKOpenParentDirectory(child, &up), 0);
  EXPECT_EQ(VOKCloseDirectory(child), 0);
  // The deletion goes through the listing gained by climbing, not the one first opened, which
  // shows that such a listing serves the entry functions too. The child had to be emptied and
  // closed first.
  EXPECT_EQ(VOKDeleteDirectoryAt(up, sub.c_str()), 0);
  EXPECT_EQ(VOKCloseDirectory(up), 0);
  EXPECT_EQ(VOKCloseDirectory(listing), 0);
  EXPECT_EQ(VOKDeleteFile((dir / file).c_str()), 0);
  EXPECT_EQ(ListNames(dir.path()), (std::set<std::string>{".", ".."}));
}

TEST(VOKDirectory, ClimbingGoesBackToTheDirectoryAListingCameFrom) {
  TempDir dir;
  ASSERT_TRUE(MakeDir(dir / "a"));
  ASSERT_TRUE(MakeDir(dir / "a/b"));
  luutest::WriteFile(dir / "a/b/f", "f");
  luutest::WriteFile(dir / "top", "t");

  VOKDirectory root = nullptr, a = nullptr, b = nullptr;
  ASSERT_EQ(VOKOpenDirectory(dir.path().c_str(), &root), 0);
  ASSERT_EQ(VOKOpenDirectoryAt(root, "a", &a), 0);
  ASSERT_EQ(VOKOpenDirectoryAt(a, "b", &b), 0);
  // The listings above may be closed: the way back is kept by the deepest one.
  EXPECT_EQ(VOKCloseDirectory(a), 0);
  EXPECT_EQ(VOKCloseDirectory(root), 0);

  VOKDirectory up = nullptr;
  ASSERT_EQ(VOKOpenParentDirectory(b, &up), 0);
  EXPECT_EQ(VOKCloseDirectory(b), 0);
  // The exact names identify the level reached: only "a" holds "b" and nothing else, and only the
  // top holds both "a" and "top".
  EXPECT_EQ(NamesOf(up), (std::set<std::string>{".", "..", "b"}));
  VOKDirectory top = nullptr;
  ASSERT_EQ(VOKOpenParentDirectory(up, &top), 0);
  EXPECT_EQ(VOKCloseDirectory(up), 0);
  EXPECT_EQ(NamesOf(top), (std::set<std::string>{".", "..", "a", "top"}));
  // Never above the directory the walk was opened on.
  VOKDirectory above = reinterpret_cast<VOKDirectory>(&above);
  // Climbing is counted from the directory opened by path, so the top has no parent to give even
  // though one exists on disk.
  EXPECT_EQ(VOKOpenParentDirectory(top, &above), -1);
  EXPECT_EQ(above, nullptr);
  EXPECT_EQ(VOKCloseDirectory(top), 0);
  EXPECT_EQ(VOKOpenParentDirectory(nullptr, &above), -1);
}

TEST(VOKDirectory, ClimbingFailsOnceTheDirectoryWasMovedElsewhere) {
  TempDir dir;
  TempDir elsewhere;
  ASSERT_TRUE(MakeDir(dir / "sub"));
  VOKDirectory root = nullptr, sub = nullptr;
  ASSERT_EQ(VOKOpenDirectory(dir.path().c_str(), &root), 0);
  ASSERT_EQ(VOKOpenDirectoryAt(root, "sub", &sub), 0);
  std::error_code error;
  // The directory is moved while its listing is open. Its parent on disk is now the other
  // temporary directory, while the listing was reached from the first one.
  fs::rename(FsPath(dir / "sub"), FsPath(elsewhere / "sub"), error);
  ASSERT_FALSE(error) << error.message();
  VOKDirectory up = nullptr;
  // Simply following ".." would land in the other directory. The climb has to notice that this is
  // not where the walk came from and fail.
  EXPECT_EQ(VOKOpenParentDirectory(sub, &up), -1);
  EXPECT_EQ(up, nullptr);
  // The failed climb leaves the listing itself usable, and it still has to be closed.
  EXPECT_EQ(VOKCloseDirectory(sub), 0);
  EXPECT_EQ(VOKCloseDirectory(root), 0);
}

}  // namespace
