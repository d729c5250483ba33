// The catalogue index: its file (made owner-only, refused and left alone when
// it is not an index or is damaged), its incremental update from folders of
// real parts derived through the library's flow, and what it gives back.
#include "CatalogueIndex.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CatalogueFiles.h"
#include "IndexEntries.h"
#include "LUHoleConfig.h"
#include "LUIndexing.h"
#include "LULightSpecs.h"
#include "Privileges.h"
#include "SelectedPart.h"
#include "StandaloneHost.h"
#include "TestParts.h"
#include "TestSupport.h"
#include "VOKDocument.h"
#include "VOKMathBox.h"

namespace {

using catalogue::Index;
using luutest::IndexEntries;

// A path as the index names it in its messages (a backslash shown doubled).
std::string Q(const std::string& path) { return catalogue::files::Quoted(path); }

// The search's derivation of one part, through the library as a search command runs it.
bool DeriveRecord(const std::string& path, catalogue::PartRecord& record, std::string& cause) {
  // Declared first, so it is released last: the lock is held from before the part is staged until
  // after ClearProduct has run at the end.
  VOKStandalone::TemporaryAreaLock area;
  if (!VOKStandalone::StageSinglePartProduct(path)) {
    cause = "not staged";
    return false;
  }
  // Set only once the whole record is filled, so a missing document, a failed derivation and specs
  // or a query that cannot be read all return false.
  bool ok = false;
  if (VOKDocument* document = luutest::SelectedDocument()) {
    LUIndexing indexing;
    indexing.setAppContext("LumenSearchCmd");
    VOKUnicodeString runArgument, json;
    VOKUnicodeString name = document->GetDisplayName();
    LULightSpecs specs;
    if (indexing.deriveData(runArgument, document, name) != 0) {
      // Zero is success for these library calls, and the reason for a failure is fetched
      // separately. The quoted path goes in front because the test of failing parts expects each
      // cause to start with it.
      cause = catalogue::files::Quoted(path) + ": " + VOKStandalone::LastDerivationFailure();
    } else if (indexing.getSpecs(specs) == 0 && indexing.getJSONQuery(json) == 0) {
      const VOKMathBox& box = specs.getBB();
      // Sizes, not positions: a part reaching from x = 10 to x = 110 gives 100 here, wherever it
      // lies in space.
      record.box[0] = box.GetHigh().GetX() - box.GetLow().GetX();
      record.box[1] = box.GetHigh().GetY() - box.GetLow().GetY();
      record.box[2] = box.GetHigh().GetZ() - box.GetLow().GetZ();
      record.holes = specs.getHoleConfig().getHoleList().Size();
      record.signature = json.ConvertToChar();
      record.specs = "{\"holes\":" + std::to_string(record.holes) + "}";
      // The length is passed because the text starts with a zero byte; built from the bare literal
      // the string would be empty. The ten bytes are 0, 1 and the eight letters, and the update
      // test compares them to see that binary data is kept whole.
      record.features = std::string("\0\1features", 10);
      ok = true;
    }
  }
  // Reached after a failed derivation as well as a good one, so the next part to be staged does
  // not meet this one.
  VOKStandalone::ClearProduct();
  return ok;
}

// Sound part data, which the test of failing parts writes over a broken file to mend it.
std::string SamplePlate() {
  return luutest::ReadFile(std::string(LUU_SOURCE_DIR) + "/tools/lusearch/samples/plate-with-holes.stp");
}

// Looks at the path itself without following a link, so a link that leads nowhere still counts as
// existing. An error while looking gives false instead of an exception.
bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(luutest::FsPath(path), error));
}

// Each test starts with an empty parts folder and the path of an index that has not been made yet.
// Open makes or opens the index, and Update runs it while noting what its callbacks were told; the
// notes cover the latest run only.
class CatalogueIndexTest : public luutest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    luutest::SilenceOpenCascade();
    // The tests compare paths given back by the index with strings joined onto this root, so it is
    // made absolute before anything is built from it.
    _root = catalogue::files::AbsolutePath(_temp.path());
    _folder = _root + kSeparator + "parts";
    std::filesystem::create_directories(luutest::FsPath(_folder));
    _indexPath = _root + kSeparator + "index.sqlite";
  }

  static constexpr const char* kSeparator = luutest::OnWindows() ? "\\" : "/";

  std::string In(const std::string& name) const { return _folder + kSeparator + name; }

  // A plate drilled by a grid of `columns` x `rows` holes: parts that differ from each other.
  void WritePlate(const std::string& path, int columns, int rows = 1) {
    // Lets a test name a part in a subfolder, or in a folder beside the parts, without making that
    // folder first.
    std::filesystem::create_directories(luutest::FsPath(path).parent_path());
    // A failed ASSERT in a helper leaves the helper only: the failure is recorded, but the calling
    // test goes on.
    ASSERT_TRUE(luutest::WriteStep(luutest::MakePlateWithHoleGrid(columns, rows), path));
  }

  // A failed open is recorded and null is returned, since ASSERT cannot be used in a function that
  // returns a value. A test that goes on to use the index needs the open to have worked.
  std::unique_ptr<Index> Open(Index::Mode mode = Index::Mode::kCreate) {
    std::string error;
    std::unique_ptr<Index> index = Index::Open(_indexPath, mode, error);
    EXPECT_TRUE(index) << error;
    return index;
  }

  // An update of `folders` that notes every part it derived and every failure and warning.
  catalogue::UpdateReport Update(Index& index, const std::vector<std::string>& folders,
                                 const std::atomic<bool>* stop = nullptr) {
    // Emptied on each call, so a test can check that a second run derived nothing at all.
    _derived.clear();
    _failures.clear();
    _warnings.clear();
    catalogue::UpdateOptions options;
    options.derive = [this](const std::string& path, catalogue::PartRecord& record, std::string& cause) {
      // Noted before the hook is called, so the hook already counts the part in hand: a size of 3
      // means that the third derivation is starting.
      _derived.push_back(path);
      if (_onDerive) _onDerive(path);
      return DeriveRecord(path, record, cause);
    };
    options.derivation = _derivation;
    // The callbacks append to the fixture's vectors without a lock, so this helper depends on
    // Update calling them one at a time, whatever the number of readers.
    options.readers = 2;
    options.stop = stop;
    options.failed = [this](const catalogue::Failure& f) { _failures.push_back(f); };
    options.warning = [this](const std::string& line) { _warnings.push_back(line); };
    catalogue::UpdateReport report;
    std::string error;
    // True is expected even when single parts fail or the run is stopped; those outcomes are told
    // by the report. A test that expects the whole update to fail calls Index::Update itself.
    EXPECT_TRUE(index.Update(folders, options, report, error)) << error;
    return report;
  }

  std::string _root, _folder, _indexPath;
  // Names the way records are derived. Changing it between two updates makes the index derive
  // files again although their content is the same.
  std::string _derivation = "test derivation 1";
  std::vector<std::string> _derived;
  std::vector<catalogue::Failure> _failures;
  std::vector<std::string> _warnings;
  // Called at the start of each derivation when set; nullptr turns it off.
  std::function<void(const std::string&)> _onDerive;
};

// ---- the file ----

TEST_F(CatalogueIndexTest, NewIndexIsOwnerOnlyAndOnlyMadeWhenAsked) {
  std::string error;
  // Neither of the modes that need an existing index may make one, so the check that nothing is on
  // disk comes after both attempts.
  EXPECT_FALSE(Index::Open(_indexPath, Index::Mode::kExisting, error));
  EXPECT_EQ(error, "there is no catalogue index " + Q(_indexPath));
  EXPECT_FALSE(Index::Open(_indexPath, Index::Mode::kReadOnly, error));
  EXPECT_FALSE(Exists(_indexPath));

  std::unique_ptr<Index> index = Open();
  ASSERT_TRUE(index);
  // Starts at a value no count can have, so the zero expected below must have been written by
  // Count.
  long long count = -1;
  EXPECT_TRUE(index->Count(count, error));
  EXPECT_EQ(count, 0);
  // Closed before the file is examined, so that the permissions are those of the index at rest and
  // the last open finds no other handle.
  index.reset();
#ifdef _WIN32
  // Wine keeps no access list of its own for a file.
  if (!luutest::UnderWine()) {
    EXPECT_TRUE(luutest::IsOwnerOnly(_indexPath));
  }
#else
  struct stat info;
  ASSERT_EQ(stat(_indexPath.c_str(), &info), 0);
  // The mask drops the file type bits: a regular file's 0100600 becomes 0600, reading and writing
  // for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
  EXPECT_TRUE(Index::Open(_indexPath, Index::Mode::kReadOnly, error)) << error;
}

TEST_F(CatalogueIndexTest, DefaultIndexIsInTheTemporaryArea) {
  std::string path, error;
  ASSERT_TRUE(Index::DefaultPath(path, error)) << error;
  EXPECT_EQ(path, catalogue::files::AbsolutePath(VOKStandalone::TemporaryArea() + "/Catalogue/index.sqlite"));
}

// A database of `sql` in a new file at `path`.
void MakeDatabase(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // Each text passed here writes a table or a header field. Opening alone would not put a database
  // header on disk, and the file would not be recognised as SQLite.
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// One kind of foreign or broken file: how to write it at a given path, and the end of the message
// that must refuse it.
struct NotAnIndex {
  const char* label;
  std::function<void(const std::string& path)> make;
  std::string error;  // after the quoted path
};

TEST_F(CatalogueIndexTest, FileThatIsNoIndexIsRefusedWithOneLineAndLeftAsItIs) {
  // Carries the application id that the index accepts, but its table lacks the name column. With
  // user_version 1 added it passes the checks of program and format, and fails on the columns
  // alone.
  const std::string columns =
      "CREATE TABLE parts (id INTEGER PRIMARY KEY, path TEXT);"
      "PRAGMA application_id = " +
      std::to_string(0x4C555543) + ";";
  // The cases get further one by one: no SQLite file at all, a database without an application id,
  // one with a foreign id, the right id with another format, and last the right id and format with
  // a column missing.
  const std::vector<NotAnIndex> cases = {
      {"text", [](const std::string& p) { luutest::WriteFile(p, "name;size\nplate;3\n"); },
       " is not a catalogue index or is damaged (file is not a database); it is left as it is"},
      {"bytes", [](const std::string& p) { luutest::WriteFile(p, std::string(5000, '\x5A')); },
       " is not a catalogue index or is damaged (file is not a database); it is left as it is"},
      {"another database", [](const std::string& p) { MakeDatabase(p, "CREATE TABLE t (x);"); },
       " is not a catalogue index (an SQLite database of other content); it is left as it is"},
      {"another program's", [](const std::string& p) { MakeDatabase(p, "PRAGMA application_id = 7;"); },
       " is not a catalogue index (an SQLite database of another program); it is left as it is"},
      {"newer format",
       [](const std::string& p) {
         // This table lacks the name column too, yet the message expected is about the format: the
         // format has to be checked before the columns.
         MakeDatabase(p, "PRAGMA application_id = " + std::to_string(0x4C555543) +
                             ";"
                             "PRAGMA user_version = 2; CREATE TABLE parts (x);");
       },
       " is of format 2, not 1 as this program writes it; it is left as it is"},
      {"columns missing", [&columns](const std::string& p) { MakeDatabase(p, columns + "PRAGMA user_version = 1;"); },
       " is damaged (no such column: name); it is left as it is"},
  };
  for (const NotAnIndex& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = _root + kSeparator + "not-an-index";
    std::error_code ignored;
    // The cases share one path. Without the removal MakeDatabase would open the file left by the
    // case before instead of starting a new one. For the first case there is nothing to remove, so
    // the error is ignored.
    std::filesystem::remove(luutest::FsPath(path), ignored);
    c.make(path);
    const std::string before = luutest::ReadFile(path);
    // The creating mode is tried as well because it must not replace a file that is already there;
    // both modes give the same message.
    for (Index::Mode mode : {Index::Mode::kCreate, Index::Mode::kReadOnly}) {
      std::string error;
      EXPECT_FALSE(Index::Open(path, mode, error));
      // The message speaks of a catalogue index only when the file was recognised as one. The
      // format 2 and missing column cases therefore begin with "the catalogue index", the four
      // others with "the file".
      const std::string noun = c.error.find(" is not a catalogue index") == 0 ? "the file " : "the catalogue index ";
      EXPECT_EQ(error, noun + Q(path) + c.error);
    }
    EXPECT_EQ(luutest::ReadFile(path), before);
  }
}

TEST_F(CatalogueIndexTest, DamagedIndexIsNamedAsSuchAndLeftAsItIs) {
  WritePlate(In("a.stp"), 1);
  WritePlate(In("b.stp"), 2);
  {
    // The block closes the index before its bytes are read, so the file is garbled and written
    // back with no connection open on it.
    std::unique_ptr<Index> index = Open();
    Update(*index, {_folder});
  }
  std::string bytes = luutest::ReadFile(_indexPath);
  // Guarantees that the loop below finds at least the page at offset 4096. A file of 12288 bytes,
  // for example, is garbled at 4096 and at 8192.
  ASSERT_GT(bytes.size(), 8192u);
  // The pages after the first (the schema) hold the parts: their b-tree headers garbled.
  for (size_t page = 4096; page + 100 < bytes.size(); page += 4096) bytes.replace(page, 100, std::string(100, '\xEE'));
  luutest::WriteFile(_indexPath, bytes);

  std::string error;
  std::unique_ptr<Index> index = Index::Open(_indexPath, Index::Mode::kCreate, error);
  if (index) {  // the schema is whole: the damage shows when the parts are read
    long long count = 0;
    EXPECT_FALSE(index->Count(count, error));
    // Called directly, since the fixture's Update expects success.
    catalogue::UpdateOptions options;
    options.derive = DeriveRecord;
    catalogue::UpdateReport report;
    EXPECT_FALSE(index->Update({_folder}, options, report, error));
  }
  // The text comes from whichever call failed last, the open or the update; damage must read the
  // same at either point.
  EXPECT_EQ(error, "the catalogue index " + Q(_indexPath) +
                       " is damaged (database disk image is malformed); it is left as it is");
  index.reset();
  EXPECT_EQ(luutest::ReadFile(_indexPath), bytes);
}

TEST_F(CatalogueIndexTest, AnythingButARegularFileIsRefused) {
  std::string error;
  std::filesystem::create_directory(luutest::FsPath(_indexPath));
  EXPECT_FALSE(Index::Open(_indexPath, Index::Mode::kCreate, error));
  EXPECT_EQ(error, "cannot use the catalogue index " + Q(_indexPath) + ": it is not a regular file");
  // Placed after the directory check, so that part of the test still runs under Wine.
  LUU_SKIP_UNDER_WINE("wine's links are links of the host system, not reparse points");
  const std::string link = _root + kSeparator + "link.sqlite", target = _root + kSeparator + "target.sqlite";
  { Index::Open(target, Index::Mode::kCreate, error); }
  std::error_code made;
  // The target is a real index made just above, so the link is the only reason left for a refusal.
  std::filesystem::create_symlink(luutest::FsPath(target), luutest::FsPath(link), made);
  ASSERT_FALSE(made) << made.message();
  EXPECT_FALSE(Index::Open(link, Index::Mode::kCreate, error));
  EXPECT_EQ(error, "cannot use the catalogue index " + Q(link) + ": it is a symbolic link");
}

// ---- the update ----

TEST_F(CatalogueIndexTest, UpdateDerivesOnlyNewAndChangedFilesAndDropsRemovedOnes) {
  // The names cover an extension in capitals inside a subfolder and a name with two extensions.
  // Together with a.stp they make the three parts expected; notes.txt must not be counted.
  WritePlate(In("a.stp"), 1);
  WritePlate(In("sub" + std::string(kSeparator) + "b.STEP"), 2);
  WritePlate(In("c.stl.stp"), 3);
  luutest::WriteFile(In("notes.txt"), "not a part file name");
  std::unique_ptr<Index> index = Open();
  catalogue::UpdateReport report = Update(*index, {_folder});
  EXPECT_EQ(report.added, 3u);
  EXPECT_EQ(_derived.size(), 3u);
  std::map<std::string, catalogue::Entry> first = IndexEntries(*index);
  ASSERT_EQ(first.size(), 3u);
  for (const auto& e : first) {
    SCOPED_TRACE(e.first);
    catalogue::PartRecord expected;
    std::string cause;
    // Derives the part a second time outside the index, to compare what was stored with what the
    // flow gives directly.
    ASSERT_TRUE(DeriveRecord(e.first, expected, cause));
    EXPECT_EQ(e.second.record.signature, expected.signature) << "what the flow gives, kept whole";
    EXPECT_EQ(e.second.record.features, expected.features);
    EXPECT_EQ(e.second.record.holes, expected.holes);
    EXPECT_EQ(e.second.size, static_cast<long long>(luutest::ReadFile(e.first).size()));
    EXPECT_EQ(e.second.digest.size(), 64u);
  }
  EXPECT_EQ(first[In("a.stp")].name, "a.stp");

  // Nothing changed: nothing derived.
  report = Update(*index, {_folder});
  EXPECT_EQ(report.unchanged, 3u);
  EXPECT_TRUE(_derived.empty());

  // Touched (the same content), changed, removed, and new.
  const std::string a = luutest::ReadFile(In("a.stp"));
  std::filesystem::remove(luutest::FsPath(In("a.stp")));
  // The file is new but its bytes are the old ones. It must count as unchanged and stay out of the
  // derived list, so the index has to judge by content and not by the file's times.
  luutest::WriteFile(In("a.stp"), a);
  WritePlate(In("sub" + std::string(kSeparator) + "b.STEP"), 5);
  std::filesystem::remove(luutest::FsPath(In("c.stl.stp")));
  WritePlate(In("d.stl"), 4);  // a STEP file named as a mesh: the derivation tells by the bytes
  report = Update(*index, {_folder});
  // One file for each outcome: a.stp unchanged, b.STEP changed, c.stl.stp removed and d.stl added.
  // Three entries less one plus one leaves the three checked below.
  EXPECT_EQ(report.unchanged, 1u);
  EXPECT_EQ(report.changed, 1u);
  EXPECT_EQ(report.removed, 1u);
  EXPECT_EQ(report.added, 1u);
  // The order is compared too: parts are expected in the order of their paths, with d.stl before
  // the subfolder.
  EXPECT_EQ(_derived, (std::vector<std::string>{In("d.stl"), In("sub" + std::string(kSeparator) + "b.STEP")}));
  std::map<std::string, catalogue::Entry> second = IndexEntries(*index);
  // The size is checked before the lookups below, because operator[] on a map adds an empty entry
  // for a path that is missing.
  EXPECT_EQ(second.size(), 3u);
  EXPECT_EQ(second.count(In("c.stl.stp")), 0u);
  EXPECT_EQ(second[In("a.stp")].id, first[In("a.stp")].id);
  EXPECT_EQ(second[In("sub" + std::string(kSeparator) + "b.STEP")].id,
            first[In("sub" + std::string(kSeparator) + "b.STEP")].id)
      << "a changed file keeps its id";
  EXPECT_EQ(second[In("sub" + std::string(kSeparator) + "b.STEP")].record.holes, 5);
  EXPECT_GT(second[In("d.stl")].id, first[In("c.stl.stp")].id) << "ids are never reused";
}

TEST_F(CatalogueIndexTest, FoldersIndexedApartKeepEachOthersParts) {
  const std::string other = _root + kSeparator + "other";
  WritePlate(In("a.stp"), 1);
  WritePlate(other + kSeparator + "b.stp", 2);
  std::unique_ptr<Index> index = Open();
  Update(*index, {_folder});
  Update(*index, {other});
  EXPECT_EQ(IndexEntries(*index).size(), 2u);
  // Named twice, or once inside the other: each file once.
  catalogue::UpdateReport report = Update(*index, {_folder, _folder + kSeparator + ".", other, _root});
  // Four folders are named but only two files exist: a.stp is reached by three of them and b.stp
  // by two. The index file also lies in the root and is not taken for a part.
  EXPECT_EQ(report.unchanged, 2u);
  EXPECT_TRUE(_derived.empty());
  std::filesystem::remove_all(luutest::FsPath(other));
  report = Update(*index, {_folder});
  EXPECT_EQ(report.removed, 0u) << "a folder not named is not looked at";
  EXPECT_EQ(IndexEntries(*index).size(), 2u);
  std::string error;
  catalogue::UpdateOptions options;
  options.derive = DeriveRecord;
  // A named folder that cannot be reached fails the whole update, instead of being taken for an
  // empty folder whose parts were all removed.
  EXPECT_FALSE(index->Update({other}, options, report, error));
  EXPECT_EQ(error.rfind("cannot index " + Q(other) + ": ", 0), 0u) << error;
}

TEST_F(CatalogueIndexTest, SameContentIsDerivedOnceAndAnotherDerivationDerivesAgain) {
  WritePlate(In("a.stp"), 2);
  luutest::WriteFile(In("copy.stp"), luutest::ReadFile(In("a.stp")));
  std::unique_ptr<Index> index = Open();
  catalogue::UpdateReport report = Update(*index, {_folder});
  EXPECT_EQ(report.added, 2u);
  // Both files get an entry, but the bytes are equal, so a single derivation serves the two.
  EXPECT_EQ(_derived.size(), 1u);
  std::map<std::string, catalogue::Entry> entries = IndexEntries(*index);
  EXPECT_EQ(entries[In("a.stp")].record.signature, entries[In("copy.stp")].record.signature);
  EXPECT_EQ(entries[In("a.stp")].digest, entries[In("copy.stp")].digest);

  _derivation = "test derivation 2";
  report = Update(*index, {_folder});
  // Neither file was touched: the new derivation text alone makes both entries out of date, and
  // again one derivation serves both.
  EXPECT_EQ(report.changed, 2u);
  EXPECT_EQ(_derived.size(), 1u);
}

TEST_F(CatalogueIndexTest, FailingPartIsListedWithItsCauseAndNeverStopsTheRun) {
  WritePlate(In("a.stp"), 1);
  // The name makes it a candidate and the content makes the derivation fail. It sorts between two
  // good parts, so the run has to get past it to reach c.stp.
  luutest::WriteFile(In("bad.stp"), "ISO-10303-21; but nothing else");
  WritePlate(In("c.stp"), 2);
  std::unique_ptr<Index> index = Open();
  catalogue::UpdateReport report = Update(*index, {_folder});
  EXPECT_EQ(report.added, 2u);
  EXPECT_EQ(report.failed, 1u);
  ASSERT_EQ(_failures.size(), 1u);
  EXPECT_EQ(_failures[0].path, In("bad.stp"));
  EXPECT_EQ(_failures[0].cause.rfind(Q(In("bad.stp")) + ": ", 0), 0u) << _failures[0].cause;
  EXPECT_EQ(_failures[0].cause.find('\n'), std::string::npos);
  std::vector<catalogue::Failure> listed;
  std::string error;
  ASSERT_TRUE(index->Failures(listed, error));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].cause, _failures[0].cause);
  long long count = 0;
  EXPECT_TRUE(index->Count(count, error));
  EXPECT_EQ(count, 2) << "a failure is no part";

  // Unchanged since it failed: not derived again; mended: indexed.
  report = Update(*index, {_folder});
  // The failure is remembered with the file, so content already known to fail costs no second
  // derivation.
  EXPECT_EQ(report.failedBefore, 1u);
  EXPECT_TRUE(_derived.empty());
  luutest::WriteFile(In("bad.stp"), SamplePlate());
  report = Update(*index, {_folder});
  // A mended file counts as changed and not as added, because the index already knew its path from
  // the failure. Its line in the list of failures goes at the same time.
  EXPECT_EQ(report.changed, 1u);
  EXPECT_TRUE(index->Failures(listed, error));
  EXPECT_TRUE(listed.empty());
}

TEST_F(CatalogueIndexTest, StopKeepsThePartsDoneBeforeAndDropsTheOneBeingDerived) {
  // The hole counts differ so that no two files have the same content; equal files would share a
  // derivation and upset the count in the hook.
  for (int i = 1; i <= 5; ++i) WritePlate(In("p" + std::to_string(i) + ".stp"), i);
  std::unique_ptr<Index> index = Open();
  std::atomic<bool> stop{false};
  _onDerive = [this, &stop](const std::string&) {
    if (_derived.size() == 3) stop = true;  // during the third part's derivation
  };
  catalogue::UpdateReport report = Update(*index, {_folder}, &stop);
  EXPECT_TRUE(report.stopped);
  // The flag is raised while p3 is in hand. Its derivation still runs to the end, but the result
  // is dropped, which leaves p1 and p2.
  EXPECT_EQ(report.added, 2u);
  std::map<std::string, catalogue::Entry> entries = IndexEntries(*index);
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries.count(In("p3.stp")), 0u);
  // The next run goes on with the rest.
  _onDerive = nullptr;
  report = Update(*index, {_folder});
  EXPECT_EQ(report.added, 3u);
  EXPECT_EQ(report.unchanged, 2u);
  EXPECT_EQ(_derived.size(), 3u);
}

// ---- what it gives back ----

TEST_F(CatalogueIndexTest, PartsAreListedByPagesAndNameAndGotByIdWithTheirPreview) {
  // Capitals and small letters are mixed for the search by name, and the last name holds both of
  // SQL's LIKE wildcards. The plates get 1 to 4 holes in this order, so the last one has the 4
  // checked further down.
  const std::vector<std::string> names = {"Bracket-A.stp", "bracket-b.stp", "Flange.stp", "plate_%_1.stp"};
  for (size_t i = 0; i < names.size(); ++i) WritePlate(In(names[i]), static_cast<int>(i) + 1);
  std::unique_ptr<Index> index = Open();
  Update(*index, {_folder});
  std::vector<catalogue::Entry> page;
  long long total = 0;
  std::string error;
  catalogue::ListQuery query;
  query.limit = 3;
  ASSERT_TRUE(index->List(query, page, total, error)) << error;
  // The total counts every match and not just the page: 4 here, with 3 entries on the first page
  // and 1 on the page from offset 3.
  EXPECT_EQ(total, 4);
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[0].name, "Bracket-A.stp");
  EXPECT_TRUE(page[0].record.signature.empty()) << "a page holds no signatures";
  query.offset = 3;
  ASSERT_TRUE(index->List(query, page, total, error));
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].name, "plate_%_1.stp");
  // A fresh query, so the limit and offset of the paging above do not cut the search by name.
  query = catalogue::ListQuery();
  query.nameContains = "BRACKET";
  ASSERT_TRUE(index->List(query, page, total, error));
  EXPECT_EQ(total, 2);
  // Taken as a LIKE pattern this would match any name of two characters or more, so all four;
  // taken literally it matches only the plate.
  query.nameContains = "_%_";  // the user's words, not a pattern
  ASSERT_TRUE(index->List(query, page, total, error));
  EXPECT_EQ(total, 1);

  catalogue::Entry entry;
  bool found = false;
  ASSERT_TRUE(index->Get(page[0].id, entry, found, error));
  ASSERT_TRUE(found);
  EXPECT_EQ(entry.path, In("plate_%_1.stp"));
  EXPECT_FALSE(entry.record.signature.empty());
  EXPECT_EQ(entry.record.holes, 4);
  ASSERT_TRUE(index->Find(entry.path, entry, found, error));
  EXPECT_TRUE(found);
  // An unknown id is not an error: the call succeeds and reports through found that there is no
  // such part.
  ASSERT_TRUE(index->Get(entry.id + 100, entry, found, error));
  EXPECT_FALSE(found);

  const long long id = page[0].id;
  std::string preview;
  // Starts true, so the false expected next must have been written by GetPreview.
  bool present = true;
  ASSERT_TRUE(index->GetPreview(id, preview, present, error));
  EXPECT_FALSE(present);
  // The length is given because the data holds zero bytes; without it the string would end after
  // its first five bytes.
  const std::string glb("glTF\2\0\0\0binary", 14);
  ASSERT_TRUE(index->SetPreview(id, glb, error)) << error;
  ASSERT_TRUE(index->GetPreview(id, preview, present, error));
  EXPECT_TRUE(present);
  EXPECT_EQ(preview, glb);
  ASSERT_TRUE(index->Get(id, entry, found, error));
  EXPECT_TRUE(entry.hasPreview);
  EXPECT_FALSE(index->SetPreview(id + 100, glb, error));
  EXPECT_EQ(error, "there is no part " + std::to_string(id + 100) + " in the catalogue index " + Q(_indexPath));
  // A part derived again loses its preview.
  WritePlate(In("plate_%_1.stp"), 7);
  // A changed file keeps its id, so the same id is asked again and the lost preview cannot be put
  // down to a new entry.
  Update(*index, {_folder});
  ASSERT_TRUE(index->GetPreview(id, preview, present, error));
  EXPECT_FALSE(present);
  ASSERT_TRUE(index->SetPreview(id, glb, error));
  // Setting an empty preview takes the stored one away.
  ASSERT_TRUE(index->SetPreview(id, "", error));
  ASSERT_TRUE(index->GetPreview(id, preview, present, error));
  EXPECT_FALSE(present);

  // Opened while the first index is still open, so a reader and a writer exist side by side on one
  // file.
  std::unique_ptr<Index> reader = Open(Index::Mode::kReadOnly);
  ASSERT_TRUE(reader);
  EXPECT_FALSE(reader->SetPreview(id, glb, error));
  EXPECT_EQ(error, "the catalogue index " + Q(_indexPath) + " is open for reading only");
}

// ---- the walk ----

#ifndef _WIN32
TEST_F(CatalogueIndexTest, LinksAreNeverFollowedAndEachFolderIsWalkedOnce) {
  WritePlate(In("a.stp"), 1);
  WritePlate(_root + "/outside/b.stp", 2);
  ASSERT_EQ(symlink((_root + "/outside/b.stp").c_str(), In("link-to-file.stp").c_str()), 0);
  ASSERT_EQ(symlink((_root + "/outside").c_str(), In("link-to-folder").c_str()), 0);
  ASSERT_EQ(symlink(_folder.c_str(), In("loop").c_str()), 0);
  std::filesystem::create_directories(In("x/y"));
  // Resolved from the folder that holds the link, this leads back to the parts folder: a loop made
  // with a relative target, beside the absolute one above.
  ASSERT_EQ(symlink("../..", In("x/y/up").c_str()), 0);
  std::unique_ptr<Index> index = Open();
  catalogue::UpdateReport report = Update(*index, {_folder});
  EXPECT_EQ(report.added, 1u);
  EXPECT_EQ(_derived, std::vector<std::string>{In("a.stp")});
  // Links are passed over without a warning, as they are no fault of the folder.
  EXPECT_TRUE(_warnings.empty());
  // The named folder itself may be a link.
  report = Update(*index, {In("link-to-folder")});
  EXPECT_EQ(report.added, 1u);
  // The path keeps the name of the link as the caller gave it, and not that of the folder it leads
  // to.
  EXPECT_EQ(_derived, std::vector<std::string>{In("link-to-folder/b.stp")});
}

TEST_F(CatalogueIndexTest, UnreadableFolderIsNamedAndItsPartsAreKept) {
  // The superuser may read a folder whatever its mode, so without this the closed folder below
  // might not be closed at all.
  ASSERT_TRUE(luutest::ObeyFilePermissions());
  WritePlate(In("a.stp"), 1);
  WritePlate(In("closed/b.stp"), 2);
  std::unique_ptr<Index> index = Open();
  Update(*index, {_folder});
  ASSERT_EQ(IndexEntries(*index).size(), 2u);
  ASSERT_EQ(chmod(In("closed").c_str(), 0), 0);
  catalogue::UpdateReport report = Update(*index, {_folder});
  // Opened again before anything is checked, so that the temporary directory can be removed
  // afterwards.
  chmod(In("closed").c_str(), 0700);
  EXPECT_EQ(report.incomplete, 1u);
  // A folder that could not be read says nothing about its files, so their absence from the walk
  // must not count as removal.
  EXPECT_EQ(report.removed, 0u);
  EXPECT_EQ(_warnings, std::vector<std::string>{"cannot read the folder " + Q(In("closed")) + ": Permission denied"});
  EXPECT_EQ(IndexEntries(*index).size(), 2u);
}

TEST_F(CatalogueIndexTest, WalkIsBoundedInDepth) {
  std::string deep = _folder;
  // Two levels more than the limit of 128, with a part at the very bottom that must not be found.
  for (int i = 0; i < 130; ++i) deep += "/d";
  std::filesystem::create_directories(deep);
  WritePlate(deep + "/deep.stp", 1);
  WritePlate(In("a.stp"), 2);
  std::unique_ptr<Index> index = Open();
  catalogue::UpdateReport report = Update(*index, {_folder});
  EXPECT_EQ(report.added, 1u);
  std::string folder = _folder;
  // The warning names the folder at level 129, the first one past the limit. Level 130 lies below
  // it and is never reached, so there is a single warning.
  for (int i = 0; i < 129; ++i) folder += "/d";
  EXPECT_EQ(_warnings,
            std::vector<std::string>{"the folder " + Q(folder) + " is more than 128 folders deep: it is left out"});
}
#endif

}  // namespace
