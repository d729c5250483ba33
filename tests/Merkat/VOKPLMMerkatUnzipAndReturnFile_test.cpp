// Unpacking catalogue archives: what may be the model file, what may be the archive, and
// deep archives under a small budget of descriptors.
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
#include "PLMBasicFileUtilities.h"
#include "Privileges.h"
#include "StandaloneHost.h"
#include "TestSupport.h"
#include "VOKPLMMerkatDownloadServices.h"
#include "ZipFixtures.h"

using luutest::Leftover;
using luutest::ListTree;
using luutest::MakeZip;
using luutest::ReadFile;
using Kind = VOKPLMMerkatExtension;

namespace {

const std::string kSep = VOK_PATH_SEPARATOR;

class UnzipAndReturnFileTest : public luutest::HostTest {
 protected:
  std::string Area() const { return _temp / "area"; }
  // The extraction directory that UnzipAndReturnFile uses for an archive path.
  std::string ExtractionDirectory(const std::string& archive) const {
    VOKUnicodeString digest;
    PLMBasicFileUtilities::computeMD5FromString(archive.c_str(), digest);
    return Area() + kSep + digest.ConvertToChar();
  }
  HRESULT Unzip(const std::string& archive, VOKFilePath& model) {
    VOKStateCommand command("MerkatSearchCmd");
    VOKPLMMerkatDownloadServices services(&command);
    return services.UnzipAndReturnFile(VOKFilePath(archive.c_str()), Kind::STEP, model);
  }
  // Where a test of an extraction directory that cannot be emptied starts: file permissions obeyed
  // (off Windows, where a read-only directory is what stays), and "sub/a.stp" of a first archive
  // at `archive` unpacked into its extraction directory.
  void UnpackFirstArchive(const std::string& archive) {
#ifndef _WIN32
    ASSERT_TRUE(luutest::ObeyFilePermissions());
#endif
    ASSERT_TRUE(MakeZip(archive, {{"sub/a.stp", "part A"}}));
    VOKFilePath model;
    ASSERT_EQ(Unzip(archive, model), S_OK);
  }
};

TEST_F(UnzipAndReturnFileTest, ADirectoryIsNeverTheModelFile) {
  struct Case {
    const char* label;
    std::vector<luutest::ZipEntry> entries;
    HRESULT result;
    std::string model;
  } cases[] = {
      {"only a directory", {{"model.stp/", "", false, true}}, E_FAIL, ""},
      {"a directory holding a file", {{"model.stp/readme.txt", "r"}}, E_FAIL, ""},
      {"a file beside a directory", {{"a.stp", "a"}, {"b.stp/", "", false, true}}, S_OK, "a.stp"},
      {"a file inside a directory of the same extension", {{"b.stp/a.stp", "a"}}, S_OK, "b.stp" + kSep + "a.stp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string archive = _temp / (std::string(c.label) + ".zip");
    ASSERT_TRUE(MakeZip(archive, c.entries));
    VOKFilePath model("unchanged");
    EXPECT_EQ(Unzip(archive, model), c.result);
    const std::string expected = c.result == S_OK ? ExtractionDirectory(archive) + kSep + c.model : "unchanged";
    EXPECT_EQ(std::string(model.ConvertToChar()), expected);
    if (c.result == S_OK) {
      EXPECT_EQ(ReadFile(expected), "a");
    }
  }
}

// A named pipe would block a reader until some writer came: it is refused at once, like any
// archive path that is not a regular file.
TEST_F(UnzipAndReturnFileTest, ANamedPipeAsTheArchiveIsRefusedWithoutWaiting) {
#ifdef _WIN32
  // Windows keeps named pipes in a namespace of their own: one waits there for its reader.
  const std::string pipe = "\\\\.\\pipe\\luutest-" + std::to_string(::GetCurrentProcessId()) + "-STEP.zip";
  HANDLE server =
      ::CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
#else
  const std::string pipe = _temp / "STEP.zip";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
#endif
  VOKFilePath model("unchanged");
  EXPECT_EQ(Unzip(pipe, model), E_FAIL);
  EXPECT_EQ(std::string(model.ConvertToChar()), "unchanged");
#ifdef _WIN32
  ::CloseHandle(server);
  EXPECT_EQ(ListTree(_temp.path()), std::vector<std::string>{});
#else
  EXPECT_EQ(ListTree(_temp.path()), std::vector<std::string>{"STEP.zip"});
#endif
}

// What an earlier extraction left and cannot be removed (here a directory the user made
// read-only; on Windows, a file held open that no one may delete, as the application that loaded
// the part holds it) is never handed on as part of a later archive at the same path: that archive
// goes to a fresh directory beside the extraction directory, which the model file's path names.
// Once the leftover can go, the extraction directory is used again and the fresh one goes.
TEST_F(UnzipAndReturnFileTest, AnExtractionDirectoryThatCannotBeEmptiedGivesWayToAFreshOne) {
#ifndef _WIN32
  ASSERT_TRUE(luutest::ObeyFilePermissions());
#endif
  const std::string archive = _temp / "STEP.zip";
  ASSERT_TRUE(MakeZip(archive, {{"sub/a.stp", "part A"}, {"sub/a.txt", "A's note"}}));
  VOKFilePath model;
  ASSERT_EQ(Unzip(archive, model), S_OK);
  const std::string directory = ExtractionDirectory(archive), fresh = directory + "-1";
  ASSERT_EQ(std::string(model.ConvertToChar()), directory + kSep + "sub" + kSep + "a.stp");

  Leftover leftover(directory + kSep + "sub" + kSep + "a.stp");
  ASSERT_TRUE(leftover.Made());
  ASSERT_TRUE(MakeZip(archive, {{"b.stp", "part B"}}));
  VOKFilePath later;
  ASSERT_EQ(Unzip(archive, later), S_OK);
  EXPECT_EQ(std::string(later.ConvertToChar()), fresh + kSep + "b.stp");
  EXPECT_EQ(ReadFile(fresh + kSep + "b.stp"), "part B");
  EXPECT_EQ(ReadFile(directory + kSep + "sub" + kSep + "a.stp"), "part A");
  EXPECT_EQ(ListTree(fresh), std::vector<std::string>{"b.stp"});

  // While the leftover stays, each later archive takes the first fresh directory that can be
  // emptied: the fresh one of before, now free, again.
  ASSERT_TRUE(MakeZip(archive, {{"c.stp", "part C"}}));
  ASSERT_EQ(Unzip(archive, later), S_OK);
  EXPECT_EQ(std::string(later.ConvertToChar()), fresh + kSep + "c.stp");
  EXPECT_EQ(ListTree(fresh), std::vector<std::string>{"c.stp"});

  leftover.Free();
  ASSERT_TRUE(MakeZip(archive, {{"d.stp", "part D"}}));
  ASSERT_EQ(Unzip(archive, later), S_OK);
  EXPECT_EQ(std::string(later.ConvertToChar()), directory + kSep + "d.stp");
  EXPECT_EQ(ListTree(directory), std::vector<std::string>{"d.stp"});
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(fresh))) << "the fresh directory was not cleared";
}

// A fresh directory that still cannot be removed stays, and the next archive takes another.
TEST_F(UnzipAndReturnFileTest, FreshDirectoriesStayWhileTheyCannotBeRemoved) {
  const std::string archive = _temp / "STEP.zip";
  const std::string directory = ExtractionDirectory(archive);
  ASSERT_NO_FATAL_FAILURE(UnpackFirstArchive(archive));
  VOKFilePath model;
  Leftover first(directory + kSep + "sub" + kSep + "a.stp");
  ASSERT_TRUE(first.Made());
  ASSERT_TRUE(MakeZip(archive, {{"sub/b.stp", "part B"}}));
  ASSERT_EQ(Unzip(archive, model), S_OK);
  ASSERT_EQ(std::string(model.ConvertToChar()), directory + "-1" + kSep + "sub" + kSep + "b.stp");
  Leftover second(directory + "-1" + kSep + "sub" + kSep + "b.stp");
  ASSERT_TRUE(second.Made());
  ASSERT_TRUE(MakeZip(archive, {{"c.stp", "part C"}}));
  ASSERT_EQ(Unzip(archive, model), S_OK);
  EXPECT_EQ(std::string(model.ConvertToChar()), directory + "-2" + kSep + "c.stp");
  EXPECT_EQ(ReadFile(directory + "-1" + kSep + "sub" + kSep + "b.stp"), "part B");
  second.Free();
  first.Free();
  ASSERT_EQ(Unzip(archive, model), S_OK);
  EXPECT_EQ(std::string(model.ConvertToChar()), directory + kSep + "c.stp");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(directory + "-1")));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(directory + "-2")));
}

// With no usable directory at all (the extraction directory cannot be emptied, and every fresh name
// is taken by something that is no directory), nothing is unpacked and the failure is the
// directory's, distinct from a failure of the archive: the host names what stayed.
TEST_F(UnzipAndReturnFileTest, NoUsableExtractionDirectoryIsRefusedAsTheDirectorysFault) {
  const std::string archive = _temp / "STEP.zip";
  const std::string directory = ExtractionDirectory(archive);
  ASSERT_NO_FATAL_FAILURE(UnpackFirstArchive(archive));
  for (int i = 1; i <= 1000; ++i) luutest::WriteFile(directory + "-" + std::to_string(i), "taken");
  Leftover leftover(directory + kSep + "sub" + kSep + "a.stp");
  ASSERT_TRUE(leftover.Made());
  ASSERT_TRUE(MakeZip(archive, {{"b.stp", "part B"}}));
  VOKFilePath later("unchanged");
  EXPECT_EQ(Unzip(archive, later), E_ACCESSDENIED);
  EXPECT_EQ(std::string(later.ConvertToChar()), "unchanged");
  EXPECT_EQ(VOKStandalone::TemporaryAreaError(), "cannot empty '" + directory + "': '" + directory + kSep + "sub" +
                                                     kSep + "a.stp' cannot be removed: Permission denied");
  EXPECT_EQ(ListTree(directory), (std::vector<std::string>{"sub", "sub/a.stp"}));
}

// Emptying the extraction directory, extracting and listing it take a bounded number of
// descriptors, whatever the depth of the archive. (Windows has no such budget to lower: there the
// deep archive imports twice all the same.)
TEST_F(UnzipAndReturnFileTest, AHundredLevelsDeepArchiveImportsTwiceWithinSixtyFourDescriptors) {
  std::string name;
  for (int i = 0; i < 100; ++i) name += "a/";
  const std::string archive = _temp / "deep.zip";
  ASSERT_TRUE(MakeZip(archive, {{name + "m.stp", "deep"}}));
  std::string expected = ExtractionDirectory(archive);
  for (int i = 0; i < 100; ++i) expected += kSep + "a";
  expected += kSep + "m.stp";

  luutest::DescriptorLimit limit(64);
  ASSERT_EQ(limit.Applied(), !luutest::OnWindows());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    VOKFilePath model;
    ASSERT_EQ(Unzip(archive, model), S_OK);
    EXPECT_EQ(std::string(model.ConvertToChar()), expected);
    EXPECT_EQ(ReadFile(expected), "deep");
  }
}

}  // namespace
