// lusearch index: the real program on folders of real parts. The index holds
// what `lusearch query` gives for each part; a later run derives only what
// changed; failures are listed and the run goes on; a stop or a kill leaves
// the index consistent; a file that is no index is named and left alone.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "../catalogue/IndexEntries.h"
#include "CatalogueFiles.h"
#include "CatalogueIndex.h"
#include "PartFolderTest.h"
#include "Privileges.h"
#include "Ranking.h"
#include "TestParts.h"
#include "TestSupport.h"

namespace {

// A path as lusearch names it in its messages (a backslash shown doubled).
std::string Q(const std::string& path) { return catalogue::files::Quoted(path); }

using luutest::kSeparator;

// The sample is read from the source tree at run time, so a built test still needs that tree at
// LUU_SOURCE_DIR.
std::string SamplePlate() {
  return luutest::ReadFile(std::string(LUU_SOURCE_DIR) + "/tools/lusearch/samples/plate-with-holes.stp");
}

// The sample plate, with so much besides that the part kernel is busy reading it for seconds.
[[maybe_unused]] std::string SlowPart() { return luutest::SlowStep(SamplePlate()); }

// Each test fills `_folder`, runs the real program as a child process and then opens the index
// file itself to compare what was stored with what was printed. The paths come from the base
// class. Entries() reads whatever `_index` names, so a test that lets the program choose the place
// must set `_index` before calling it.
class LusearchIndex : public luutest::PartFolderTest {
 protected:
  // The 100 second reader limit is longer than the 90 seconds IndexUntilFiveAndSignal waits. With
  // a lower one the slow part could fail by itself and the run end before the signal arrives.
  std::map<std::string, std::string> Environment() const {
    return {{"LUU_TEMPORARY_AREA", _area}, {"LUU_PART_READER_TIMEOUT_SECONDS", "100"}};
  }

  // Waits for the program to end and gives its exit status and both streams. The system's own
  // variables are passed as names to unset, so settings of the developer's shell do not alter the
  // result.
  luutest::ProgramResult Lusearch(const std::vector<std::string>& arguments) {
    return luutest::RunProgram(LUSEARCH_PATH, arguments, Environment(), luutest::SystemVariables());
  }

  // Three parts: a STEP plate with holes, an STL mesh, and a turned box in a folder below.
  void WriteParts() {
    // The ASSERT macros return from the function they stand in, so this helper has to be void, and
    // a failure here ends the helper but not the test that called it.
    luutest::WriteFile(In("plate.stp"), SamplePlate());
    ASSERT_TRUE(luutest::WriteStl(luutest::MakeBox(30, 20, 10), In("box.stl"), false));
    std::filesystem::create_directories(luutest::FsPath(In("sub")));
    // The subfolder and the upper-case extension are deliberate: a count of three parts is reached
    // only if the run goes into folders below and accepts `.STEP` as well as `.stp`.
    ASSERT_TRUE(luutest::WriteStep(luutest::MakeTurnedBox(luutest::OffAxesPlacement()),
                                   In("sub" + std::string(kSeparator) + "turned.STEP")));
  }

  // Gives the stored entries keyed by part path, the same spelling In() builds. The index is
  // opened read-only, so looking does not change what the next run finds. If it cannot be opened,
  // the test is marked failed and the map is empty, so a check for an empty map cannot pass
  // unnoticed on a missing index.
  std::map<std::string, catalogue::Entry> Entries() {
    std::string error;
    std::unique_ptr<catalogue::Index> index = catalogue::Index::Open(_index, catalogue::Index::Mode::kReadOnly, error);
    EXPECT_TRUE(index) << error;
    if (!index) return {};
    return luutest::IndexEntries(*index);
  }
};

// Indexes the folder once, then runs `query` on each stored path and compares field by field, so
// the two commands cannot drift apart in what they derive.
TEST_F(LusearchIndex, IndexHoldsWhatQueryGivesForEachPart) {
  WriteParts();
  luutest::ProgramResult r = Lusearch({"index", _folder, "--index", _index});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // The whole output is compared, not a fragment, so the order of the lines and each count of the
  // summary are fixed here.
  EXPECT_EQ(r.out, "index: " + _index +
                       "\n"
                       "parts: 3 new, 0 changed, 0 unchanged, 0 removed, 0 failed\n"
                       "total: 3 parts indexed\n");
  EXPECT_EQ(r.err, "") << "no progress when standard error is not a terminal";

  std::map<std::string, catalogue::Entry> entries = Entries();
  ASSERT_EQ(entries.size(), 3u);
  for (const auto& e : entries) {
    SCOPED_TRACE(e.first);
    luutest::ProgramResult q = Lusearch({"query", e.first, "--json", "--out", _root + kSeparator + "upload"});
    ASSERT_EQ(q.exitStatus, 0) << q.err;
    const nlohmann::json report = nlohmann::json::parse(q.out);
    EXPECT_EQ(report["part"], e.first);
    // Both sides are parsed before comparing, so spacing and key order in the stored text do not
    // matter, while a differing value does.
    EXPECT_EQ(nlohmann::json::parse(e.second.record.specs), report["specs"]);
    EXPECT_EQ(nlohmann::json::parse(e.second.record.signature), report["signature"]["query"]);
    const nlohmann::json& size = report["specs"]["box"]["size"];
    // Compared without a tolerance: the stored numbers must be exactly those read back from the
    // JSON report.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(e.second.record.box[k], size[k].get<double>());
    const bool mesh = e.first == In("box.stl");
    // A mesh is stored with -1 holes, which keeps "not known" apart from a solid that was examined
    // and has 0.
    EXPECT_EQ(e.second.record.holes, mesh ? -1 : static_cast<long long>(report["specs"]["holes"].size()));
    luu_ranking::Features features;
    EXPECT_TRUE(
        luu_ranking::DecodeFeatures(e.second.record.features.data(), e.second.record.features.size(), features));
    EXPECT_EQ(features.Has(luu_ranking::kHoles), !mesh) << "a mesh's holes are unknown, not nought";
    EXPECT_EQ(e.second.size, static_cast<long long>(luutest::ReadFile(e.first).size()));
  }
}

// Three runs on one index: the first fills it, the second finds nothing to do, and the third meets
// one change of each kind.
TEST_F(LusearchIndex, LaterRunDerivesOnlyWhatChangedAndSaysSo) {
  WriteParts();
  ASSERT_EQ(Lusearch({"index", _folder, "--index", _index}).exitStatus, 0);
  const std::map<std::string, catalogue::Entry> before = Entries();
  luutest::ProgramResult r = Lusearch({"index", _folder, "--index", _index});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "index: " + _index +
                       "\n"
                       "parts: 0 new, 0 changed, 3 unchanged, 0 removed, 0 failed\n"
                       "total: 3 parts indexed\n");

  // From here box.stl goes, new.step comes, plate.stp gets other contents and the turned part
  // stays. That gives one of each count, and the total remains 3 - 1 + 1 = 3.
  ASSERT_TRUE(luutest::WriteStep(luutest::MakePlateWithHoleGrid(3, 2), In("plate.stp")));
  std::filesystem::remove(luutest::FsPath(In("box.stl")));
  ASSERT_TRUE(luutest::WriteStep(luutest::MakeBox(5, 5, 5), In("new.step")));
  r = Lusearch({"index", _folder, "--index", _index});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "index: " + _index +
                       "\n"
                       "parts: 1 new, 1 changed, 1 unchanged, 1 removed, 0 failed\n"
                       "total: 3 parts indexed\n");
  const std::map<std::string, catalogue::Entry> after = Entries();
  // A changed part is updated under the id it had, while its digest follows the new contents. The
  // grid of 3 by 2 accounts for the 6 holes, which shows the record was derived afresh.
  EXPECT_EQ(after.at(In("plate.stp")).id, before.at(In("plate.stp")).id);
  EXPECT_EQ(after.at(In("plate.stp")).record.holes, 6);
  EXPECT_NE(after.at(In("plate.stp")).digest, before.at(In("plate.stp")).digest);
  EXPECT_EQ(after.count(In("box.stl")), 0u);
}

TEST_F(LusearchIndex, FailedPartIsListedWithItsCauseAndTheRunGoesOn) {
  WriteParts();
  // The bytes FF FE are the byte order mark of little-endian UTF-16, which is the cause named in
  // the failure line below.
  luutest::WriteFile(In("notes.stp"), "\xFF\xFEn\0o\0t\0e\0s\0");
  luutest::ProgramResult r = Lusearch({"index", _folder, "--index", _index});
  // A part that cannot be derived does not make the run fail: the status stays 0 and the failure
  // is told in the report. A folder that cannot be read is treated otherwise and gives 1.
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "index: " + _index +
                       "\n"
                       "failed: " +
                       Q(In("notes.stp")) +
                       " could not be derived: not a part file (a UTF-16 text) (derivation code 2)\n"
                       "parts: 3 new, 0 changed, 0 unchanged, 0 removed, 1 failed\n"
                       "total: 3 parts indexed\n");
  // The library's own lines stay apart from the report.
  EXPECT_EQ(r.err, "ERROR: impossible to derive the input data!\n");
  // The failure is remembered, so the same file is not tried again. It appears in the bracketed
  // count instead of under "failed", and the total still leaves it out.
  r = Lusearch({"index", _folder, "--index", _index});
  EXPECT_EQ(r.out, "index: " + _index +
                       "\n"
                       "parts: 0 new, 0 changed, 3 unchanged, 0 removed, 0 failed (and 1 unchanged since they failed)\n"
                       "total: 3 parts indexed\n");
}

TEST_F(LusearchIndex, DefaultIndexIsAnOwnerOnlyFileOfTheTemporaryArea) {
  luutest::WriteFile(In("plate.stp"), SamplePlate());
  luutest::ProgramResult r = Lusearch({"index", _folder});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string index = _area + kSeparator + "Catalogue" + kSeparator + "index.sqlite";
  // Only the first line is compared, as it alone tells which file was chosen when no `--index` is
  // given.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "index: " + index);
#ifndef _WIN32
  struct stat info;
  ASSERT_EQ(stat(index.c_str(), &info), 0);
  // The mask 0777 drops the file type bits from the mode. What remains must be 0600: reading and
  // writing for the owner, nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
  // Entries() opens `_index`, so it has to point at the default file first.
  _index = index;
  EXPECT_EQ(Entries().size(), 1u);
}

// Two kinds of bad file get different messages: one that was never a database, and a real index
// with broken contents. In both cases the bytes must be the same afterwards.
TEST_F(LusearchIndex, FileThatIsNoIndexOrIsDamagedIsOneLineAndLeftAsItIs) {
  luutest::WriteFile(In("plate.stp"), SamplePlate());
  luutest::WriteFile(_index, "a list of parts\n");
  luutest::ProgramResult r = Lusearch({"index", _folder, "--index", _index});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "lusearch: the file " + Q(_index) +
                       " is not a catalogue index or is damaged (file is not a database); it is left as it is\n");
  EXPECT_EQ(luutest::ReadFile(_index), "a list of parts\n");

  // The text file has to go first, or the run below would refuse it again instead of making a real
  // index.
  std::filesystem::remove(luutest::FsPath(_index));
  WriteParts();
  ASSERT_EQ(Lusearch({"index", _folder, "--index", _index}).exitStatus, 0);
  std::string bytes = luutest::ReadFile(_index);
  // Makes sure the loop below has something to overwrite: with more than 8192 bytes there is at
  // least one full block after the first.
  ASSERT_GT(bytes.size(), 8192u);
  // The first 4096 bytes, with the SQLite header, stay whole, so the file still passes as a
  // database and fails later, on its contents. In a file of 12288 bytes the blocks at 4096 and
  // 8192 are hit, and the loop stops at 12288. Replacing 100 bytes by 100 keeps the length.
  for (size_t page = 4096; page + 100 < bytes.size(); page += 4096) bytes.replace(page, 100, std::string(100, '\xEE'));
  luutest::WriteFile(_index, bytes);
  // One command that updates the index and one that searches it must both report the damage in the
  // same words.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"index", _folder, "--index", _index},
        std::vector<std::string>{"similar", In("plate.stp"), "--index", _index}}) {
    r = Lusearch(command);
    EXPECT_EQ(r.exitStatus, 1) << command[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "lusearch: the catalogue index " + Q(_index) +
                         " is damaged (database disk image is malformed); it is left as it is\n");
    EXPECT_EQ(luutest::ReadFile(_index), bytes);
  }
}

TEST_F(LusearchIndex, FolderThatIsNoFolderIsOneLine) {
  luutest::ProgramResult r = Lusearch({"index", _root + kSeparator + "absent", "--index", _index});
  EXPECT_EQ(r.exitStatus, 1);
  // In the system's own words for a missing file.
  EXPECT_EQ(r.err.rfind("lusearch: cannot index " + Q(_root + kSeparator + "absent") + ": ", 0), 0u) << r.err;
  // The start of the message is checked above and the system's wording is left open, as it differs
  // between platforms. Counting line ends still holds the message to one line.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  luutest::WriteFile(In("plate.stp"), SamplePlate());
  r = Lusearch({"index", In("plate.stp"), "--index", _index});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "lusearch: cannot index " + Q(In("plate.stp")) + ": not a folder\n");
  // This also needs an index that opens, since Entries() marks the test failed otherwise: after
  // the refused folder there is an index, and it holds no parts.
  EXPECT_TRUE(Entries().empty());
}

#ifndef _WIN32
TEST_F(LusearchIndex, UnreadableFolderIsOneLineAndTheRestIsIndexed) {
  // The superuser can read a folder whatever its mode, so the test means something only in a
  // process that is held to file permissions.
  ASSERT_TRUE(luutest::ObeyFilePermissions());
  luutest::WriteFile(In("plate.stp"), SamplePlate());
  std::filesystem::create_directories(In("closed"));
  ASSERT_EQ(chmod(In("closed").c_str(), 0), 0);
  luutest::ProgramResult r = Lusearch({"index", _folder, "--index", _index});
  // The mode is given back right after the run, before the checks, so the folder can be opened and
  // removed again.
  chmod(In("closed").c_str(), 0700);
  EXPECT_EQ(r.exitStatus, 1) << "the index is not up to date with that folder";
  EXPECT_EQ(r.err, "lusearch: cannot read the folder " + Q(In("closed")) + ": Permission denied\n");
  EXPECT_EQ(r.out, "index: " + _index +
                       "\n"
                       "parts: 1 new, 0 changed, 0 unchanged, 0 removed, 0 failed\n"
                       "total: 1 part indexed\n");
}

// Runs `lusearch index` until the index holds the five sound parts of the folder (the slow one,
// last, keeps the run going), then sends it `signal`.
int IndexUntilFiveAndSignal(const std::string& program, const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment, const std::string& index,
                            const std::string& outPath, const std::string& errPath, int signal) {
  // The program is started without waiting, because the index has to be watched while it runs. Its
  // output goes to files that the test reads after the end.
  const int pid = luutest::StartProgram(
      program, arguments, environment,
      {{"/dev/null", O_RDONLY}, {outPath, O_WRONLY | O_CREAT | O_TRUNC}, {errPath, O_WRONLY | O_CREAT | O_TRUNC}});
  if (pid < 0) return -1;
  // The deadline keeps a run that never reaches five parts from hanging the test. The signal is
  // then sent all the same, and the caller's checks on the entries show what was lacking.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  for (long long count = 0; count < 5 && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string error;
    std::unique_ptr<catalogue::Index> reader = catalogue::Index::Open(index, catalogue::Index::Mode::kReadOnly, error);
    // At first the index may not exist or may not be readable yet. That counts as 0 and the next
    // round, 20 ms later, opens it anew.
    if (!reader || !reader->Count(count, error)) count = 0;
  }
  kill(pid, signal);
  return luutest::WaitForProgram(pid);
}

TEST_F(LusearchIndex, InterruptKeepsThePartsDoneAndTheNextRunGoesOn) {
  for (int i = 1; i <= 5; ++i)
    ASSERT_TRUE(luutest::WriteStep(luutest::MakePlateWithHoleGrid(i, 1), In("p" + std::to_string(i) + ".stp")));
  // The name sorts after p1 to p5, so the five quick parts are in the index while this one is
  // still being derived. Were it first, the wait for five would not end in time.
  luutest::WriteFile(In("zz-slow.stp"), SlowPart());
  const std::string out = _root + "/out", err = _root + "/err";
  const int status = IndexUntilFiveAndSignal(LUSEARCH_PATH, {"index", _folder, "--index", _index},
                                             luutest::ChildEnvironment(Environment(), luutest::SystemVariables()),
                                             _index, out, err, SIGINT);
  // The status is 1 and not the 128 + SIGINT of a program ended by the signal: it catches the
  // interrupt, stops the derivation and still prints its report.
  EXPECT_EQ(status, 1);
  EXPECT_EQ(luutest::ReadFile(out), "index: " + _index +
                                        "\n"
                                        "parts: 5 new, 0 changed, 0 unchanged, 0 removed, 0 failed\n"
                                        "total: 5 parts indexed\n");
  // The library's own line for the derivation it was in, then the program's.
  EXPECT_EQ(luutest::ReadFile(err),
            "ERROR: impossible to derive the input data!\n"
            "lusearch: interrupted: the index keeps the parts indexed before the stop, and the next run goes on\n");
  std::map<std::string, catalogue::Entry> entries = Entries();
  EXPECT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries.count(In("zz-slow.stp")), 0u) << "the part being derived is no failure";

  // The next run derives the one left (it fails: too slow for the limit).
  luutest::ProgramResult r = luutest::RunProgram(
      LUSEARCH_PATH, {"index", _folder, "--index", _index},
      {{"LUU_TEMPORARY_AREA", _area}, {"LUU_PART_READER_TIMEOUT_SECONDS", "1"}}, luutest::SystemVariables());
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  // Counting the slow part under "failed", and not as unchanged since it failed, proves that the
  // interrupted run had recorded nothing about it. A search is used because the line naming the
  // failure comes before this one.
  EXPECT_NE(r.out.find("parts: 0 new, 0 changed, 5 unchanged, 0 removed, 1 failed\n"), std::string::npos) << r.out;
}

// Unlike an interrupt, SIGKILL gives the program no chance to finish anything, so what is found
// afterwards must already have been saved part by part during the run.
TEST_F(LusearchIndex, KilledRunLeavesAConsistentIndex) {
  // The reader of the slow part outlives the program killed: its CPU limit ends it soon after.
  std::map<std::string, std::string> set = Environment();
  set["LUU_PART_READER_CPU_SECONDS"] = "10";
  for (int i = 1; i <= 5; ++i)
    ASSERT_TRUE(luutest::WriteStep(luutest::MakePlateWithHoleGrid(i, 1), In("p" + std::to_string(i) + ".stp")));
  luutest::WriteFile(In("zz-slow.stp"), SlowPart());
  const int status = IndexUntilFiveAndSignal(LUSEARCH_PATH, {"index", _folder, "--index", _index},
                                             luutest::ChildEnvironment(set, luutest::SystemVariables()), _index,
                                             _root + "/out", _root + "/err", SIGKILL);
  // A death by signal is reported as 128 plus its number, here 128 + 9 = 137.
  EXPECT_EQ(status, 128 + SIGKILL);
  std::map<std::string, catalogue::Entry> entries = Entries();
  EXPECT_EQ(entries.size(), 5u);
  for (const auto& e : entries) EXPECT_FALSE(e.second.record.signature.empty()) << e.first;
  // With the slow part gone the next run is quick. It had never been indexed, so its absence does
  // not count as removed.
  std::filesystem::remove(In("zz-slow.stp"));
  luutest::ProgramResult r = Lusearch({"index", _folder, "--index", _index});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  // Five unchanged means the entries left by the killed run are accepted as they are and not
  // derived again.
  EXPECT_NE(r.out.find("parts: 0 new, 0 changed, 5 unchanged, 0 removed, 0 failed\n"), std::string::npos) << r.out;
}

TEST_F(LusearchIndex, ProgressShowsCountRateAndTimeLeftOnATerminal) {
  luutest::WriteFile(In("a.stp"), SamplePlate());
  // Drilled by 400 holes: long enough to derive for the line to show a rate when it is done.
  ASSERT_TRUE(luutest::WriteStep(luutest::MakePlateWithHoleGrid(25, 16), In("b.stp")));
  int status = -1;
  const auto start = std::chrono::steady_clock::now();
  // Standard error is the terminal and standard output a file, so the progress line and the report
  // can be checked apart.
  const std::string shown = luutest::RunOnTerminal(LUSEARCH_PATH, {"index", _folder, "--index", _index},
                                                   luutest::ChildEnvironment(Environment(), luutest::SystemVariables()),
                                                   _root + "/out", status);
  // Guards the fixture, not the program: if the run were too short, no rate would be shown and the
  // pattern below would fail for a misleading reason.
  ASSERT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300)) << "the fixture is too small";
  EXPECT_EQ(status, 0) << shown;
  EXPECT_NE(shown.find("\rlusearch: indexing 0 of 2 files ...\r"), std::string::npos) << shown;
  // The rate depends on the machine, so only its form with one decimal is fixed. The time left
  // must be 0, as both files are done. The `\r` on either side shows the line being rewritten in
  // place.
  EXPECT_TRUE(std::regex_search(
      shown, std::regex(R"(\rlusearch: indexing 2 of 2 files, [0-9]+\.[0-9] files/s, about 0 s left \.\.\.\r)")))
      << shown;
  EXPECT_EQ(shown.find('\n'), std::string::npos) << "the progress line never moves down: " << shown;
  EXPECT_EQ(luutest::ReadFile(_root + "/out"), "index: " + _index +
                                                   "\n"
                                                   "parts: 2 new, 0 changed, 0 unchanged, 0 removed, 0 failed\n"
                                                   "total: 2 parts indexed\n");
}
#endif

}  // namespace
