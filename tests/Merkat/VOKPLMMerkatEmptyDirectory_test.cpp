// Deleting a directory tree on a real file system.
#include <gtest/gtest.h>

#include <string>

#include "DirectoryFixtures.h"
#include "TestSupport.h"
#include "VOKPLMMerkatServices.h"
#include "ZipFixtures.h"

namespace {

using luutest::MakeLink;
using luutest::TempDir;

bool Exists(const std::string& path) { return luutest::PathExists(path); }

// ASSERT_TRUE returns from the enclosing function, so it needs a void function. Here it leaves
// only this helper: the test is marked failed, but its next line still runs.
void MakeDir(const std::string& path) { ASSERT_TRUE(luutest::NewDirectory(path)) << path; }

// The length handed over counts bytes, not characters: "caf\xc3\xa9" is 5.
HRESULT Empty(const std::string& path) {
  return VOKPLMMerkatServices::EmptyDirectory(VOKUnicodeString(path.c_str(), static_cast<int>(path.size())));
}

// Adds nothing of its own; the _temp directory that the tests build in comes from the base class.
class VOKPLMMerkatEmptyDirectory : public luutest::HostTest {};

TEST_F(VOKPLMMerkatEmptyDirectory, DeletesTheWholeTree) {
  const std::string root = _temp / "tree";
  MakeDir(root);
  luutest::WriteFile(root + "/a.txt", "a");
  MakeDir(root + "/sub");
  luutest::WriteFile(root + "/sub/b.bin", std::string(70000, 'b'));
  MakeDir(root + "/sub/deeper");
  MakeDir(root + "/sub/deeper/deepest");
  luutest::WriteFile(root + "/sub/deeper/deepest/c", "c");
  MakeDir(root + "/empty");
  // A hex escape runs on for as long as hex digits follow. The dot ends \xa9 here; a letter from a
  // to f in its place would be read into the escape.
  luutest::WriteFile(root + "/caf\xc3\xa9.stp", "utf-8 name");

  EXPECT_EQ(Empty(root), S_OK);
  // Despite its name, EmptyDirectory removes the directory itself too, once nothing is left in it.
  EXPECT_FALSE(Exists(root));
  EXPECT_TRUE(Exists(_temp.path()));  // nothing above it
}

TEST_F(VOKPLMMerkatEmptyDirectory, MissingPathIsNoFailure) {
  EXPECT_EQ(Empty(_temp / "missing"), S_OK);
  EXPECT_FALSE(Exists(_temp / "missing"));
  EXPECT_EQ(Empty(""), S_OK);
}

TEST_F(VOKPLMMerkatEmptyDirectory, DotEntriesAndTheDirectoriesAboveThemStay) {
  const std::string root = _temp / "tree";
  MakeDir(root);
  MakeDir(root + "/x");
  MakeDir(root + "/x/y");
  luutest::WriteFile(root + "/x/y/.keep", "");
  luutest::WriteFile(root + "/x/y/gone.txt", "g");
  luutest::WriteFile(root + "/x/gone.txt", "g");
  MakeDir(root + "/z");
  luutest::WriteFile(root + "/z/gone.txt", "g");
  MakeDir(root + "/.cache");
  luutest::WriteFile(root + "/.cache/kept.txt", "k");

  EXPECT_EQ(Empty(root), S_OK);
  // This one file holds up the whole chain: y cannot go while .keep is in it, nor x while y is,
  // nor the root. z held only an ordinary file, so it goes. Leaving entries behind still counts as
  // S_OK.
  EXPECT_TRUE(Exists(root + "/x/y/.keep"));
  EXPECT_FALSE(Exists(root + "/x/y/gone.txt"));
  EXPECT_FALSE(Exists(root + "/x/gone.txt"));
  EXPECT_FALSE(Exists(root + "/z"));
  EXPECT_EQ(luutest::ReadFile(root + "/.cache/kept.txt"), "k");  // a dot directory is not entered
}

TEST_F(VOKPLMMerkatEmptyDirectory, LinksAreDeletedNeverFollowed) {
  LUU_REQUIRE_MEANINGFUL_LINKS();
  // The link targets lie outside the tree, so a walk that followed a link would destroy files that
  // the checks below read back.
  TempDir outside;
  luutest::WriteFile(outside / "secret.txt", "s");
  MakeDir(outside / "sub");
  luutest::WriteFile(outside / "sub/inner.txt", "i");

  const std::string root = _temp / "tree";
  MakeDir(root);
  MakeDir(root + "/sub");
  ASSERT_TRUE(MakeLink(outside.path(), root + "/sub/to-dir"));
  ASSERT_TRUE(MakeLink(outside / "secret.txt", root + "/to-file"));
  ASSERT_TRUE(MakeLink(outside / "nowhere", root + "/dangling"));
  luutest::WriteFile(root + "/own.txt", "o");

  EXPECT_EQ(Empty(root), S_OK);
  // A directory can be removed only when empty, so this also proves that all three links went, the
  // dangling one included.
  EXPECT_FALSE(Exists(root));
  EXPECT_EQ(luutest::ReadFile(outside / "secret.txt"), "s");
  EXPECT_EQ(luutest::ReadFile(outside / "sub/inner.txt"), "i");
}

TEST_F(VOKPLMMerkatEmptyDirectory, ALinkGivenAsTheDirectoryIsLeftAlone) {
  LUU_REQUIRE_MEANINGFUL_LINKS();
  TempDir outside;
  luutest::WriteFile(outside / "secret.txt", "s");
  const std::string link = _temp / "link";
  ASSERT_TRUE(MakeLink(outside.path(), link));

  EXPECT_EQ(Empty(link), S_OK);
  // Unlike to-dir in the test above, a link passed as the starting path is neither entered nor
  // deleted.
  EXPECT_TRUE(Exists(link));
  EXPECT_EQ(luutest::ReadFile(outside / "secret.txt"), "s");
}

TEST_F(VOKPLMMerkatEmptyDirectory, AFileGivenAsTheDirectoryStays) {
  const std::string file = _temp / "file.txt";
  luutest::WriteFile(file, "f");
  // S_OK does not tell whether anything was deleted, hence the look at the content.
  EXPECT_EQ(Empty(file), S_OK);
  EXPECT_EQ(luutest::ReadFile(file), "f");
}

// Depth costs the walk neither stack nor descriptors.
TEST_F(VOKPLMMerkatEmptyDirectory, DeletesATreeOfAHundredThousandLevels) {
  LUU_SKIP_ON_WINDOWS("the test support makes deep trees by path, and no path there reaches this depth");
  luutest::ScratchDir scratch;
  const std::string root = scratch / "tree";
  MakeDir(root);
  // Each level adds "/d", so the full path to the leaf passes 200,000 bytes, far beyond the 4,096
  // of PATH_MAX on Linux. The walk cannot name the deep entries by their full path.
  ASSERT_TRUE(luutest::MakeDeepTree(root, 100000, "d", "leaf.stp"));
  luutest::WriteFile(root + "/top.txt", "t");
  EXPECT_EQ(Empty(root), S_OK);
  EXPECT_FALSE(Exists(root));
}

TEST_F(VOKPLMMerkatEmptyDirectory, DeletesAHundredLevelsWithinSixtyFourDescriptors) {
  LUU_SKIP_ON_WINDOWS("a process has no limit of open handles to set");
  const std::string root = _temp / "tree";
  MakeDir(root);
  ASSERT_TRUE(luutest::MakeDeepTree(root, 100, "d", "leaf.stp"));
  // Set only after the tree is built, so that the limit bears on the deletion. One open descriptor
  // per level would need 100 and fail at 64.
  luutest::DescriptorLimit limit(64);
  // Without the limit in force the test would pass and prove nothing.
  ASSERT_TRUE(limit.Applied());
  EXPECT_EQ(Empty(root), S_OK);
  EXPECT_FALSE(Exists(root));
}

TEST_F(VOKPLMMerkatEmptyDirectory, DeletesATreeOfThreeHundredLevelsWithNamesBeyondAscii) {
  const std::string root = _temp / "tree";
  MakeDir(root);
  // Each level adds a separator and one character, 600 in all, which is past the 260 of MAX_PATH
  // on Windows, where this test runs too.
  ASSERT_TRUE(luutest::MakeDeepTree(root, 300, "\xc3\xa9", "caf\xc3\xa9.stp"));
  luutest::WriteFile(root + "/top.txt", "t");
  EXPECT_EQ(Empty(root), S_OK);
  EXPECT_FALSE(Exists(root));
}

TEST_F(VOKPLMMerkatEmptyDirectory, ADotEntryDeepDownKeepsEveryDirectoryAboveIt) {
  const std::string root = _temp / "tree";
  MakeDir(root);
  ASSERT_TRUE(luutest::MakeDeepTree(root, 300, "d", ".keep"));
  luutest::WriteFile(root + "/gone.txt", "g");
  MakeDir(root + "/gone");
  // Same shape as the kept chain but with an ordinary leaf: a dot entry saves only its own
  // ancestors, not a sibling branch.
  ASSERT_TRUE(luutest::MakeDeepTree(root + "/gone", 300, "d", "leaf"));
  EXPECT_EQ(Empty(root), S_OK);
  // The count equals the depth built above, so no level of the kept chain was lost.
  EXPECT_EQ(luutest::DeepTreeLevels(root), 300);
  EXPECT_FALSE(Exists(root + "/gone.txt"));
  EXPECT_FALSE(Exists(root + "/gone"));
}

}  // namespace
