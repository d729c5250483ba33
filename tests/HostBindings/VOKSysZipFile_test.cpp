// Zip extraction against archives made here: contents, directories, limits and
// every kind of hostile entry, which must leave nothing behind.
#include "VOKSysZipFile.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Environment.h"
#include "StandaloneHost.h"
#include "TestSupport.h"
#include "ZipFixtures.h"

using luutest::ListTree;
using luutest::MakeDirectory;
using luutest::MakeZip;
using luutest::OnWindows;
using luutest::ReadFile;
using luutest::ZipEntry;

namespace {

// Makes `link` a symbolic link to `target` (a directory when `directory`).
bool MakeLink(const std::string& target, const std::string& link, bool directory) {
#ifdef _WIN32
  // The strings are UTF-8, so u8path converts them to wide text. Slashes become backslashes
  // because the target is stored in the link as text, and Windows does not follow one written with
  // forward slashes.
  const std::wstring from = std::filesystem::u8path(link).make_preferred().wstring();
  const std::wstring to = std::filesystem::u8path(target).make_preferred().wstring();
  // The argument order is the reverse of symlink: the link comes first, then what it points to.
  // Windows keeps file and directory links apart, hence the flag; the unprivileged flag lets an
  // account without the link privilege succeed when developer mode is on.
  return ::CreateSymbolicLinkW(
             from.c_str(), to.c_str(),
             (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
#else
  (void)directory;
  return symlink(target.c_str(), link.c_str()) == 0;
#endif
}

// True when a link (on Windows, a reparse point) stands at `path`.
bool IsLink(const std::string& path) {
#ifdef _WIN32
  // The attributes are those of the link itself, not of its target. A failed call returns a value
  // with all bits set, which would pass the reparse-point test, so it is ruled out first.
  const DWORD attributes = ::GetFileAttributesW(std::filesystem::u8path(path).wstring().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
  struct stat info;
  // lstat describes the link itself, while stat would follow it and report the target, so S_ISLNK
  // would never hold.
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
#endif
}

// Shared ground for the tests: each writes an archive at _archive, unpacks it with Extract into
// _out and inspects the tree. _out lies one level below _outside, so an entry that climbs out by
// one ".." lands where ListTree(_outside) shows it.
class ZipTest : public luutest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    _archive = _temp / "archive.zip";
    _outside = _temp / "outside";
    _out = _outside + "/out";
    // Only the parent is made here. _out stays absent so that tests can see whether extraction
    // created it, or can put a directory or a link there themselves first.
    ASSERT_TRUE(MakeDirectory(_outside));
  }
  // Limits and thread count are not held by a zip object, so a value set in one test would still
  // apply in the next unless it is put back here.
  void TearDown() override {
    VOKStandalone::ResetZipExtractionLimits();
    VOKStandalone::SetZipExtractionThreads(0);
    HostTest::TearDown();
  }
  // Each call opens the archive with a new object. When opening fails, `count` is left untouched;
  // callers that start it at -1 and then find 0 therefore know that ExtractAll ran and reported
  // that nothing was written.
  HRESULT Extract(int* count = nullptr) {
    VOKSysZipFile zip(0);
    HRESULT hr = zip.OpenZip(_archive.c_str(), VOKSysZipOpenRead, 0);
    if (FAILED(hr)) return hr;
    return zip.ExtractAll(_out.c_str(), 1, count);
  }
  // A harmless entry, then `entries`, extracted into a fresh directory: on Windows the archive is
  // refused and nothing is written; elsewhere every entry is written.
  void RefusedOnWindowsOnly(const std::vector<ZipEntry>& entries) {
    // A new directory for each call keeps files written by an earlier round from colliding with
    // the next, as the harmless entry has the same name every time. The archive itself is simply
    // replaced.
    _out = _outside + "/out" + std::to_string(++_round);
    // The harmless entry stands first, so a refusal that came only on reaching the bad name would
    // leave good.stp behind and fail the check.
    std::vector<ZipEntry> all{{"good.stp", "good"}};
    all.insert(all.end(), entries.begin(), entries.end());
    ASSERT_TRUE(MakeZip(_archive, all));
    int count = -1;
    if (OnWindows()) {
      EXPECT_EQ(Extract(&count), E_FAIL);
      EXPECT_EQ(count, 0);
      EXPECT_EQ(ListTree(_out), std::vector<std::string>{});
    } else {
      EXPECT_EQ(Extract(&count), S_OK);
      EXPECT_EQ(count, static_cast<int>(all.size()));
      for (const ZipEntry& e : all) EXPECT_EQ(ReadFile(_out + "/" + e.name), e.content) << e.name;
    }
  }
  std::string _archive, _outside, _out;
  int _round = 0;
};

#ifndef _WIN32
mode_t ModeOf(const std::string& path) {
  struct stat info;
  // A path that cannot be examined gives mode 0, which matches none of the expected permissions,
  // so a missing file fails the comparison.
  return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}
#endif

TEST_F(ZipTest, ExtractsFilesAndDirectoriesWithTheirContent) {
  std::string big(3 << 20, '\0');
  // Bytes vary so that lost or shifted data shows: i = 1 gives 7919 >> 5 = 247, i = 2 gives 494,
  // kept as 238. The value depends on i * 7919 modulo 8192, so the pattern repeats every 8192
  // bytes.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 5);
  // After name and content, the flags ask for compression and for a directory entry. The set mixes
  // stored and compressed data, a directory with nothing in it, parents that have no entry of
  // their own ("a", "a/b", "dot") and a leading "./" that must vanish.
  ASSERT_TRUE(MakeZip(_archive, {{"top.stp", "solid", true},
                                 {"empty/", "", false, true},
                                 {"a/b/deep.txt", "deep", false},
                                 {"a/big.bin", big, true},
                                 {"./dot/x", "x", true}}));
  int count = -1;
  ASSERT_EQ(Extract(&count), S_OK);
  // Five entries give a count of 4, because only files are counted and "empty/" is a directory.
  EXPECT_EQ(count, 4);
  EXPECT_EQ(ListTree(_out),
            (std::vector<std::string>{"a", "a/b", "a/b/deep.txt", "a/big.bin", "dot", "dot/x", "empty", "top.stp"}));
  EXPECT_EQ(ReadFile(_out + "/top.stp"), "solid");
  EXPECT_EQ(ReadFile(_out + "/a/b/deep.txt"), "deep");
  EXPECT_EQ(ReadFile(_out + "/a/big.bin"), big);
#ifndef _WIN32  // on Windows what is made takes the access list of the extraction directory
  // The mask drops the file-type bits. Directories and files are open to their owner alone,
  // whether a directory had an entry ("empty") or was made for a file below it ("a").
  EXPECT_EQ(ModeOf(_out + "/a") & 0777, 0700u);
  EXPECT_EQ(ModeOf(_out + "/empty") & 0777, 0700u);
  EXPECT_EQ(ModeOf(_out + "/top.stp") & 0777, 0600u);
#endif
}

TEST_F(ZipTest, ManyFilesGiveTheSameTreeOnOneThreadAndOnSeveral) {
  std::vector<ZipEntry> entries;
  // Only seven directories serve 300 files, so several threads want the same directory at once.
  // Letter and length both depend on i (f0 is 40000 times 'a', f27 is 40027 times 'b'), so content
  // written under the wrong name or cut short is noticed.
  for (int i = 0; i < 300; ++i)
    entries.push_back({"d" + std::to_string(i % 7) + "/f" + std::to_string(i), std::string(40000 + i, 'a' + i % 26)});
  ASSERT_TRUE(MakeZip(_archive, entries));
  for (int threads : {1, 6}) {
    SCOPED_TRACE(threads);
    VOKStandalone::SetZipExtractionThreads(threads);
    // Each run needs its own directory; otherwise the second would meet the files of the first.
    _out = _outside + "/out" + std::to_string(threads);
    int count = 0;
    ASSERT_EQ(Extract(&count), S_OK);
    EXPECT_EQ(count, 300);
    for (const ZipEntry& e : entries) ASSERT_EQ(ReadFile(_out + "/" + e.name), e.content) << e.name;
    // 300 files plus the 7 directories d0 to d6.
    EXPECT_EQ(ListTree(_out).size(), 307u);
  }
}

// One refused case: `entries` holds just the bad entries, since the test puts the harmless one
// before them.
struct Hostile {
  const char* label;
  std::vector<ZipEntry> entries;
};

// GoogleTest finds this overload by the argument's type and prints the label in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const Hostile& c, std::ostream* os) { *os << c.label; }

// WithParamInterface adds the parameter to the existing fixture. TestWithParam would bring in a
// second ::testing::Test base beside the one ZipTest already has.
class HostileArchiveTest : public ZipTest, public ::testing::WithParamInterface<Hostile> {};

// A harmless entry first: a refused archive writes nothing at all, not even that one.
TEST_P(HostileArchiveTest, IsRefusedAndWritesNothing) {
  std::vector<ZipEntry> entries{{"good.stp", "good"}};
  for (const ZipEntry& e : GetParam().entries) entries.push_back(e);
  ASSERT_TRUE(MakeZip(_archive, entries));
  int count = -1;
  EXPECT_EQ(Extract(&count), E_FAIL);
  EXPECT_EQ(count, 0);
  // Looking at the parent rather than at _out shows two things: nothing escaped by one level, and
  // the extraction directory itself was not left behind.
  EXPECT_EQ(ListTree(_outside), std::vector<std::string>{});
  EXPECT_EQ(ListTree(_temp.path()), (std::vector<std::string>{"archive.zip", "outside"}));
}

// The backslash cases hold on every platform: "a\..\../x" read with both separators is a, .., ..,
// x, which ends one level above the start. "./" names nothing at all. The two long cases have a
// component of more than 255 bytes, as file or as directory. The lambda turns labels into test
// names, so they must be unique and purely alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Names, HostileArchiveTest,
    ::testing::Values(Hostile{"parent", {{"../x", "x"}}}, Hostile{"deepParent", {{"a/../../x", "x"}}},
                      Hostile{"absolute", {{"/tmp/luutest-absolute-x", "x"}}},
                      Hostile{"backslashAbsolute", {{"\\x", "x"}}}, Hostile{"backslashParent", {{"\\..\\x", "x"}}},
                      Hostile{"mixedParent", {{"a\\..\\../x", "x"}}}, Hostile{"drive", {{"C:/x", "x"}}},
                      Hostile{"driveRelative", {{"c:x", "x"}}}, Hostile{"onlyDots", {{"./", "", false, true}}},
                      Hostile{"parentDirectory", {{"../d/", "", false, true}}},
                      Hostile{"symlink", {{"link", "/etc/passwd", false, false, true}}},
                      Hostile{"symlinkInDirectory", {{"sub/link", "../..", false, false, true}}},
                      Hostile{"componentOverTheNameLimit", {{std::string(256, 'c') + ".stp", "x"}}},
                      Hostile{"directoryOverTheNameLimit", {{std::string(256, 'c') + "/x.stp", "x"}}}),
    [](const ::testing::TestParamInfo<Hostile>& info) { return std::string(info.param.label); });

TEST_F(ZipTest, NameHoldingAZeroByteIsRefused) {
  ASSERT_TRUE(MakeZip(_archive, {{"good.stp", "good"}, {"abcXdef.stp", "x"}}));
  // The length 11 is given because a string built from the literal alone would end at the zero
  // byte, after "abc". The old and new names are both 11 bytes long.
  ASSERT_TRUE(luutest::RewriteEntryName(_archive, "abcXdef.stp", std::string("abc\0def.stp", 11)));
  EXPECT_EQ(Extract(), E_FAIL);
  EXPECT_EQ(ListTree(_out), std::vector<std::string>{});
}

TEST_F(ZipTest, Zip64EndRecordIsReadAndItsNamesChecked) {
  ASSERT_TRUE(MakeZip(_archive, {{"a.stp", "a"}, {"d/b.txt", "b"}}));
  ASSERT_TRUE(luutest::UseZip64EndRecord(_archive));
  // The success comes first on purpose: it shows that an archive with this end record can be read,
  // so the refusal below is due to the name and not to the record.
  ASSERT_EQ(Extract(), S_OK);
  EXPECT_EQ(ListTree(_out), (std::vector<std::string>{"a.stp", "d", "d/b.txt"}));

  // The first extraction left files in _out, so the refused one gets a new directory in which an
  // empty listing means something.
  _out = _outside + "/second";
  ASSERT_TRUE(MakeZip(_archive, {{"a.stp", "a"}, {"abcXdef.stp", "x"}}));
  ASSERT_TRUE(luutest::RewriteEntryName(_archive, "abcXdef.stp", std::string("abc\0def.stp", 11)));
  ASSERT_TRUE(luutest::UseZip64EndRecord(_archive));
  EXPECT_EQ(Extract(), E_FAIL);
  EXPECT_EQ(ListTree(_out), std::vector<std::string>{});
}

TEST_F(ZipTest, EntryCountAboveTheLimitIsRefused) {
  ASSERT_TRUE(MakeZip(_archive, {{"a", "1"}, {"b", "2"}, {"c", "3"}}));
  // The first argument caps the total bytes, here 1 MiB, the second the number of entries. Three
  // entries exceed 2 but pass at 3 below, so the cap itself is still allowed.
  VOKStandalone::SetZipExtractionLimits(1 << 20, 2);
  EXPECT_EQ(Extract(), E_FAIL);
  EXPECT_EQ(ListTree(_out), std::vector<std::string>{});
  VOKStandalone::SetZipExtractionLimits(1 << 20, 3);
  EXPECT_EQ(Extract(), S_OK);
  EXPECT_EQ(ListTree(_out), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(ZipTest, ZipBombAboveTheSizeLimitIsRefused) {
  // 256 MiB of zeros compress to a few hundred KiB.
  ASSERT_TRUE(MakeZip(_archive, {{"bomb.stp", std::string(256u << 20, '\0'), true}}));
  // Guards the fixture: if the zeros had not been compressed, the test would no longer show a
  // small archive growing large.
  EXPECT_LT(ReadFile(_archive).size(), 2u << 20);
  VOKStandalone::SetZipExtractionLimits(64u << 20, 100);
  EXPECT_EQ(Extract(), E_FAIL);
  EXPECT_EQ(ListTree(_out), std::vector<std::string>{});
}

TEST_F(ZipTest, HeaderUnderstatingItsSizeIsCaughtWhileDecompressing) {
  ASSERT_TRUE(MakeZip(_archive, {{"small.txt", "fine"}, {"liar.stp", std::string(8u << 20, 'z'), true}}));
  // The declared total becomes 4 + 1000 = 1004 bytes, below the cap of 4096, so a check of headers
  // alone lets the archive through and the 8 MiB show up only as the data is unpacked.
  ASSERT_TRUE(luutest::SetDeclaredSize(_archive, "liar.stp", 1000));
  VOKStandalone::SetZipExtractionLimits(4096, 100);  // the declared sizes pass the cap
  VOKStandalone::SetZipExtractionThreads(1);
  EXPECT_EQ(Extract(), E_FAIL);
  // What the lying entry began to write is gone again.
  std::vector<std::string> left = ListTree(_out);
  // Just this name is looked for, because small.txt is a sound entry and may already have been
  // written when the failure came.
  EXPECT_TRUE(std::find(left.begin(), left.end(), "liar.stp") == left.end());
}

TEST_F(ZipTest, HeaderOverstatingItsSizeIsRefused) {
  ASSERT_TRUE(MakeZip(_archive, {{"liar.stp", std::string(5000, 'z'), true}}));
  // The total size limit is not at stake here: the data ends after 5000 bytes while 6000 were
  // promised, and that mismatch alone must fail the extraction.
  ASSERT_TRUE(luutest::SetDeclaredSize(_archive, "liar.stp", 6000));
  EXPECT_EQ(Extract(), E_FAIL);
  EXPECT_EQ(ListTree(_out), std::vector<std::string>{});
}

TEST_F(ZipTest, SizeLimitComesFromTheEnvironmentByDefault) {
  luutest::SetEnv("LUU_ZIP_MAX_BYTES", "1000");
  luutest::SetEnv("LUU_ZIP_MAX_ENTRIES", "5");
  EXPECT_EQ(VOKStandalone::ZipMaxBytes(), 1000u);
  EXPECT_EQ(VOKStandalone::ZipMaxEntries(), 5u);
  // Neither entry alone passes the limit of 1000. Their sum, 600 + 401 = 1001, does, while 600 +
  // 400 = 1000 below is accepted, so the limit applies to the whole archive and includes its own
  // value.
  ASSERT_TRUE(MakeZip(_archive, {{"a", std::string(600, 'a')}, {"b", std::string(401, 'b')}}));
  EXPECT_EQ(Extract(), E_FAIL);
  ASSERT_TRUE(MakeZip(_archive, {{"a", std::string(600, 'a')}, {"b", std::string(400, 'b')}}));
  EXPECT_EQ(Extract(), S_OK);
}

TEST_F(ZipTest, DefaultLimitsAreGenerous) {
  luutest::UnsetEnv("LUU_ZIP_MAX_BYTES");
  luutest::UnsetEnv("LUU_ZIP_MAX_ENTRIES");
  // The ULL suffix matters: 4 << 30 is 2 to the power 32 and does not fit a 32-bit int.
  EXPECT_EQ(VOKStandalone::ZipMaxBytes(), 4ULL << 30);
  EXPECT_EQ(VOKStandalone::ZipMaxEntries(), 100000u);
}

// IsLink and the link tests on Windows rest on reparse points, so these tests are skipped where
// links are made differently.
constexpr const char* kWineLinks = "wine's symbolic links are not reparse points";

TEST_F(ZipTest, NeverWritesThroughALinkAlreadyInTheDirectory) {
  LUU_SKIP_UNDER_WINE(kWineLinks);
  ASSERT_TRUE(MakeDirectory(_out));
  std::string target = _outside + "/target";
  luutest::WriteFile(target, "keep");
  ASSERT_TRUE(MakeLink(target, _out + "/a.stp", false));
  ASSERT_TRUE(MakeZip(_archive, {{"a.stp", "overwritten"}}));
  EXPECT_EQ(Extract(), E_FAIL);
  EXPECT_EQ(ReadFile(target), "keep");
  // The link must also survive: removing it and writing a plain file in its place would keep the
  // target intact but still change what stood there.
  EXPECT_TRUE(IsLink(_out + "/a.stp"));
}

TEST_F(ZipTest, NeverEntersALinkedDirectory) {
  LUU_SKIP_UNDER_WINE(kWineLinks);
  ASSERT_TRUE(MakeDirectory(_out));
  std::string elsewhere = _temp / "elsewhere";
  ASSERT_TRUE(MakeDirectory(elsewhere));
  // Here the link is a parent of the entry, not its last component, so checking the final name
  // alone would not notice it.
  ASSERT_TRUE(MakeLink(elsewhere, _out + "/sub", true));
  ASSERT_TRUE(MakeZip(_archive, {{"sub/x.stp", "x"}}));
  EXPECT_EQ(Extract(), E_FAIL);
  EXPECT_EQ(ListTree(elsewhere), std::vector<std::string>{});
}

TEST_F(ZipTest, LinkAsTheExtractionDirectoryIsRefused) {
  LUU_SKIP_UNDER_WINE(kWineLinks);
  std::string elsewhere = _temp / "elsewhere";
  ASSERT_TRUE(MakeDirectory(elsewhere));
  // This works because SetUp does not make _out, which leaves the name free for a link.
  ASSERT_TRUE(MakeLink(elsewhere, _out, true));
  ASSERT_TRUE(MakeZip(_archive, {{"x.stp", "x"}}));
  EXPECT_EQ(Extract(), E_FAIL);
  EXPECT_EQ(ListTree(elsewhere), std::vector<std::string>{});
}

TEST_F(ZipTest, TruncatedArchiveAndNonArchiveDoNotOpen) {
  ASSERT_TRUE(MakeZip(_archive, {{"a.stp", std::string(100000, 'q'), false}}));
  std::string whole = ReadFile(_archive);
  // A zip's directory and end record sit at its tail, so half the file keeps the first local
  // header and part of the data but loses the index.
  luutest::WriteFile(_archive, whole.substr(0, whole.size() / 2));
  EXPECT_EQ(Extract(), E_FAIL);
  luutest::WriteFile(_archive, "this is plain text, not a zip archive\n");
  EXPECT_EQ(Extract(), E_FAIL);
  luutest::WriteFile(_archive, "");
  EXPECT_EQ(Extract(), E_FAIL);
  // After three failures even _out is absent, so a file that is no usable archive never leads to a
  // directory being made.
  EXPECT_EQ(ListTree(_outside), std::vector<std::string>{});
}

TEST_F(ZipTest, CorruptedDataFailsItsCheckAndLeavesNoFile) {
  std::string content(50000, 'k');
  // Stored without compression, so the content appears in the archive as it is and can be found
  // below by a run of 100 'k'.
  ASSERT_TRUE(MakeZip(_archive, {{"a.stp", content, false}}));
  std::string bytes = ReadFile(_archive);
  size_t at = bytes.find(std::string(100, 'k'));
  ASSERT_NE(at, std::string::npos);
  // The changed byte lies inside the data, so headers and sizes stay valid and the mismatch shows
  // only in the entry's CRC-32, which is known once all the data has been read.
  bytes[at + 10] = 'X';
  luutest::WriteFile(_archive, bytes);
  EXPECT_EQ(Extract(), E_FAIL);
  EXPECT_EQ(ListTree(_out), std::vector<std::string>{});
}

// One object goes through all the steps, so the order counts: extraction before any open, then
// four failing opens, then a good one, which shows that failures leave the object usable. The
// failures are only required to be negative, as failing HRESULTs are, without fixing the code.
TEST_F(ZipTest, OnlyReadingIsOfferedAndExtractionNeedsAnOpenArchive) {
  ASSERT_TRUE(MakeZip(_archive, {{"a", "1"}}));
  VOKSysZipFile zip(0);
  EXPECT_LT(zip.ExtractAll(_out.c_str(), 1, nullptr), 0);
  EXPECT_LT(zip.OpenZip(_archive.c_str(), VOKSysZipOpenCreate, 0), 0);
  EXPECT_LT(zip.OpenZip("", VOKSysZipOpenRead, 0), 0);
  EXPECT_LT(zip.OpenZip((_temp / "missing.zip").c_str(), VOKSysZipOpenRead, 0), 0);
  EXPECT_LT(zip.OpenZip(_temp.path().c_str(), VOKSysZipOpenRead, 0), 0);
  EXPECT_EQ(zip.OpenZip(_archive.c_str(), VOKSysZipOpenRead, 1), S_OK);
  EXPECT_EQ(zip.ExtractAll(_out.c_str(), 1, nullptr), S_OK);
  // Without makeDirectory a missing directory is not made.
  EXPECT_LT(zip.ExtractAll((_temp / "not-there").c_str(), 0, nullptr), 0);
  EXPECT_EQ(ListTree(_out), std::vector<std::string>{"a"});
}

TEST_F(ZipTest, SameEntryTwiceIsNotOverwritten) {
  ASSERT_TRUE(MakeZip(_archive, {{"a.stp", "first"}, {"b.stp", "second"}}));
  // The archive is built with two different names and the second is then changed to the first,
  // which has the same length of 5 bytes.
  ASSERT_TRUE(luutest::RewriteEntryName(_archive, "b.stp", "a.stp"));
  // One thread fixes the order, so "first" is certain to be written before the second entry meets
  // the existing file. That finished file stays even though the call fails.
  VOKStandalone::SetZipExtractionThreads(1);
  EXPECT_EQ(Extract(), E_FAIL);
  EXPECT_EQ(ReadFile(_out + "/a.stp"), "first");
}

// "a/" `levels` times, then `leaf`.
std::string Levels(size_t levels, const std::string& leaf) {
  // With a leaf the name has levels + 1 components: Levels(256, "m.stp") has 257 in 517 bytes.
  // With an empty leaf it ends in "/", which makes it a directory name.
  std::string name;
  for (size_t i = 0; i < levels; ++i) name += "a/";
  return name + leaf;
}

// `count` components of `width` bytes each, joined by "/".
std::string Components(size_t count, size_t width) {
  std::string name;
  // The letter changes with i so that neighbouring components differ. The length is count * width
  // + count - 1: Components(20, 200) gives 4000 + 19 = 4019 bytes.
  for (size_t i = 0; i < count; ++i) name += (i ? "/" : "") + std::string(width, static_cast<char>('a' + i % 26));
  return name;
}

// Names whose directories cost more than their bytes to walk, or that no path could hold: the
// archive is refused before anything is written.
TEST_F(ZipTest, OverDeepOrOverLongNamesAreRefusedAndWriteNothing) {
  // Two cases sit just past a single cap: 257 components is one more than 256 while its 517 bytes
  // are few, and 4019 + 1 + 77 = 4097 bytes is one more than 4096 with only 21 components. The
  // 4000 and 8000 level names exceed both caps.
  struct Case {
    const char* label;
    std::string name;
  } cases[] = {
      {"4000 levels", Levels(4000, "m.stp")},
      {"8000 levels", Levels(8000, "m.stp")},
      {"257 components", Levels(256, "m.stp")},
      {"4097 bytes", Components(20, 200) + "/" + std::string(77, 'x')},
      {"4000 levels as a directory", Levels(4000, "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(MakeZip(_archive, {{"good.stp", "good"}, {c.name, "m", false, c.name.back() == '/'}}));
    int count = -1;
    EXPECT_EQ(Extract(&count), E_FAIL);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ListTree(_outside), std::vector<std::string>{});
  }
}

TEST_F(ZipTest, DeepButBoundedNamesExtract) {
  // 15 * 199 + 14 = 2999 bytes, plus 6 for "/m.stp", makes 3005, under the byte cap. Levels(255,
  // "n.stp") has exactly 256 components, the largest depth allowed.
  const std::string longName = Components(15, 199) + "/m.stp";
  ASSERT_TRUE(
      MakeZip(_archive, {{Levels(100, "m.stp"), "deep"}, {Levels(255, "n.stp"), "deeper"}, {longName, "long"}}));
  int count = 0;
  ASSERT_EQ(Extract(&count), S_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(ReadFile(_out + "/" + Levels(100, "m.stp")), "deep");
  EXPECT_EQ(ReadFile(_out + "/" + Levels(255, "n.stp")), "deeper");
  EXPECT_EQ(ReadFile(_out + "/" + longName), "long");
  // The 100-level chain is the beginning of the 255-level one, so it adds no directories. The
  // first long component, 199 times 'a', is a different name from "a", so its 15 directories do
  // count, for 273 in all.
  EXPECT_EQ(ListTree(_out).size(), 255u + 1 + 1 + 15 + 1);  // 255 levels with two files; 15 more levels
}

TEST_F(ZipTest, NameThatWouldPassThePathLimitBelowTheExtractionDirectoryIsRefused) {
  // An extraction directory about 3,000 bytes deep: the same 1,200-byte name fits elsewhere.
  std::string deep = _outside;
  for (int i = 0; i < 15; ++i) {
    // Each step adds a slash and 200 bytes, so 15 steps add 3015 bytes while every component stays
    // below 255.
    deep += "/" + std::string(200, static_cast<char>('k' + i));
    ASSERT_TRUE(MakeDirectory(deep));
  }
  ASSERT_GT(deep.size(), 3000u);
  const std::string name = Components(6, 199) + "/m.stp";
  ASSERT_TRUE(MakeZip(_archive, {{"good.stp", "good"}, {name, "m"}}));
  _out = deep + "/out";
  // The name has 1205 bytes and passes the name cap by itself. Joined to a directory of more than
  // 3000 bytes it reaches 4096 or more, so the refusal must come from the combined length.
  ASSERT_GE(_out.size() + 1 + name.size(), 4096u);
  EXPECT_EQ(Extract(), E_FAIL);
  EXPECT_EQ(ListTree(deep), std::vector<std::string>{});

  // The same archive under a short directory succeeds, which rules out the name as the cause of
  // the refusal above.
  _out = _temp / "short";
  EXPECT_EQ(Extract(), S_OK);
  EXPECT_EQ(ReadFile(_out + "/" + name), "m");
}

TEST_F(ZipTest, NameLimitsCountComponentsAndBytes) {
  // "a/b/c.stp" sets the bounds, with 3 components and 9 bytes, and both caps admit their own
  // value. "./d//e/" passes at depth 3 because "." and empty components are not counted, leaving d
  // and e.
  ASSERT_TRUE(MakeZip(_archive, {{"a/b/c.stp", "c"}, {"./d//e/", "", false, true}}));
  struct Case {
    unsigned long long depth, bytes;
    HRESULT result;
  } cases[] = {{3, 100, S_OK}, {2, 100, E_FAIL}, {3, 9, S_OK}, {3, 8, E_FAIL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.depth) + " " + std::to_string(c.bytes));
    VOKStandalone::SetZipNameLimits(c.depth, c.bytes);
    EXPECT_EQ(VOKStandalone::ZipMaxDepth(), c.depth);
    EXPECT_EQ(VOKStandalone::ZipMaxNameBytes(), c.bytes);
    _out = _outside + "/out-" + std::to_string(c.depth) + "-" + std::to_string(c.bytes);
    EXPECT_EQ(Extract(), c.result);
    EXPECT_EQ(ListTree(_out), c.result == S_OK ? (std::vector<std::string>{"a", "a/b", "a/b/c.stp", "d", "d/e"})
                                               : std::vector<std::string>{});
  }
}

TEST_F(ZipTest, NameLimitsComeFromTheEnvironmentOrTheirDefaults) {
  luutest::SetEnv("LUU_ZIP_MAX_DEPTH", "2");
  luutest::UnsetEnv("LUU_ZIP_MAX_NAME_BYTES");
  // The getters follow the environment set just above. A depth of 2 then refuses "a/b/c.stp", with
  // 3 components, and accepts "a/c.stp", with 2.
  EXPECT_EQ(VOKStandalone::ZipMaxDepth(), 2u);
  EXPECT_EQ(VOKStandalone::ZipMaxNameBytes(), 4096u);
  ASSERT_TRUE(MakeZip(_archive, {{"a/b/c.stp", "c"}}));
  EXPECT_EQ(Extract(), E_FAIL);
  ASSERT_TRUE(MakeZip(_archive, {{"a/c.stp", "c"}}));
  EXPECT_EQ(Extract(), S_OK);
}

TEST_F(ZipTest, DefaultNameLimits) {
  luutest::UnsetEnv("LUU_ZIP_MAX_DEPTH");
  luutest::SetEnv("LUU_ZIP_MAX_NAME_BYTES", "-1");  // not a count: the default
  EXPECT_EQ(VOKStandalone::ZipMaxDepth(), 256u);
  EXPECT_EQ(VOKStandalone::ZipMaxNameBytes(), 4096u);
}

// 0 is no value of a setting: with every cap at 0 an ordinary archive unpacks under the defaults.
TEST_F(ZipTest, CapsAtZeroTakeTheirDefaults) {
  for (const char* name : {"LUU_ZIP_MAX_BYTES", "LUU_ZIP_MAX_ENTRIES", "LUU_ZIP_MAX_DEPTH", "LUU_ZIP_MAX_NAME_BYTES"})
    luutest::SetEnv(name, "0");
  ASSERT_TRUE(MakeZip(_archive, {{"part/model.stp", "m"}}));
  EXPECT_EQ(Extract(), S_OK);
  EXPECT_EQ(ReadFile(_out + "/part/model.stp"), "m");
  EXPECT_EQ(VOKStandalone::ZipMaxDepth(), 256u);
  EXPECT_EQ(VOKStandalone::ZipMaxNameBytes(), 4096u);
  EXPECT_EQ(VOKStandalone::ZipMaxBytes(), 4ull << 30);
  EXPECT_EQ(VOKStandalone::ZipMaxEntries(), 100000u);
}

// Windows cannot hold these names safely (an alternate stream, a refused character, a device, a
// name it would shorten): there the archive is refused before anything is written. Other systems
// hold them as they are.
TEST_F(ZipTest, NamesWindowsCannotHoldAreRefusedThereBeforeAnythingIsWritten) {
  // Device names count in any letter case, as any component of the path, and whatever follows the
  // first dot; spaces before that dot do not help ("nul .txt"). The bytes C2 B9, C2 B2 and C2 B3
  // are superscript 1, 2 and 3, which Windows takes as port digits. Dots or spaces at the end of a
  // component are dropped by Windows, so the file would get another name.
  const std::string names[] = {
      "ab:c.stp",
      "part.stp:hidden",
      "a<b.stp",
      "a>b.stp",
      "a\"b.stp",
      "a|b.stp",
      "a?b.stp",
      "a*b.stp",
      "tab\there.stp",
      // libzip gives the other control characters as the symbols of code page 437, or refuses
      // the archive when its UTF-8 flag is set.
      "line\nfeed.stp",
      "carriage\rreturn.stp",
      "CON",
      "con",
      "Con.stp",
      "PRN.txt",
      "aux",
      "NUL.tar.gz",
      "nul .txt",
      "COM0",
      "COM1",
      "com9.stp",
      "LPT0.txt",
      "CONIN$",
      "conout$.txt",
      "CONIN$ .stp",
      "LPT1",
      "lpt9.txt",
      "COM\xC2\xB9",
      "com\xC2\xB2.stp",
      "LPT\xC2\xB3.txt",
      "sub/CON/x.stp",
      "sub/nul",
      "trailing.",
      "trailing ",
      "dot./x.stp",
      "space /x.stp",
      "...",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Each name has an archive of its own, so a refusal is due to that name and cannot hide one
    // that slipped through.
    RefusedOnWindowsOnly({{name, "x"}});
  }
  if (OnWindows()) {
    EXPECT_EQ(ListTree(_outside), std::vector<std::string>{});
  }
}

// Names near the refused ones that Windows holds as files: they extract everywhere.
TEST_F(ZipTest, NamesThatOnlyResembleDeviceNamesExtractEverywhere) {
  // Each misses a device name by a little: two digits after COM, no digit after LPT, CONIN without
  // "$", a letter following the port digit or the "$", or the device name as the extension.
  const std::string names[] = {
      "COM00",     "COM10.stp",      "LPT",   "CONSOLE.stp",      "NULL",  "CONIN", "conout$x.txt", "CON$",
      "aux_1.stp", "prn-data/x.stp", "x.con", "com\xC2\xB9x.stp", "a.b.c", ".stp",  "in side.stp",  "d.e/f.stp"};
  std::vector<ZipEntry> entries;
  // The content is the name itself, so a file written under another's name is noticed.
  for (const std::string& name : names) entries.push_back({name, name});
  ASSERT_TRUE(MakeZip(_archive, entries));
  int count = -1;
  ASSERT_EQ(Extract(&count), S_OK);
  EXPECT_EQ(count, static_cast<int>(entries.size()));
  for (const std::string& name : names) EXPECT_EQ(ReadFile(_out + "/" + name), name);
}

// Windows takes names equal but for letter case for one (with letters beyond ASCII too): there
// the archive is refused before anything is written. Other systems extract both.
TEST_F(ZipTest, NamesEqualButForLetterCaseAreRefusedOnWindowsBeforeAnythingIsWritten) {
  // The two directories hold different files, so comparing whole entry names would find no clash;
  // the comparison has to reach every parent component, also below a common parent, and has to set
  // files against directories.
  struct Case {
    const char* label;
    std::vector<ZipEntry> entries;
  } cases[] = {
      {"files", {{"Part.stp", "x"}, {"part.STP", "y"}}},
      {"accented files", {{"\xC3\x89t\xC3\xA9.stp", "x"}, {"\xC3\xA9t\xC3\xA9.stp", "y"}}},  // Été, été
      {"Greek files", {{"\xCE\xA3.txt", "x"}, {"\xCF\x83.txt", "y"}}},                       // Σ, σ
      {"directories", {{"Dir/x.stp", "x"}, {"dir/y.stp", "y"}}},
      {"a file and a directory", {{"readme", "x"}, {"README/y.stp", "y"}}},
      {"deep directories", {{"d/\xC3\x84/x.stp", "x"}, {"d/\xC3\xA4/y.stp", "y"}}},  // Ä, ä
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RefusedOnWindowsOnly(c.entries);
  }
}

// The file system gives a long name a short alias of its own ("LONGNAME.txt" may be reached as
// "LONGNA~1.TXT"), which one depending on the order of creation and the file system: on Windows a
// name of an alias's form is refused before anything is written when its directory holds a long
// name. Other systems extract both.
TEST_F(ZipTest, NamesOfAnAliasFormBesideALongNameAreRefusedOnWindowsBeforeAnythingIsWritten) {
  // The form of the name is enough; it need not be the alias its neighbour would really get, as
  // the hashed case shows. Order and letter case make no difference, the number may have two
  // digits ("PROGR~12"), and either side may be a directory or a file.
  struct Case {
    const char* label;
    std::vector<ZipEntry> entries;
  } cases[] = {
      {"the alias of the name beside it", {{"LONGNAME.txt", "x"}, {"LONGNA~1.TXT", "y"}}},
      {"the alias first, in lower case", {{"longna~1.txt", "y"}, {"LONGNAME.txt", "x"}}},
      {"a hashed alias", {{"LO1F2A~1.STP", "y"}, {"a name with spaces.stp", "x"}}},
      {"an alias without extension", {{"PROGR~12", "y"}, {"Program Files/x.stp", "x"}}},
      {"an alias of a directory", {{"DOCUME~1/x.stp", "y"}, {"Documents and Settings.stp", "x"}}},
      {"deep in the tree", {{"d/e/REPORT~1.PDF", "y"}, {"d/e/report.2024.pdf", "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RefusedOnWindowsOnly(c.entries);
  }
}

// Names of an alias's form with no long name beside them (only short names in upper case, of files
// and directories), and tildes in names that have no alias's form, extract everywhere.
TEST_F(ZipTest, NamesOfAnAliasFormWithNoLongNameBesideThemExtractEverywhere) {
  // The top level has only short upper-case names, so its two alias forms are harmless;
  // LONGNAME.txt, long because of its lower-case extension, stands in SUB and does not count
  // there. TILDE does hold long names, but its tilde names lack the form: the number is 0, nothing
  // precedes the tilde, or no digit follows it.
  const std::vector<ZipEntry> entries{{"LONGNA~1.TXT", "1"},
                                      {"OTHER~2", "2"},
                                      {"SHORT.STP", "3"},
                                      {"SUB/LONGNAME.txt", "4"},
                                      {"TILDE/name~with~tildes.stp", "5"},
                                      {"TILDE/part~0.stp", "6"},
                                      {"TILDE/~1.stp", "7"},
                                      {"TILDE/ABC~X.TXT", "8"},
                                      {"TILDE/long name.txt", "9"}};
  ASSERT_TRUE(MakeZip(_archive, entries));
  int count = -1;
  ASSERT_EQ(Extract(&count), S_OK);
  EXPECT_EQ(count, static_cast<int>(entries.size()));
  for (const ZipEntry& e : entries) EXPECT_EQ(ReadFile(_out + "/" + e.name), e.content) << e.name;
}

// Names that differ in more than letter case, or that stand in different directories, are two.
TEST_F(ZipTest, NamesThatDifferInMoreThanCaseExtractEverywhere) {
  // Accents are not letter case, and A.stp and a.stp have different parents. Full case folding
  // would turn the sharp s into "ss" and make the last two names equal, so they pass only if
  // letters are compared one to one. The literal is split because a hex escape would swallow the
  // following "e".
  const std::vector<ZipEntry> entries{{"\xC3\xA9.stp", "1"},
                                      {"e.stp", "2"},
                                      {"one/A.stp", "3"},
                                      {"two/a.stp", "4"},
                                      {"stra\xC3\x9F"
                                       "e",
                                       "5"},
                                      {"STRASSE", "6"}};
  ASSERT_TRUE(MakeZip(_archive, entries));
  int count = -1;
  ASSERT_EQ(Extract(&count), S_OK);
  EXPECT_EQ(count, 6);
  for (const ZipEntry& e : entries) EXPECT_EQ(ReadFile(_out + "/" + e.name), e.content);
}

// Paths in UTF-8 reach the platform whole: the archive's, the extraction directory's and the entries'.
TEST_F(ZipTest, ArchiveAndEntriesWithAccentedNamesExtract) {
  // The literal is broken before "ce" because c and e are hex digits and would be read as part of
  // the escape.
  _archive = _temp /
             "pi\xC3\xA8"
             "ce \xC3\xA9.zip";
  _out = _outside + "/sortie \xC3\xA9";
  ASSERT_TRUE(MakeZip(_archive, {{"\xC3\xA9t\xC3\xA9/pi\xC3\xA8"
                                  "ce.stp",
                                  "solid"},
                                 {"\xE2\x82\xAC.txt", "euro"}}));
  int count = -1;
  ASSERT_EQ(Extract(&count), S_OK);
  EXPECT_EQ(count, 2);
  // The listing comes back in the same UTF-8 bytes as the entry names, so a conversion through a
  // narrower character set on the way would show up here.
  EXPECT_EQ(ListTree(_out), (std::vector<std::string>{"\xC3\xA9t\xC3\xA9",
                                                      "\xC3\xA9t\xC3\xA9/pi\xC3\xA8"
                                                      "ce.stp",
                                                      "\xE2\x82\xAC.txt"}));
  EXPECT_EQ(ReadFile(_out + "/\xC3\xA9t\xC3\xA9/pi\xC3\xA8"
                            "ce.stp"),
            "solid");
  EXPECT_EQ(ReadFile(_out + "/\xE2\x82\xAC.txt"), "euro");
}

}  // namespace
