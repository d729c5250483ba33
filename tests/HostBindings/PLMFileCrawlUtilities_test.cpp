// Directory listing, extensions and emptying a directory, with symbolic links
// that must be taken as entries and never followed.
#include "PLMFileCrawlUtilities.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <climits>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "DirectoryFixtures.h"
#include "Privileges.h"
#include "StandaloneHost.h"
#include "TestSupport.h"
#include "ZipFixtures.h"

namespace fs = std::filesystem;

using luutest::FsPath;
using luutest::ListTree;
using luutest::MakeLink;
using luutest::ReadFile;
using luutest::WriteFile;

namespace {

bool MakeDir(const std::string& path) { return luutest::NewDirectory(path); }

// Each test starts from the tree dir/{a.stp, sub/{b.VOKPart, deeper/{c}}} with outside/precious
// beside it. The expected listings below spell these names out, so an entry added in SetUp has to
// be added to them too.
class CrawlTest : public luutest::HostTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first: the paths below are built on _temp.
    HostTest::SetUp();
    _dir = _temp / "dir";
    _outside = _temp / "outside";
    ASSERT_TRUE(MakeDir(_dir));
    ASSERT_TRUE(MakeDir(_outside));
    // A walk that followed a link out of _dir would list this file or delete it; several tests
    // check that it is still there.
    WriteFile(_outside + "/precious", "keep");
    ASSERT_TRUE(MakeDir(_dir + "/sub"));
    ASSERT_TRUE(MakeDir(_dir + "/sub/deeper"));
    WriteFile(_dir + "/a.stp", "a");
    WriteFile(_dir + "/sub/b.VOKPart", "b");
    WriteFile(_dir + "/sub/deeper/c", "c");
  }
  // A link to the directory outside and one to the file there.
  void AddLinks() {
    // One link lies at the top and one a level down, so a walk meets links both where it starts
    // and after it has descended.
    ASSERT_TRUE(MakeLink(_outside, _dir + "/linked"));
    ASSERT_TRUE(MakeLink(_outside + "/precious", _dir + "/sub/file-link"));
  }
  std::string _dir, _outside;
};

// The list counts from 1, hence the loop up to and including Size(). The list's order is kept, so
// comparing the result also checks the order of the walk.
std::vector<std::string> Names(const VOKListValVOKUnicodeString& list) {
  std::vector<std::string> names;
  for (int i = 1; i <= list.Size(); ++i) names.push_back(list[i].ConvertToChar());
  return names;
}

TEST_F(CrawlTest, ListsEveryEntryRelativeToTheDirectory) {
  // The name holds an é as its two UTF-8 bytes; the listing must give back the same bytes on every
  // platform.
  WriteFile(_dir + "/sub/caf\xc3\xa9.stp", "e");
  VOKListValVOKUnicodeString list;
  ASSERT_EQ(PLMFileCrawlUtilities::getAllFilesAndDirectories(_dir.c_str(), list), S_OK);
  const std::string s = VOK_PATH_SEPARATOR;
  // A directory stands right before its own contents, and siblings are in byte order: b.VOKPart,
  // café.stp, deeper.
  EXPECT_EQ(Names(list),
            (std::vector<std::string>{"a.stp", "sub", "sub" + s + "b.VOKPart", "sub" + s + "caf\xc3\xa9.stp",
                                      "sub" + s + "deeper", "sub" + s + "deeper" + s + "c"}));
}

TEST_F(CrawlTest, ListsEveryEntryRelativeToTheDirectoryWithoutEnteringLinks) {
  LUU_REQUIRE_MEANINGFUL_LINKS();
  AddLinks();
  VOKListValVOKUnicodeString list;
  ASSERT_EQ(PLMFileCrawlUtilities::getAllFilesAndDirectories(_dir.c_str(), list), S_OK);
  const std::string s = VOK_PATH_SEPARATOR;
  // Both links appear under their own names, but there is no "linked/precious": the walk did not
  // enter the directory link.
  EXPECT_EQ(Names(list),
            (std::vector<std::string>{"a.stp", "linked", "sub", "sub" + s + "b.VOKPart", "sub" + s + "deeper",
                                      "sub" + s + "deeper" + s + "c", "sub" + s + "file-link"}));
}

TEST_F(CrawlTest, ListingAMissingDirectoryOrAFileFails) {
  // One list serves all three calls and is still empty at the end, so a refused listing adds
  // nothing to it.
  VOKListValVOKUnicodeString list;
  EXPECT_EQ(PLMFileCrawlUtilities::getAllFilesAndDirectories((_temp / "missing").c_str(), list), E_FAIL);
  EXPECT_EQ(PLMFileCrawlUtilities::getAllFilesAndDirectories((_dir + "/a.stp").c_str(), list), E_FAIL);
  EXPECT_EQ(PLMFileCrawlUtilities::getAllFilesAndDirectories("", list), E_FAIL);
  EXPECT_EQ(list.Size(), 0);
}

TEST_F(CrawlTest, ListingALinkToADirectoryFails) {
  LUU_REQUIRE_MEANINGFUL_LINKS();
  AddLinks();
  VOKListValVOKUnicodeString list;
  // A link met inside the tree is listed as an entry, but the directory to start from must not be
  // a link itself.
  EXPECT_EQ(PLMFileCrawlUtilities::getAllFilesAndDirectories((_dir + "/linked").c_str(), list), E_FAIL);
  EXPECT_EQ(list.Size(), 0);
}

// In "dir.d/noext" the last dot belongs to a directory, so there is no extension; "x.tar.gz" gives
// just "gz". The backslash case has the same expectation on every platform, so both separators end
// a component everywhere.
TEST(CrawlExtension, IsThePartAfterTheLastDotOfTheLastComponent) {
  struct Case {
    const char* name;
    const char* extension;
  } cases[] = {
      {"a.stp", "stp"},     {"model.VOKPart", "VOKPart"}, {"x.tar.gz", "gz"}, {"noext", ""}, {"dir.d/noext", ""},
      {"dir.d\\noext", ""}, {"sub/m.KRBPRT", "KRBPRT"},   {"trailing.", ""},  {"", ""}};
  for (const Case& c : cases) {
    // The old value shows that the result is overwritten even when there is no extension: "noext"
    // must give "", not "stale".
    VOKUnicodeString extension("stale");
    EXPECT_EQ(PLMFileCrawlUtilities::getExtension(c.name, extension), S_OK);
    EXPECT_EQ(std::string(extension.ConvertToChar()), c.extension) << c.name;
  }
}

TEST_F(CrawlTest, EmptyingRemovesEverythingAndKeepsTheDirectory) {
  WriteFile(_dir + "/sub/caf\xc3\xa9.stp", "e");
  // A directory and a file with non-ASCII names, so that both kinds of removal meet UTF-8 bytes.
  ASSERT_TRUE(MakeDir(_dir + "/\xc3\xa9t\xc3\xa9"));
  WriteFile(_dir + "/\xc3\xa9t\xc3\xa9/x", "x");
  ASSERT_EQ(PLMFileCrawlUtilities::removeDirectoryContent(_dir.c_str()), S_OK);
  std::error_code error;
  // symlink_status does not follow links, so this holds only if the directory itself is still
  // there and was not swapped for a link.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(FsPath(_dir), error)));
  EXPECT_EQ(ListTree(_dir), std::vector<std::string>{});
  EXPECT_EQ(ListTree(_outside), std::vector<std::string>{"precious"});
}

#ifdef _WIN32
// `path` in the verbatim form ("\\?\" and the whole path), which takes every name as it is.
std::wstring Verbatim(const std::string& path) {
  std::wstring whole = fs::absolute(FsPath(path)).wstring();
  // The verbatim prefix turns off Windows' own path clean-up: a forward slash would be taken as
  // part of a name and a relative path would not be resolved. That is why the path is made
  // absolute and its slashes turned before the prefix is added.
  for (wchar_t& c : whole)
    if (c == L'/') c = L'\\';
  return L"\\\\?\\" + whole;
}

// Names that a plain Windows path cannot reach (a device name, a trailing dot or space) are
// entries like any other: the walks open them from their directory.
TEST_F(CrawlTest, NamesThatPlainWindowsPathsCannotReachAreListedAndRemoved) {
  const std::string root = _temp / "odd";
  ASSERT_TRUE(MakeDir(root));
  // Through a plain path Windows would drop the trailing dot and make "dir" instead.
  ASSERT_TRUE(CreateDirectoryW(Verbatim(root + "/dir.").c_str(), nullptr));
  for (const char* name : {"con", "x.", "trail ", "dir./nul"}) {
    // CREATE_NEW fails if the name leads to something that exists. The share mode is 0, so the
    // handle has to be closed before the walks below can open or delete the file.
    HANDLE file = CreateFileW(Verbatim(root + "/" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
    CloseHandle(file);
  }
  VOKListValVOKUnicodeString list;
  ASSERT_EQ(PLMFileCrawlUtilities::getAllFilesAndDirectories(root.c_str(), list), S_OK);
  // Byte order again: "dir." comes before its entry "dir.\nul", and the trailing space and dots
  // are kept in the names.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"con", "dir.", "dir.\\nul", "trail ", "x."}));
  EXPECT_EQ(PLMFileCrawlUtilities::removeDirectoryContent(root.c_str()), S_OK);
  std::error_code error;
  EXPECT_TRUE(fs::is_empty(fs::path(Verbatim(root)), error)) << error.message();
}
#endif

TEST_F(CrawlTest, EmptyingRemovesLinksAsEntriesAndKeepsTheirTargets) {
  LUU_REQUIRE_MEANINGFUL_LINKS();
  AddLinks();
  ASSERT_EQ(PLMFileCrawlUtilities::removeDirectoryContent(_dir.c_str()), S_OK);
  std::error_code error;
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(FsPath(_dir), error)));
  EXPECT_EQ(ListTree(_dir), std::vector<std::string>{});
  // The links are gone from _dir while the directory and the file they pointed to remain, the file
  // with its old content.
  EXPECT_EQ(ListTree(_outside), std::vector<std::string>{"precious"});
  EXPECT_EQ(luutest::ReadFile(_outside + "/precious"), "keep");
}

TEST_F(CrawlTest, EmptyingThroughALinkedDirectoryIsRefused) {
  LUU_REQUIRE_MEANINGFUL_LINKS();
  AddLinks();
  // Emptying follows the same rule as listing: a link given as the directory is refused, so the
  // target's content is not touched.
  EXPECT_EQ(PLMFileCrawlUtilities::removeDirectoryContent((_dir + "/linked").c_str()), E_FAIL);
  EXPECT_EQ(ListTree(_outside), std::vector<std::string>{"precious"});
}

TEST_F(CrawlTest, EmptyingWhatIsNoDirectoryIsRefused) {
  EXPECT_EQ(PLMFileCrawlUtilities::removeDirectoryContent((_temp / "missing").c_str()), E_FAIL);
  EXPECT_EQ(PLMFileCrawlUtilities::removeDirectoryContent((_dir + "/a.stp").c_str()), E_FAIL);
  // A file given in place of a directory is left as it was, neither deleted nor truncated.
  EXPECT_EQ(ReadFile(_dir + "/a.stp"), "a");
  EXPECT_EQ(PLMFileCrawlUtilities::removeDirectoryContent(""), E_FAIL);
}

// Depth costs the walks neither stack nor descriptors.
TEST_F(CrawlTest, EmptyingATreeOfAHundredThousandLevels) {
  LUU_SKIP_ON_WINDOWS("the test support makes deep trees by path, and no path there reaches this depth");
  luutest::ScratchDir scratch;
  const std::string deep = scratch / "deep";
  ASSERT_TRUE(MakeDir(deep));
  // At two characters a level the full path would be about 200,000 characters long, far beyond
  // what the system takes in one call, so the removal cannot work by whole paths.
  ASSERT_TRUE(luutest::MakeDeepTree(deep, 100000, "d", "leaf.stp"));
  // Checked before the removal, since the 0 expected afterwards means something only if the tree
  // was really this deep.
  ASSERT_EQ(luutest::DeepTreeLevels(deep), 100000);
  EXPECT_EQ(PLMFileCrawlUtilities::removeDirectoryContent(deep.c_str()), S_OK);
  // Starts as "?" so that the empty string expected below shows that DeepTreeLevels set it and
  // found no leaf.
  std::string leaf = "?";
  EXPECT_EQ(luutest::DeepTreeLevels(deep, &leaf), 0);
  EXPECT_EQ(leaf, "");
}

TEST_F(CrawlTest, ListingAndEmptyingAHundredLevelsWithinSixtyFourDescriptors) {
  LUU_SKIP_ON_WINDOWS("a process has no limit of open handles to set");
  const std::string deep = _temp / "deep";
  ASSERT_TRUE(MakeDir(deep));
  ASSERT_TRUE(luutest::MakeDeepTree(deep, 100, "d", "leaf.stp"));
  std::vector<std::string> expected;
  std::string name;
  // name grows by one level each turn and is copied into the list: "d", "d/d", "d/d/d" and so on.
  // With the leaf this makes 101 entries, parents first.
  for (int i = 0; i < 100; ++i) expected.push_back(name += (i ? VOK_PATH_SEPARATOR : "") + std::string("d"));
  expected.push_back(name + VOK_PATH_SEPARATOR + "leaf.stp");

  // Set once the tree exists. With 100 levels and 64 descriptors, a walk that kept one directory
  // open per level would run out.
  luutest::DescriptorLimit limit(64);
  ASSERT_TRUE(limit.Applied());
  VOKListValVOKUnicodeString list;
  EXPECT_EQ(PLMFileCrawlUtilities::getAllFilesAndDirectories(deep.c_str(), list), S_OK);
  EXPECT_EQ(Names(list), expected);
  EXPECT_EQ(PLMFileCrawlUtilities::removeDirectoryContent(deep.c_str()), S_OK);
  EXPECT_EQ(luutest::DeepTreeLevels(deep), 0);
}

// Below the path limit nothing can be opened by its name: such entries are left out, and the
// listing says it is incomplete.
TEST_F(CrawlTest, ListingStopsAtThePathLimitAndSaysSo) {
  LUU_SKIP_ON_WINDOWS("the test support makes deep trees by path, and no path there reaches this depth");
  luutest::ScratchDir scratch;
  const std::string deep = scratch / "deep";
  ASSERT_TRUE(MakeDir(deep));
  ASSERT_TRUE(luutest::MakeDeepTree(deep, 5000, "d", "leaf.stp"));
  VOKListValVOKUnicodeString list;
  // E_FAIL here does not mean an empty list: the entries that could be reached are in it, as
  // checked below.
  EXPECT_EQ(PLMFileCrawlUtilities::getAllFilesAndDirectories(deep.c_str(), list), E_FAIL);
  std::vector<std::string> expected;
  std::string name = "d";
  // The directory, a separator and the name must stay below PATH_MAX, which counts the terminating
  // null. With PATH_MAX 4096 and a directory path of 20 characters, n levels take 21 + 2n - 1
  // characters, so 2037 of the 5000 levels are expected.
  while (deep.size() + 1 + name.size() < PATH_MAX) {
    expected.push_back(name);
    name += VOK_PATH_SEPARATOR + std::string("d");
  }
  EXPECT_EQ(Names(list), expected);
  // Emptying has no such limit: it succeeds on the tree that could be listed only in part.
  EXPECT_EQ(PLMFileCrawlUtilities::removeDirectoryContent(deep.c_str()), S_OK);
}

#ifdef _WIN32
// Keeps a file open without sharing its deletion: nobody can delete it while this lives.
class Undeletable {
 public:
  // FILE_SHARE_DELETE is left out of the share mode, and that is what makes a deletion by others
  // fail; reading stays possible.
  explicit Undeletable(const std::string& path)
      : _handle(CreateFileW(FsPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr)) {}
  ~Undeletable() { Release(); }
  bool Held() const { return _handle != INVALID_HANDLE_VALUE; }
  // May be called more than once: the handle is reset after closing, so the destructor does
  // nothing after an explicit release. The return value is there to match the class for the other
  // platforms.
  bool Release() {
    if (_handle != INVALID_HANDLE_VALUE) CloseHandle(_handle);
    _handle = INVALID_HANDLE_VALUE;
    return true;
  }

 private:
  HANDLE _handle;
};
#else
// Sets or clears the immutable attribute of a file: even its owner cannot delete it then.
bool SetImmutable(const std::string& path, bool on) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // The current attributes are read first so that just the one bit changes and the file's others
  // are kept.
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  // When the read failed, flags holds nothing of the file's, so nothing is written back.
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}

// The immutable attribute on a file while this lives.
class Undeletable {
 public:
  // _held is false where the attribute cannot be set, for lack of file system support or of
  // privilege; the test then skips.
  explicit Undeletable(const std::string& path) : _path(path), _held(SetImmutable(path, true)) {}
  ~Undeletable() { Release(); }
  bool Held() const { return _held; }
  bool Release() {
    if (!_held) return true;
    // Cleared before the attribute is, so the destructor makes no second attempt after an explicit
    // release, whatever its result.
    _held = false;
    return SetImmutable(_path, false);
  }

 private:
  std::string _path;
  bool _held;
};
#endif

TEST_F(CrawlTest, AnEntryThatCannotBeDeletedDeepDownFailsTheEmptying) {
  const std::string deep = _temp / "deep";
  ASSERT_TRUE(MakeDir(deep));
  ASSERT_TRUE(luutest::MakeDeepTree(deep, 200, "d", "stuck"));
  WriteFile(deep + "/gone.txt", "g");
  std::string stuck = deep;
  for (int i = 0; i < 200; ++i) stuck += "/d";
  stuck += "/stuck";
  Undeletable undeletable(stuck);
  if (!undeletable.Held()) GTEST_SKIP() << "no immutable files on this file system";
  // The result and the state of the tree are both taken while the file is still held; the checks
  // come after the release.
  const HRESULT result = PLMFileCrawlUtilities::removeDirectoryContent(deep.c_str());
  std::string leaf;
  const long levels = luutest::DeepTreeLevels(deep, &leaf);
  // An explicit release makes a failure to clear the attribute fail the test; the destructor would
  // ignore it.
  ASSERT_TRUE(undeletable.Release());
  EXPECT_EQ(result, E_FAIL);
  // All 200 levels are still there, since no directory on the way to the stuck file could become
  // empty.
  EXPECT_EQ(levels, 200);
  EXPECT_EQ(leaf, "stuck");
  EXPECT_EQ(ReadFile(stuck), "leaf");
}

// ---- copying a tree out of the area (VOKStandalone::CopyDirectoryTree) ----

TEST_F(CrawlTest, CopiesATreeWholeAsNewOwnerOnlyFiles) {
  // An empty directory has no file that would bring it along, so it shows that directories are
  // copied for their own sake.
  ASSERT_TRUE(MakeDir(_dir + "/empty"));
  const std::string copy = _temp / "copy";
  ASSERT_TRUE(MakeDir(copy));
  std::string error;
  ASSERT_TRUE(VOKStandalone::CopyDirectoryTree(_dir, copy, error)) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(ListTree(copy), ListTree(_dir));
  EXPECT_EQ(ReadFile(copy + "/sub/deeper/c"), "c");
  EXPECT_EQ(ReadFile(copy + "/a.stp"), "a");
#ifdef _WIN32
  if (!luutest::UnderWine()) {
    EXPECT_TRUE(luutest::IsOwnerOnly(copy + "\\sub"));
    EXPECT_TRUE(luutest::IsOwnerOnly(copy + "\\sub\\b.VOKPart"));
  }
#else
  // Exact modes, 0700 for directories and 0600 for files, whatever the source had.
  EXPECT_EQ(fs::status(copy + "/sub").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(copy + "/sub/b.VOKPart").permissions(), fs::perms::owner_read | fs::perms::owner_write);
#endif
}

// Anything but regular files and directories fails the copy, named, and is never followed or
// waited on; what stands at a name in the copy already is never written through.
TEST_F(CrawlTest, CopyingFailsOnWhatIsNeitherAFileNorADirectoryAndNeverWritesThrough) {
  const std::string copy = _temp / "copy";
  const std::string s = VOK_PATH_SEPARATOR;
  std::string error;
  ASSERT_TRUE(MakeDir(copy));
  WriteFile(copy + "/a.stp", "there before");
  EXPECT_FALSE(VOKStandalone::CopyDirectoryTree(_dir, copy, error));
  // rfind with position 0 tests for a prefix; the system's own reason follows it and is left open.
  EXPECT_EQ(error.rfind("cannot copy '" + _dir + s + "a.stp' to '" + copy + s + "a.stp': ", 0), 0u) << error;
  EXPECT_EQ(ReadFile(copy + "/a.stp"), "there before");
  fs::remove_all(FsPath(copy));
#ifndef _WIN32
  // Opening a pipe to read normally blocks until a writer comes, so a copy that opened it like a
  // file would hang here.
  ASSERT_EQ(mkfifo((_dir + "/sub/pipe").c_str(), 0600), 0);
  ASSERT_TRUE(MakeDir(copy));
  EXPECT_FALSE(VOKStandalone::CopyDirectoryTree(_dir, copy, error));
  EXPECT_EQ(error, "'" + _dir + "/sub/pipe' is neither a regular file nor a directory");
  // Removed again so that the next copy gets as far as the links.
  ASSERT_EQ(unlink((_dir + "/sub/pipe").c_str()), 0);
  fs::remove_all(FsPath(copy));
#endif
  if (luutest::UnderWine()) return;  // its links are not reparse points
  AddLinks();
  ASSERT_TRUE(MakeDir(copy));
  EXPECT_FALSE(VOKStandalone::CopyDirectoryTree(_dir, copy, error));
  // "linked" comes before "sub" in the walk, so it is the link that gets named, not sub/file-link.
  EXPECT_EQ(error, "'" + _dir + s + "linked' is neither a regular file nor a directory");
  EXPECT_FALSE(fs::exists(FsPath(copy + "/linked/precious")));
}

TEST_F(CrawlTest, CopiesATreeTwoHundredLevelsDeepWithinSixtyFourDescriptors) {
  const std::string deep = _temp / "deep", copy = _temp / "copy";
  ASSERT_TRUE(MakeDir(deep));
  ASSERT_TRUE(MakeDir(copy));
  ASSERT_TRUE(luutest::MakeDeepTree(deep, 200, "d", "leaf.stp"));
  // Keeping a source and a target directory open at each of the 200 levels would take 400
  // descriptors.
  luutest::DescriptorLimit limit(64);
  std::string error;
  ASSERT_TRUE(VOKStandalone::CopyDirectoryTree(deep, copy, error)) << error;
  std::string leaf;
  EXPECT_EQ(luutest::DeepTreeLevels(copy, &leaf), 200);
  EXPECT_EQ(leaf, "leaf.stp");
}

}  // namespace
