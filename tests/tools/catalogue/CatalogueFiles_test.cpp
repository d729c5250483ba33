// The catalogue's file system forms: part file names, folder names, and the
// walk's limits, which leave the named folder incomplete (so that none of its
// indexed parts is taken for removed).
#include "CatalogueFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using catalogue::files::AbsolutePath;

#ifdef _WIN32
// AbsolutePath answers with the platform's separator, so the expected paths are built with it too.
const char kSeparator[] = "\\";
#else
const char kSeparator[] = "/";
#endif

TEST(CatalogueFilesTest, PartFilesAreToldByTheirNames) {
  // Letter case does not matter, and just the last extension counts, as x.y.stp shows.
  for (const char* name : {"a.stp", "a.STP", "a.Step", "plate.step", "mesh.stl", "MESH.STL", "x.y.stp"})
    EXPECT_TRUE(catalogue::files::IsPartFileName(name)) << name;
  // A bare extension such as .stp is no part file, because nothing stands before the dot.
  for (const char* name : {"stp", ".stp", "a.stp.txt", "a.stpx", "a.st", "a.iges", "a"})
    EXPECT_FALSE(catalogue::files::IsPartFileName(name)) << name;
}

TEST(CatalogueFilesTest, FoldersAreNamedOneWayAndPathsUnderThem) {
  luutest::TempDir temp;
  const std::string root = AbsolutePath(temp.path());
  // The dot is dropped, b and the two dots cancel out, and the slash at the end goes. None of
  // these folders is created here, so naming a path must not depend on its existence.
  EXPECT_EQ(AbsolutePath(temp.path() + "/a/./b/../c/"), root + kSeparator + "a" + kSeparator + "c");
  EXPECT_EQ(AbsolutePath(root), root);
  const std::string folder = root + kSeparator + "parts";
  EXPECT_TRUE(catalogue::files::IsUnder(folder + kSeparator + "a.stp", folder));
  EXPECT_TRUE(catalogue::files::IsUnder(folder + kSeparator + "x" + kSeparator + "a.stp", folder));
  // The folder parts2 begins with the same letters as parts but is its neighbour, so comparing
  // prefixes without the separator would be wrong.
  EXPECT_FALSE(catalogue::files::IsUnder(folder + "2" + kSeparator + "a.stp", folder));
  EXPECT_FALSE(catalogue::files::IsUnder(folder, folder));
  EXPECT_FALSE(catalogue::files::IsUnder(folder + kSeparator + "a.stp", ""));
  // The backslash is doubled, the line break and the control character become escapes, and the
  // inner quote stays as it is.
  EXPECT_EQ(catalogue::files::Quoted("a'b\\c\nd\x01"), "'a'b\\\\c\\nd\\x01'");
}

struct Walked {
  std::vector<std::string> paths;
  std::vector<std::pair<std::string, std::string>> incomplete;
};

// Expects success even when a limit cuts the walk short: that is told through the incomplete
// event, not through the result.
Walked Walk(const std::string& root, const catalogue::files::WalkLimits& limits) {
  Walked walked;
  catalogue::files::WalkEvents events;
  events.incomplete = [&walked](const std::string& folder, const std::string& line) {
    walked.incomplete.emplace_back(folder, line);
  };
  std::vector<catalogue::files::FoundFile> files;
  EXPECT_TRUE(catalogue::files::Walk(root, limits, events, files));
  for (const catalogue::files::FoundFile& f : files) walked.paths.push_back(f.path);
  return walked;
}

TEST(CatalogueFilesTest, WalkLimitsLeaveTheNamedFolderIncomplete) {
  luutest::TempDir temp;
  const std::string root = AbsolutePath(temp.path());
  for (const char* folder : {"a", "b", "c"}) {
    std::filesystem::create_directories(luutest::FsPath(root + kSeparator + folder));
    luutest::WriteFile(root + kSeparator + folder + kSeparator + "part.stp", "ISO-10303-21;");
  }
  luutest::WriteFile(root + kSeparator + "top.stl", "solid");
  luutest::WriteFile(root + kSeparator + "notes.txt", "not a part");

  Walked all = Walk(root, catalogue::files::WalkLimits());
  // One part in each of the three folders and top.stl; notes.txt is not counted.
  EXPECT_EQ(all.paths.size(), 4u);
  EXPECT_TRUE(all.incomplete.empty());

  catalogue::files::WalkLimits files;
  files.maxFiles = 2;
  Walked few = Walk(root, files);
  EXPECT_EQ(few.paths.size(), 2u);
  // Two parts are left out but reported once, and for the root rather than for the folder where
  // the walk stopped. The assertion ends the test before an empty list would be indexed.
  ASSERT_EQ(few.incomplete.size(), 1u);
  EXPECT_EQ(few.incomplete[0].first, root);
  EXPECT_EQ(few.incomplete[0].second,
            "more than 2 part files under " + catalogue::files::Quoted(root) + ": the rest are left out");

  catalogue::files::WalkLimits folders;
  // The root itself does not count towards the limit, so top.stl and the part of one subfolder are
  // found. Which subfolder that is stays open.
  folders.maxFolders = 1;
  Walked one = Walk(root, folders);
  EXPECT_EQ(one.paths.size(), 2u) << "the files of the folder named and of one folder below";
  ASSERT_EQ(one.incomplete.size(), 1u);
  EXPECT_EQ(one.incomplete[0].first, root);
  EXPECT_EQ(one.incomplete[0].second,
            "more than 1 folders under " + catalogue::files::Quoted(root) + ": the rest are left out");
}

TEST(CatalogueFilesTest, DigestIsTheContentsSha256AndStateItsVersion) {
  luutest::TempDir temp;
  const std::string path = temp / "part.stp";
  luutest::WriteFile(path, "abc");
  std::string digest, reason;
  catalogue::files::FileState state, looked;
  ASSERT_TRUE(catalogue::files::Digest(path, digest, state, reason)) << reason;
  // The published SHA-256 test value for the three bytes abc.
  EXPECT_EQ(digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(state.size, 3);
  // Look must report the same state as Digest for an unchanged file, or comparing the two would
  // make it seem modified.
  ASSERT_TRUE(catalogue::files::Look(path, looked, reason)) << reason;
  EXPECT_EQ(looked.size, state.size);
  EXPECT_EQ(looked.modified, state.modified);
  EXPECT_EQ(looked.fileId, state.fileId);
  EXPECT_FALSE(catalogue::files::Digest(temp / "absent.stp", digest, state, reason));
  EXPECT_FALSE(catalogue::files::Digest(temp.path(), digest, state, reason)) << "a folder has no content";
}

}  // namespace
