// Directory listing, extensions and emptying a directory, with symbolic links
// that must be taken as entries and never followed.
#include "PLMFileCrawlUtilities.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZipFixtures.h"

using luutest::ListTree;
using luutest::ReadFile;
using luutest::WriteFile;

namespace {

class CrawlTest : public luutest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    _dir = _temp / "dir";
    _outside = _temp / "outside";
    ASSERT_EQ(mkdir(_dir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(_outside.c_str(), 0700), 0);
    WriteFile(_outside + "/precious", "keep");
    ASSERT_EQ(mkdir((_dir + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((_dir + "/sub/deeper").c_str(), 0700), 0);
    WriteFile(_dir + "/a.stp", "a");
    WriteFile(_dir + "/sub/b.VOKPart", "b");
    WriteFile(_dir + "/sub/deeper/c", "c");
    ASSERT_EQ(symlink(_outside.c_str(), (_dir + "/linked").c_str()), 0);
    ASSERT_EQ(symlink((_outside + "/precious").c_str(), (_dir + "/sub/file-link").c_str()), 0);
  }
  std::string _dir, _outside;
};

std::vector<std::string> Names(const VOKListValVOKUnicodeString& list) {
  std::vector<std::string> names;
  for (int i = 1; i <= list.Size(); ++i) names.push_back(list[i].ConvertToChar());
  return names;
}

TEST_F(CrawlTest, ListsEveryEntryRelativeToTheDirectoryWithoutEnteringLinks) {
  VOKListValVOKUnicodeString list;
  ASSERT_EQ(PLMFileCrawlUtilities::getAllFilesAndDirectories(_dir.c_str(), list), S_OK);
  const std::string s = VOK_PATH_SEPARATOR;
  EXPECT_EQ(Names(list),
            (std::vector<std::string>{"a.stp", "linked", "sub", "sub" + s + "b.VOKPart", "sub" + s + "deeper",
                                      "sub" + s + "deeper" + s + "c", "sub" + s + "file-link"}));
}

TEST_F(CrawlTest, ListingAMissingDirectoryOrALinkToOneFails) {
  VOKListValVOKUnicodeString list;
  EXPECT_EQ(PLMFileCrawlUtilities::getAllFilesAndDirectories((_temp / "missing").c_str(), list), E_FAIL);
  EXPECT_EQ(PLMFileCrawlUtilities::getAllFilesAndDirectories((_dir + "/linked").c_str(), list), E_FAIL);
  EXPECT_EQ(PLMFileCrawlUtilities::getAllFilesAndDirectories("", list), E_FAIL);
  EXPECT_EQ(list.Size(), 0);
}

TEST(CrawlExtension, IsThePartAfterTheLastDotOfTheLastComponent) {
  struct Case {
    const char* name;
    const char* extension;
  } cases[] = {
      {"a.stp", "stp"},     {"model.VOKPart", "VOKPart"}, {"x.tar.gz", "gz"}, {"noext", ""}, {"dir.d/noext", ""},
      {"dir.d\\noext", ""}, {"sub/m.KRBPRT", "KRBPRT"},   {"trailing.", ""},  {"", ""}};
  for (const Case& c : cases) {
    VOKUnicodeString extension("stale");
    EXPECT_EQ(PLMFileCrawlUtilities::getExtension(c.name, extension), S_OK);
    EXPECT_EQ(std::string(extension.ConvertToChar()), c.extension) << c.name;
  }
}

TEST_F(CrawlTest, EmptyingRemovesLinksAsEntriesAndKeepsTheirTargets) {
  ASSERT_EQ(PLMFileCrawlUtilities::removeDirectoryContent(_dir.c_str()), S_OK);
  struct stat info;
  ASSERT_EQ(lstat(_dir.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(ListTree(_dir), std::vector<std::string>{});
  EXPECT_EQ(ListTree(_outside), std::vector<std::string>{"precious"});
  EXPECT_EQ(luutest::ReadFile(_outside + "/precious"), "keep");
}

TEST_F(CrawlTest, EmptyingThroughALinkedDirectoryIsRefused) {
  EXPECT_EQ(PLMFileCrawlUtilities::removeDirectoryContent((_dir + "/linked").c_str()), E_FAIL);
  EXPECT_EQ(ListTree(_outside), std::vector<std::string>{"precious"});
  EXPECT_EQ(PLMFileCrawlUtilities::removeDirectoryContent((_temp / "missing").c_str()), E_FAIL);
  EXPECT_EQ(PLMFileCrawlUtilities::removeDirectoryContent(""), E_FAIL);
}

// Depth costs the walks neither stack nor descriptors.
TEST_F(CrawlTest, EmptyingATreeOfAHundredThousandLevels) {
  luutest::ScratchDir scratch;
  const std::string deep = scratch / "deep";
  ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  ASSERT_TRUE(luutest::MakeDeepTree(deep, 100000, "d", "leaf.stp"));
  ASSERT_EQ(luutest::DeepTreeLevels(deep), 100000);
  EXPECT_EQ(PLMFileCrawlUtilities::removeDirectoryContent(deep.c_str()), S_OK);
  std::string leaf = "?";
  EXPECT_EQ(luutest::DeepTreeLevels(deep, &leaf), 0);
  EXPECT_EQ(leaf, "");
}

TEST_F(CrawlTest, ListingAndEmptyingAHundredLevelsWithinSixtyFourDescriptors) {
  const std::string deep = _temp / "deep";
  ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  ASSERT_TRUE(luutest::MakeDeepTree(deep, 100, "d", "leaf.stp"));
  std::vector<std::string> expected;
  std::string name;
  for (int i = 0; i < 100; ++i) expected.push_back(name += (i ? VOK_PATH_SEPARATOR : "") + std::string("d"));
  expected.push_back(name + VOK_PATH_SEPARATOR + "leaf.stp");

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
  luutest::ScratchDir scratch;
  const std::string deep = scratch / "deep";
  ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  ASSERT_TRUE(luutest::MakeDeepTree(deep, 5000, "d", "leaf.stp"));
  VOKListValVOKUnicodeString list;
  EXPECT_EQ(PLMFileCrawlUtilities::getAllFilesAndDirectories(deep.c_str(), list), E_FAIL);
  std::vector<std::string> expected;
  std::string name = "d";
  while (deep.size() + 1 + name.size() < PATH_MAX) {
    expected.push_back(name);
    name += VOK_PATH_SEPARATOR + std::string("d");
  }
  EXPECT_EQ(Names(list), expected);
  EXPECT_EQ(PLMFileCrawlUtilities::removeDirectoryContent(deep.c_str()), S_OK);
}

// Sets or clears the immutable attribute of a file: even its owner cannot delete it then.
bool SetImmutable(const std::string& path, bool on) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}

TEST_F(CrawlTest, AnEntryThatCannotBeDeletedDeepDownFailsTheEmptying) {
  const std::string deep = _temp / "deep";
  ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  ASSERT_TRUE(luutest::MakeDeepTree(deep, 200, "d", "stuck"));
  WriteFile(deep + "/gone.txt", "g");
  std::string stuck = deep;
  for (int i = 0; i < 200; ++i) stuck += "/d";
  stuck += "/stuck";
  if (!SetImmutable(stuck, true)) GTEST_SKIP() << "no immutable files on this file system";
  const HRESULT result = PLMFileCrawlUtilities::removeDirectoryContent(deep.c_str());
  std::string leaf;
  const long levels = luutest::DeepTreeLevels(deep, &leaf);
  ASSERT_TRUE(SetImmutable(stuck, false));
  EXPECT_EQ(result, E_FAIL);
  EXPECT_EQ(levels, 200);
  EXPECT_EQ(leaf, "stuck");
  EXPECT_EQ(ReadFile(stuck), "leaf");
}

}  // namespace
