// lusearch in its temporary area: flows of several processes on one area, and
// an area whose directories or archive path another party has tampered with.
// Real programs, real archives, real parts, real pipes and links.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AreaFixtures.h"
#include "PLMBasicFileUtilities.h"
#include "Privileges.h"
#include "StandaloneHost.h"
#include "TestParts.h"
#include "TestSupport.h"
#include "ZipFixtures.h"

using luutest::ListTree;
using luutest::MakeZip;
using luutest::ReadFile;
using luutest::WriteFile;

namespace {

// Runs the lusearch program as child processes on a temporary area below the test's own directory,
// then compares exit status, both output streams and the files left on disk with exact
// expectations. The fixture fixes the area's path and works out, from path text alone, where the
// program writes its archive and where it unpacks it. A test can therefore plant a file, link,
// pipe or foreign directory at that spot before the program starts. One test runs many processes
// at once through background objects that are started together and waited for later; the others
// run one program after another.
const std::string kSep = VOK_PATH_SEPARATOR;

// Extraction() hashes path text, so two spellings of one directory would give two different names.
// Resolving links once, at the root, keeps the paths built from it in a single spelling. If the
// path cannot be resolved it is returned as given.
std::string Absolute(const std::string& path) {
#ifdef _WIN32
  return path;  // the test's directories are named in full, through no link
#else
  // With a null buffer realpath allocates the result, which has to be freed here; on failure it
  // returns null, and free accepts that.
  char* resolved = realpath(path.c_str(), nullptr);
  std::string result = resolved ? resolved : path;
  free(resolved);
  return result;
#endif
}

// A path as the program quotes it in its own messages (a backslash shown doubled).
std::string Quoted(const std::string& path) {
  std::string shown = "'";
  // The path C:\a is shown as 'C:\\a'; a path without backslashes only gains the quotes.
  for (char c : path) shown += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return shown + "'";
}

// A symbolic link to the directory `target`; false when it could not be made.
bool LinkToDirectory(const std::string& target, const std::string& link) {
#ifdef _WIN32
  std::error_code error;
  // The overload taking an error code does not throw, so a failure reaches the caller as false, as
  // it does in the POSIX branch.
  std::filesystem::create_directory_symlink(luutest::FsPath(target), luutest::FsPath(link), error);
  return !error;
#else
  return symlink(target.c_str(), link.c_str()) == 0;
#endif
}

// Wine's symbolic links are not the system's reparse points: a program under it sees the
// directory they lead to, so a case of a planted link cannot be made there.
const char* const kWineLinks = "wine's symbolic links are not reparse points";

// The names of a zip archive's entries.
std::set<std::string> EntryNames(const std::string& archive) {
  // An archive that cannot be opened gives an empty set, so a caller's check for a name fails
  // instead of crashing.
  std::set<std::string> names;
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  if (!zip) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) names.insert(zip_get_name(zip, i, 0));
  // Closes the archive without writing anything back.
  zip_discard(zip);
  return names;
}

// A program started without waiting for it; its output goes to files.
class Started {
 public:
  Started(const std::string& directory, const std::vector<std::string>& arguments,
          const std::map<std::string, std::string>& set, const std::string& program = LUSEARCH_PATH)
      : _out(directory + "/out"), _err(directory + "/err") {
    const int written = O_WRONLY | O_CREAT | O_TRUNC;
    _pid = luutest::StartProgram(program, arguments, luutest::ChildEnvironment(set, luutest::SystemVariables()),
                                 {{"/dev/null", O_RDONLY}, {_out, written}, {_err, written}});
  }
  int Pid() const { return _pid; }
  // What it has written on standard output so far.
  std::string Out() const { return ReadFile(_out); }
  luutest::ProgramResult Wait() {
    luutest::ProgramResult result;
    result.exitStatus = luutest::WaitForProgram(_pid);
    result.out = ReadFile(_out);
    result.err = ReadFile(_err);
    return result;
  }

 private:
  std::string _out, _err;
  int _pid = -1;
};

class LusearchArea : public luutest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    _root = Absolute(_temp.path());
    _area = _root + "/program-area";
  }
  luutest::ProgramResult Lusearch(std::vector<std::string> arguments) {
    if (!arguments.empty() && arguments[0] == "import") arguments.insert(arguments.end(), {"--out", _root + "/parts"});
    return luutest::RunProgram(LUSEARCH_PATH, arguments, {{"LUU_TEMPORARY_AREA", _area}}, luutest::SystemVariables());
  }
  std::string Repository() const { return _area + kSep + "DataRepository"; }
  std::string Written(const char* name) const { return Repository() + kSep + name; }
  // Where the program unpacks the archive it wrote.
  std::string Extraction(const char* name) const {
    VOKUnicodeString digest;
    PLMBasicFileUtilities::computeMD5FromString(Written(name).c_str(), digest);
    return _area + kSep + digest.ConvertToChar();
  }
  std::string _root, _area;
};

// Thirty-two runs at a time on one area, five rounds: imports, queries and demos. Each import's
// printed model file, read once every run of every round has ended, holds its own part, whole;
// each query's specs and upload are its own part's.
TEST_F(LusearchArea, ThirtyTwoMixedRunsOnOneAreaNeverCrossResults) {
  const int kRounds = 5, kImports = 11, kQueries = 11, kDemos = 10;
  const std::map<std::string, std::string> environment = {{"LUU_TEMPORARY_AREA", _area},
                                                          {"LUU_TEMPORARY_AREA_WAIT_SECONDS", "600"}};
  // Tiny parts: the fault needs no size, only another import after the one printed.
  std::vector<std::string> parts;
  for (int i = 0; i < kQueries; ++i) {
    parts.push_back(_root + "/box-" + std::to_string(i) + ".stp");
    ASSERT_TRUE(luutest::WriteStep(luutest::MakeBox(10 + i, 20, 5), parts.back()));
  }
  struct Imported {
    std::string label, content;
    luutest::ProgramResult result;
  };
  std::vector<Imported> imported;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::unique_ptr<Started>> imports, queries, demos;
    std::vector<std::string> contents;
    for (int i = 0; i < std::max({kImports, kQueries, kDemos}); ++i) {
      const std::string run = _root + "/run-" + std::to_string(round) + "-" + std::to_string(i);
      for (const char* kind : {"import", "query", "demo"}) std::filesystem::create_directories(run + "/" + kind);
      if (i < kImports) {
        contents.push_back("part " + std::to_string(round) + "." + std::to_string(i));
        const std::string archive = run + "/import.zip";
        ASSERT_TRUE(MakeZip(archive, {{"m.stp", contents.back()}, {"own/" + std::to_string(i) + ".txt", "own"}}));
        imports.emplace_back(new Started(
            run + "/import",
            {"import", archive, "--id", "CAT-" + std::to_string(i), "--kind", "step", "--out", run + "/parts"},
            environment));
      }
      if (i < kQueries)
        queries.emplace_back(
            new Started(run + "/query", {"query", "--json", "--out", run + "/upload", parts[i]}, environment));
      if (i < kDemos) demos.emplace_back(new Started(run + "/demo", {"demo"}, environment));
    }
    for (int i = 0; i < kImports; ++i)
      imported.push_back(
          {"round " + std::to_string(round) + ", import " + std::to_string(i), contents[i], imports[i]->Wait()});
    for (int i = 0; i < kQueries; ++i) {
      SCOPED_TRACE("round " + std::to_string(round) + ", query " + std::to_string(i));
      luutest::ProgramResult r = queries[i]->Wait();
      ASSERT_EQ(r.exitStatus, 0) << r.err;
      nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
      ASSERT_FALSE(j.is_discarded()) << r.out;
      // The specs read back are this part's own.
      std::vector<double> size = j.at("specs").at("box").at("size").get<std::vector<double>>();
      ASSERT_EQ(size.size(), 3u);
      EXPECT_NEAR(size[0], 10 + i, 1e-6);
      EXPECT_NEAR(size[1], 20, 1e-6);
      // The upload message holds a whole repository archive with this part's derived data.
      std::string run = _root + "/run-" + std::to_string(round) + "-" + std::to_string(i);
      std::istringstream upload(ReadFile(run + "/upload/upload-message.txt"));
      std::string key, text;
      std::getline(upload, key);
      std::getline(upload, text);
      EXPECT_EQ(key, "UPLOAD_META");
      WriteFile(run + "/upload.zip", luutest::DecodeBase64(text));
      std::string derived = std::filesystem::path(j.at("derivedData").get<std::string>()).filename().string();
      std::set<std::string> names = EntryNames(run + "/upload.zip");
      EXPECT_TRUE(names.count(derived + "/metadata.xml")) << derived;
      EXPECT_TRUE(names.count(derived + "/rep.vxr")) << derived;
    }
    for (int i = 0; i < kDemos; ++i) {
      SCOPED_TRACE("round " + std::to_string(round) + ", demo " + std::to_string(i));
      luutest::ProgramResult r = demos[i]->Wait();
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      EXPECT_NE(r.out.find("3. Importing a catalogue part"), std::string::npos) << r.out;
    }
  }
  std::set<std::string> printed;
  for (const Imported& i : imported) {
    SCOPED_TRACE(i.label);
    ASSERT_EQ(i.result.exitStatus, 0) << i.result.err;
    EXPECT_EQ(i.result.err, "");
    ASSERT_FALSE(i.result.out.empty());
    const std::string model = i.result.out.substr(0, i.result.out.size() - 1);
    EXPECT_TRUE(printed.insert(model).second) << "printed twice: " << model;
    EXPECT_EQ(ReadFile(model), i.content);
    EXPECT_EQ(ListTree(std::filesystem::path(luutest::FsPath(model)).parent_path().u8string()).size(), 3u);
  }
}

TEST_F(LusearchArea, AnImportThatCannotWriteItsArchiveNamesTheWriteNeverTheArchive) {
  const std::string archive = _root + "/part.zip", elsewhere = _root + "/elsewhere";
  ASSERT_TRUE(MakeZip(archive, {{"m.stp", "step"}}));
  struct Case {
    const char* label;
    std::function<bool()> plant;
    const char* cannot;  // why the case cannot be made on this system, or null
  } cases[] = {
      {"a plain file as the working directory",
       [&] { return std::filesystem::create_directories(_area) && (WriteFile(Repository(), "x"), true); }, nullptr},
      {"a link as the working directory",
       [&] {
         return std::filesystem::create_directories(_area) && std::filesystem::create_directories(elsewhere) &&
                LinkToDirectory(elsewhere, Repository());
       },
       luutest::UnderWine() ? kWineLinks : nullptr},
      {"a pipe at the archive path",
       [&] {
#ifdef _WIN32
         return false;
#else
         // Opening a pipe for writing normally blocks until a reader appears. No reader exists
         // here, so a program that simply opened the path would hang instead of failing.
         return std::filesystem::create_directories(Repository()) && mkfifo(Written("STEP.zip").c_str(), 0600) == 0;
#endif
       },
       luutest::OnWindows() ? "Windows has no pipes among the files" : nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.cannot) {
      std::cout << "[   NOTE   ] case " << c.label << " not run: " << c.cannot << "\n";
      continue;
    }
    std::error_code ignored;
    // Each case starts from an empty place. Removing a tree takes away a link itself and not what
    // it leads to, so the link's target is removed separately.
    std::filesystem::remove_all(_area, ignored);
    std::filesystem::remove_all(elsewhere, ignored);
    ASSERT_TRUE(c.plant());
    luutest::ProgramResult r = Lusearch({"import", archive, "--id", "C", "--kind", "step"});
    EXPECT_EQ(r.exitStatus, 1);
    // The error stream quotes the path and doubles backslashes, while the line on the output
    // stream below carries it raw.
    EXPECT_EQ(r.err, "lusearch: cannot write the archive to " + Quoted(Written("STEP.zip")) + "\n");
    EXPECT_EQ(r.out, "Impossible to open file: " + Written("STEP.zip") + "\n");
    // Only the link case creates this directory. For the others the listing of a missing directory
    // has to be empty as well.
    EXPECT_EQ(ListTree(elsewhere), std::vector<std::string>{});
  }
}

TEST_F(LusearchArea, AnImportNeverHandsOnTheOlderArchiveItCouldNotReplace) {
  const std::string a = _root + "/a.zip", b = _root + "/b.zip";
  ASSERT_TRUE(MakeZip(a, {{"a.stp", "part A"}}));
  ASSERT_TRUE(MakeZip(b, {{"b.stp", "part B"}}));
  // Permission bits do not hold back a process running as root, and the chmod calls below count on
  // their being obeyed.
  ASSERT_TRUE(luutest::ObeyFilePermissions());
  luutest::ProgramResult first = Lusearch({"import", a, "--id", "A", "--kind", "step"});
  ASSERT_EQ(first.exitStatus, 0) << first.err;
#ifdef _WIN32
  // Neither deleted nor opened for writing: the archive held open by another program that shares
  // it for reading only.
  HANDLE held = ::CreateFileW(luutest::FsPath(Written("STEP.zip")).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileW reports failure with this value and not with null.
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  luutest::ProgramResult second = Lusearch({"import", b, "--id", "B", "--kind", "step"});
  ::CloseHandle(held);
#else
  // Neither deleted nor opened for writing: a read-only archive in a read-only directory.
  ASSERT_EQ(chmod(Written("STEP.zip").c_str(), 0400), 0);
  // Deleting a file needs write permission on its directory, not on the file. The file's own mode
  // stops the overwrite, and this one stops a delete followed by a new file.
  ASSERT_EQ(chmod(Repository().c_str(), 0500), 0);
  luutest::ProgramResult second = Lusearch({"import", b, "--id", "B", "--kind", "step"});
  // Write permission is given back before the checks, so that the directory can be emptied
  // afterwards whatever they find.
  chmod(Repository().c_str(), 0700);
#endif
  // The older archive is still in place and readable. Success here would mean that part A had been
  // handed on under the id of part B.
  EXPECT_EQ(second.exitStatus, 1) << second.out;
  EXPECT_EQ(second.err, "lusearch: cannot write the archive to " + Quoted(Written("STEP.zip")) + "\n");
  EXPECT_EQ(second.out, "Impossible to open file: " + Written("STEP.zip") + "\n");
}

TEST_F(LusearchArea, AQueryNeverWritesThroughALinkPlantedAsTheIndexRepository) {
  LUU_SKIP_UNDER_WINE(kWineLinks);
  const std::string part = _root + "/box.stp", elsewhere = _root + "/elsewhere";
  ASSERT_TRUE(luutest::WriteStep(luutest::MakeBox(10, 20, 5), part));
  ASSERT_TRUE(std::filesystem::create_directories(elsewhere));
  ASSERT_TRUE(std::filesystem::create_directories(_area));
  WriteFile(elsewhere + "/secret.txt", "secret");
  ASSERT_TRUE(LinkToDirectory(elsewhere, _area + "/IndexRepository"));
  luutest::ProgramResult r = Lusearch({"query", "--out", _root + "/upload", part});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "lusearch: cannot use the index repository: '" + _area +
                       "/IndexRepository' is a symbolic link, not a directory\n");
  // The listing must be just what was there before the run: nothing added through the link and
  // nothing removed.
  EXPECT_EQ(ListTree(elsewhere), std::vector<std::string>{"secret.txt"});
  EXPECT_FALSE(std::filesystem::exists(_root + "/upload/upload-message.txt"));
}

// An extraction directory that cannot be ours is named as the fault, never the archive.
TEST_F(LusearchArea, AnImportWhoseExtractionDirectoryIsNotOursNamesItNeverTheArchive) {
  const std::string archive = _root + "/part.zip", elsewhere = _root + "/elsewhere";
  ASSERT_TRUE(MakeZip(archive, {{"m.stp", "step"}}));
  // This can be computed before the area exists, as it needs only the path text.
  const std::string extraction = Extraction("STEP.zip");
  struct Case {
    const char* label;
    std::function<bool()> plant;
    std::string fault;
  };
  std::vector<Case> cases = {
      {"a plain file", [&] { return WriteFile(extraction, "x"), true; }, " is not a directory"},
  };
  if (!luutest::UnderWine())
    cases.push_back(
        {"a link", [&] { return LinkToDirectory(elsewhere, extraction); }, " is a symbolic link, not a directory"});
  else
    std::cout << "[   NOTE   ] case a link not run: " << kWineLinks << "\n";
#ifndef _WIN32
  // Giving a directory away takes a privilege that an ordinary user lacks, so the case is added
  // only where that can be done.
  if (luutest::CanActAsAnotherUser())
    cases.push_back({"another user's directory",
                     [&] { return mkdir(extraction.c_str(), 0700) == 0 && luutest::GiveToAnotherUser(extraction); },
                     " belongs to another user"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::error_code ignored;
    std::filesystem::remove_all(_area, ignored);
    std::filesystem::remove_all(elsewhere, ignored);
    // The link's target and the area must both exist before planting: the planted item sits
    // directly in the area.
    ASSERT_TRUE(std::filesystem::create_directories(elsewhere));
    WriteFile(elsewhere + "/keep.txt", "keep");
    ASSERT_TRUE(std::filesystem::create_directories(_area));
    ASSERT_TRUE(c.plant());
    luutest::ProgramResult r = Lusearch({"import", archive, "--id", "C", "--kind", "step"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "lusearch: cannot use the extraction directory: '" + extraction + "'" + c.fault + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ListTree(elsewhere), std::vector<std::string>{"keep.txt"});
  }
}

TEST_F(LusearchArea, AnAreaThatIsALinkIsRefusedWhateverItsSpelling) {
  LUU_SKIP_UNDER_WINE(kWineLinks);
  const std::string elsewhere = _root + "/elsewhere", link = _root + "/link", archive = _root + "/part.zip";
  const std::string part = _root + "/box.stp";
  ASSERT_TRUE(std::filesystem::create_directories(elsewhere));
  ASSERT_TRUE(LinkToDirectory(elsewhere, link));
  ASSERT_TRUE(MakeZip(archive, {{"m.stp", "step"}}));
  ASSERT_TRUE(luutest::WriteStep(luutest::MakeBox(10, 20, 5), part));
  const std::string refusal =
      "lusearch: cannot use the temporary area: '" + link + "' is a symbolic link, not a directory\n";
  // A trailing "/" or "/." makes the system follow the link, so examining those spellings as they
  // stand would show a plain directory. The refusal must name the bare link for all three.
  for (const std::string& spelling : {link, link + "/", link + "/."}) {
    SCOPED_TRACE(spelling);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"import", archive, "--id", "C", "--kind", "step"},
          std::vector<std::string>{"query", "--out", _root + "/upload", part}}) {
      luutest::ProgramResult r =
          luutest::RunProgram(LUSEARCH_PATH, arguments, {{"LUU_TEMPORARY_AREA", spelling}}, luutest::SystemVariables());
      EXPECT_EQ(r.exitStatus, 1) << arguments[0];
      EXPECT_EQ(r.err, refusal) << arguments[0];
      EXPECT_EQ(r.out, "") << arguments[0];
    }
  }
  EXPECT_EQ(ListTree(elsewhere), std::vector<std::string>{});
}

TEST_F(LusearchArea, AHexadecimalTextTooLargeToImportIsRefusedBeforeItIsRead) {
  LUU_SKIP_ON_WINDOWS("no limit of one program's address space to run it under");
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer reserves a huge range of addresses for its shadow memory at start, so the
  // program would fail before reaching the check.
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#elif !defined(_WIN32)
  // A sparse file: 2.2 GB to read, no disk space used. The program may not use a quarter of it.
  const std::string hex = _root + "/huge.hex";
  {
    int fd = open(hex.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 2200000000LL), 0);
    close(fd);
  }
  // The limit is in units of 1024 bytes: 786,432 of them make 805,306,368 bytes, far less than the
  // 2,200,000,000 of the file, so loading it whole cannot succeed. "&&" keeps the program from
  // running without the limit, and exec makes its exit status the one seen here. The program's
  // path arrives as $0 and its arguments as $@.
  luutest::ProgramResult r = luutest::RunProgram("/bin/sh",
                                                 {"-c", "ulimit -v 786432 && exec \"$0\" \"$@\"", LUSEARCH_PATH,
                                                  "import", "--hex", hex, "--id", "C", "--kind", "step"},
                                                 {{"LUU_TEMPORARY_AREA", _area}}, luutest::SystemVariables());
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "lusearch: the hexadecimal text '" + hex + "' is too large to import\n");
  EXPECT_EQ(r.out, "");
#endif
}

// ---- the area's lock: bounded, replaced, held only for the steps in the area ----

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Whether `started` has written `text` on standard output within `seconds`.
bool Said(const Started& started, const std::string& text, double seconds) {
  const Clock::time_point start = Clock::now();
  while (started.Out() != text && SecondsSince(start) < seconds)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return started.Out() == text;
}

// Another run that holds the area, however long, makes an import or a query wait the bounded
// time and then end with one line, having done nothing: a run at work (the test's own hold), and
// a run stopped while it holds the area.
TEST_F(LusearchArea, AHeldOrStoppedHolderGivesTheOneLineWithinTheBound) {
  const std::string archive = _root + "/part.zip", part = _root + "/box.stp";
  ASSERT_TRUE(MakeZip(archive, {{"m.stp", "step"}}));
  ASSERT_TRUE(luutest::WriteStep(luutest::MakeBox(10, 20, 5), part));
  const std::string line = "lusearch: the temporary area '" + _area + "' is in use by another run (waited 0.5 s)\n";
  auto refused = [&](const char* holder) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"import", archive, "--id", "C", "--kind", "step", "--out", _root + "/parts"},
          std::vector<std::string>{"query", "--out", _root + "/upload", part}}) {
      SCOPED_TRACE(std::string(holder) + " holder, " + arguments[0]);
      const Clock::time_point start = Clock::now();
      luutest::ProgramResult r = luutest::RunProgram(
          LUSEARCH_PATH, arguments, {{"LUU_TEMPORARY_AREA", _area}, {"LUU_TEMPORARY_AREA_WAIT_SECONDS", "0.5"}},
          luutest::SystemVariables());
      const double waited = SecondsSince(start);
      EXPECT_EQ(r.exitStatus, 1);
      EXPECT_EQ(r.err, line);
      EXPECT_EQ(r.out, "");
      EXPECT_GE(waited, 0.5);
      EXPECT_LT(waited, 30.0);
    }
    EXPECT_FALSE(std::filesystem::exists(Repository()));
    EXPECT_FALSE(std::filesystem::exists(_root + "/parts"));
    EXPECT_FALSE(std::filesystem::exists(_root + "/upload"));
  };
  {
    VOKStandalone::SetTemporaryArea(_area);
    VOKStandalone::TemporaryAreaLock held;
    ASSERT_TRUE(held.Held());
    refused("a held");
  }
  // Another process's hold; on POSIX systems that process is stopped while it holds the area.
  std::filesystem::create_directories(_root + "/holder");
  const std::string done = _root + "/holder/done";
  Started holder(_root + "/holder", {"hold", _area, done}, {}, luutest::Probe("TemporaryAreaLock_probe"));
  ASSERT_TRUE(Said(holder, "held\n", 30)) << holder.Out();
#ifdef _WIN32
  refused("another process's");
  WriteFile(done, "done");
#else
  ASSERT_EQ(kill(holder.Pid(), SIGSTOP), 0);
  refused("a stopped");
  kill(holder.Pid(), SIGKILL);
#endif
  holder.Wait();
  luutest::ProgramResult later = Lusearch({"import", archive, "--id", "C", "--kind", "step"});
  EXPECT_EQ(later.exitStatus, 0) << later.err;
}

// An import that waits for the area while the area is removed and made again waits for whoever
// holds the new directory: the old directory's lock excludes nobody any more.
TEST_F(LusearchArea, AnImportWaitingWhileTheAreaIsReplacedWaitsForTheNewOnesHolder) {
  const std::string archive = _root + "/part.zip";
  ASSERT_TRUE(MakeZip(archive, {{"m.stp", "part R"}}));
  luutest::ForeignAreaLock first(_area);
  ASSERT_TRUE(first.Held());
  std::filesystem::create_directories(_root + "/run");
  Started run(_root + "/run", {"import", archive, "--id", "R", "--kind", "step", "--out", _root + "/parts"},
              {{"LUU_TEMPORARY_AREA", _area}, {"LUU_TEMPORARY_AREA_WAIT_SECONDS", "60"}});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // it waits for the first directory's lock
  std::filesystem::rename(luutest::FsPath(_area), luutest::FsPath(_root + "/replaced"));
  ASSERT_TRUE(std::filesystem::create_directory(luutest::FsPath(_area)));
  luutest::ForeignAreaLock second(_area);
  ASSERT_TRUE(second.Held());
  first.Release();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_FALSE(std::filesystem::exists(Repository())) << "the import worked in an area another run holds";
  EXPECT_EQ(run.Out(), "");
  second.Release();
  luutest::ProgramResult r = run.Wait();
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(ReadFile(r.out.substr(0, r.out.size() - 1)), "part R");
  EXPECT_TRUE(std::filesystem::exists(Repository()));
}

// A query reads and meshes its part outside the area: meanwhile the other runs of the user may
// use the area. (The reader is seen as the query's child process.)
TEST_F(LusearchArea, AQueryLeavesTheAreaFreeWhileItsPartIsRead) {
#ifdef _WIN32
  GTEST_SKIP() << "skipped on Windows: the reader is found among the query's children through /proc";
#else
  if (!std::filesystem::exists("/proc/self/stat")) GTEST_SKIP() << "no /proc to find the reader in";
  const std::string part = _root + "/plate.stp";
  ASSERT_TRUE(luutest::WriteStep(luutest::MakePlateWithHoleGrid(4, 4), part));
  std::filesystem::create_directories(_root + "/query");
  Started query(_root + "/query", {"query", "--out", _root + "/upload", part}, {{"LUU_TEMPORARY_AREA", _area}});
  // The query's child, while it lives.
  auto reader = [&]() -> int {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::ifstream stat(entry.path() / "stat");
      std::string text;
      if (!stat || !std::getline(stat, text)) continue;
      const size_t close = text.rfind(')');
      std::istringstream fields(close == std::string::npos ? "" : text.substr(close + 1));
      std::string state;
      int parent = 0;
      if (fields >> state >> parent && parent == query.Pid() && state != "Z") return std::stoi(entry.path().filename());
    }
    return 0;
  };
  bool seen = false, free = false;
  const Clock::time_point start = Clock::now();
  while (!seen && SecondsSince(start) < 60) {
    if (reader() != 0) {
      luutest::ForeignAreaLock attempt(_area);
      free = attempt.Held();
      seen = reader() != 0;  // still reading once the lock was tried
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  luutest::ProgramResult r = query.Wait();
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  ASSERT_TRUE(seen) << "the reader was never seen at work";
  EXPECT_TRUE(free) << "the query held the area while its part was read";
#endif
}

// Whatever an earlier import left that cannot be removed (a read-only directory; on Windows a file
// held open without delete sharing), a later import succeeds and prints its own part; with no
// usable extraction directory at all it names the directory and what stayed, never the archive.
TEST_F(LusearchArea, AnImportSucceedsWhateverAnEarlierOneLeftThatCannotBeRemoved) {
#ifndef _WIN32
  ASSERT_TRUE(luutest::ObeyFilePermissions());
#endif
  const std::string a = _root + "/a.zip", b = _root + "/b.zip";
  ASSERT_TRUE(MakeZip(a, {{"sub/a.stp", "part A"}}));
  ASSERT_TRUE(MakeZip(b, {{"b.stp", "part B"}}));
  const std::string extraction = Extraction("STEP.zip");
  ASSERT_EQ(Lusearch({"import", a, "--id", "A", "--kind", "step"}).exitStatus, 0);
  {
    luutest::Leftover leftover(extraction + kSep + "sub" + kSep + "a.stp");
    ASSERT_TRUE(leftover.Made());
    luutest::ProgramResult r = Lusearch({"import", b, "--id", "B", "--kind", "step"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(r.out.substr(0, r.out.size() - 1)), "part B");
  }
  ASSERT_EQ(Lusearch({"import", a, "--id", "A", "--kind", "step"}).exitStatus, 0);
  EXPECT_FALSE(std::filesystem::exists(luutest::FsPath(extraction + "-1")));

  for (int i = 1; i <= 1000; ++i) WriteFile(extraction + "-" + std::to_string(i), "taken");
  luutest::Leftover leftover(extraction + kSep + "sub" + kSep + "a.stp");
  ASSERT_TRUE(leftover.Made());
  luutest::ProgramResult r = Lusearch({"import", b, "--id", "B", "--kind", "step"});
  EXPECT_EQ(r.exitStatus, 1);
  // The host's own message, as it quotes paths.
  EXPECT_EQ(r.err, "lusearch: cannot use the extraction directory: cannot empty '" + extraction + "': '" + extraction +
                       kSep + "sub" + kSep + "a.stp' cannot be removed: Permission denied\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
