// Reading the metadata file: which properties and holes come out of which
// documents, what a missing, broken or hostile file gives, and the debug view.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#ifndef _WIN32
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "LUIndexing.h"
#include "LUIndexingInspector.h"
#include "MetadataStaging.h"
#include "PLMHoleSpec.h"
#include "StandaloneHost.h"
#include "TestSupport.h"

using luutest::Holes;
using luutest::MetadataStage;
using luutest::Strings;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The variable `name` set to `value` in this process's environment (there, an empty value would
// remove it: "0" stands for it, as a value no one reads).
void SetVariable(const char* name, const char* value) {
#ifdef _WIN32
  ::_putenv_s(name, *value ? value : "0");
#else
  ::setenv(name, value, 1);
#endif
}

// Giving _putenv_s an empty value is how Windows removes a variable, so the empty string here is
// deliberate and must not be replaced by "0" as in SetVariable.
void UnsetVariable(const char* name) {
#ifdef _WIN32
  ::_putenv_s(name, "");
#else
  ::unsetenv(name);
#endif
}

// One hole flattened to eight numbers, so that gtest can compare and print whole holes. The depth
// is the last of them, as kSentinel shows with its 42.
typedef std::vector<double> Hole;
const Hole kDefaultHole = {0, 0, 0, 0, 0, 0, 0, 0};

// What a reading gives after the caller's lists held one entry each: readings append.
struct Reading {
  // Starts at -1, which is neither of the results the tests expect (0 and 1), so a result that was
  // never stored cannot pass.
  int result = -1;
  std::vector<std::string> names;
  std::vector<std::string> values;
  std::vector<Hole> holes;
  // Standard output of the reading alone, newlines included; the tests mostly compare it whole, so
  // an extra line fails them.
  std::string printed;
};

// The depth of 42 tells this entry from a default hole. If a reading cleared the list and then
// added a default hole, the size would still be 1, but the contents would differ.
PLMHoleSpec SentinelHole() {
  PLMHoleSpec hole;
  hole._depth = 42;
  return hole;
}

// Fills each list with one entry, runs a single extraction and copies the outcome into standard
// types. The object must already be attached to a stage by the caller, and the same object may be
// passed again for another reading.
Reading Read(LUIndexing& indexing) {
  VOKListValVOKUnicodeString names, values;
  VOKListValPLMHoleSpec holes;
  names.Append("before");
  values.Append("(0;0;0)");
  holes.Append(SentinelHole());
  Reading reading;
  // The capture starts after the lists are filled and is taken right after the call, so that what
  // lands in printed comes from the extraction and not from the helpers around it.
  luutest::StdoutCapture capture;
  reading.result = LUIndexingInspector::ExtractContext(indexing, names, values, holes);
  reading.printed = capture.Take();
  reading.names = Strings(names);
  reading.values = Strings(values);
  reading.holes = Holes(holes);
  return reading;
}

// SentinelHole() as Holes() gives it back. The two must be changed together, or each check of an
// untouched list fails.
const Hole kSentinel = {0, 0, 0, 0, 0, 0, 0, 42};

// Compares the exact contents, so it fails when a reading appended something as well as when it
// cleared the caller's lists. The result is left to the caller, because a reading that gives
// nothing may end with 0 or with 1.
void ExpectUntouched(const Reading& reading) {
  EXPECT_THAT(reading.names, ElementsAre("before"));
  EXPECT_THAT(reading.values, ElementsAre("(0;0;0)"));
  EXPECT_THAT(reading.holes, ElementsAre(kSentinel));
}

class MetadataReading : public luutest::HostTest {
 protected:
  // The base set-up has to come first, because the stage is placed below _temp, which belongs to
  // the base.
  void SetUp() override {
    HostTest::SetUp();
    _stage.reset(new MetadataStage(_temp / "repository"));
  }
  // Reverse order of SetUp: the stage goes while the base fixture is still up.
  void TearDown() override {
    _stage.reset();
    HostTest::TearDown();
  }
  // Writes the fixture over whatever metadata file the stage held, then reads it with an object
  // made for this call, so nothing kept in an earlier LUIndexing can influence the outcome. The
  // substitutions replace placeholders in the fixture's text, such as PORT.
  Reading ReadFixture(const std::string& name, const std::map<std::string, std::string>& substitutions = {}) {
    _stage->WriteFixture(name, substitutions);
    LUIndexing indexing;
    _stage->Attach(indexing);
    return Read(indexing);
  }
  // Held by pointer because its directory depends on _temp and so it can be built in SetUp at the
  // earliest.
  std::unique_ptr<MetadataStage> _stage;
};

// ---- documents and what they give ----

struct DocumentCase {
  const char* fixture;
  std::vector<std::string> names;   // after "before"
  std::vector<std::string> values;  // after "(0;0;0)"
  std::vector<Hole> holes;          // after the sentinel
};

// Found by gtest through the argument's type. Without it a failing case would be shown as a dump
// of the struct's bytes rather than by its fixture.
void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.fixture; }

class MetadataDocuments : public MetadataReading, public ::testing::WithParamInterface<DocumentCase> {};

// The expected lists are the sentinel followed by the case's own entries. For
// box_before_origin.xml the names must be "before", "_BoundingBox", "_BoundingBoxOrigin" in just
// that order, which checks appending, order and completeness in one comparison.
TEST_P(MetadataDocuments, GivesItsPropertiesAndHolesInDocumentOrder) {
  const DocumentCase& c = GetParam();
  Reading reading = ReadFixture(c.fixture);
  EXPECT_EQ(reading.result, 0);
  EXPECT_EQ(reading.printed, "");
  std::vector<std::string> names{"before"}, values{"(0;0;0)"};
  std::vector<Hole> holes{kSentinel};
  names.insert(names.end(), c.names.begin(), c.names.end());
  values.insert(values.end(), c.values.begin(), c.values.end());
  holes.insert(holes.end(), c.holes.begin(), c.holes.end());
  EXPECT_EQ(reading.names, names);
  EXPECT_EQ(reading.values, values);
  EXPECT_EQ(reading.holes, holes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MetadataDocuments,
    ::testing::Values(
        DocumentCase{
            "full.xml",
            {"_BoundingBoxOrigin", "_BoundingBox", "_SectionBoundingBoxOx", "_SectionBoundingBoxOy",
             "_SectionBoundingBoxOz", "_OptimizedOrientation"},
            {"(1;2;3)", "(10;20;30)", "(2;3;22;33)", "(1;3;11;33)", "(1;2;11;22)", "(0;-1;0;1;0;0;0;0;1;5;6;7)"},
            {{1, 2, 0, 0, 0, -1, 4.5, 30}, {5, 6, 30, 0, 0, 1, 3, 12.5}}},
        // The order of the document, not of the table of names.
        DocumentCase{"box_before_origin.xml", {"_BoundingBox", "_BoundingBoxOrigin"}, {"(10;20;30)", "(1;2;3)"}, {}},
        // Only the three suffixed section names; names match exactly.
        DocumentCase{"section_names.xml",
                     {"_SectionBoundingBoxOx", "_SectionBoundingBoxOy", "_SectionBoundingBoxOz"},
                     {"(1;2;3;4)", "(5;6;7;8)", "(0;1;0;1)"},
                     {}},
        // Both top-level groups, a repeated property twice, an empty value kept; a group
        // below another element is not read.
        DocumentCase{"two_groups.xml",
                     {"_BoundingBoxOrigin", "_BoundingBoxOrigin", "_OptimizedOrientation"},
                     {"(0;0;0)", "(1;1;1)", ""},
                     {}},
        // No "v", no "k", no attributes at all, text, comments, instructions: skipped.
        DocumentCase{"incomplete_properties.xml", {"_BoundingBoxOrigin"}, {"(4;5;6)"}, {}},
        // Hole properties are not geometric ones and the other way round; a group directly in
        // the feature list is not read.
        DocumentCase{"property_places.xml", {"_BoundingBox"}, {"(1;2;3)"}, {{0, 0, 0, 0, 0, 0, 2, 0}}},
        // A hole without groups has default fields; other types, a feature without type and
        // other elements give none; the later of two values stays; an unreadable number keeps
        // what the field held; an unreadable coordinate is 0; a property without "v" sets
        // nothing; a group below another element is not read; every feature list is read.
        DocumentCase{"hole_features.xml",
                     {},
                     {},
                     {kDefaultHole, {1, 2, 0, 0, 0, -1, 5, 2}, {0, 2, 0, 0, 0, 0, 0, -0.35}, {0, 0, 0, 0, 0, 0, 8, 0}}},
        // Entity and character references of the document's own subset are expanded in values.
        DocumentCase{"internal_entities.xml",
                     {"_BoundingBoxOrigin", "_BoundingBox", "_OptimizedOrientation"},
                     {"(1;2;3)", "(10;20;30)", "<&>"},
                     {}}),
    [](const ::testing::TestParamInfo<DocumentCase>& info) {
      // gtest accepts letters, digits and underscores in a parameter's name, and the names must
      // differ within the suite. "full.xml" therefore becomes "full": the text from the first dot
      // on is cut and other characters turn into underscores.
      std::string name = info.param.fixture;
      name = name.substr(0, name.find('.'));
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// ---- files that give nothing ----

class MetadataFailures : public MetadataReading, public ::testing::WithParamInterface<const char*> {};

// A file that exists but yields nothing is not reported to the caller: the result is 0 and nothing
// is printed, the same as for a valid document without properties. Result 1 is kept for a file
// that is not found.
TEST_P(MetadataFailures, GiveZeroAndLeaveTheListsUntouched) {
  Reading reading = ReadFixture(GetParam());
  EXPECT_EQ(reading.result, 0);
  EXPECT_EQ(reading.printed, "");
  ExpectUntouched(reading);
}

INSTANTIATE_TEST_SUITE_P(Table, MetadataFailures,
                         ::testing::Values("not_well_formed.xml", "empty_file.xml", "empty_document.xml",
                                           "text_only.xml", "hostile_billion_laughs.xml", "hostile_deep_nesting.xml"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // Just the extension is cut here, so a file added to the list above may
                           // hold only letters, digits and underscores before its first dot.
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

// The stage is attached but no fixture is written, so the document has its directory and lacks the
// file.
TEST_F(MetadataReading, MissingFileGivesOneAndTheBrokenLinkLine) {
  LUIndexing indexing;
  _stage->Attach(indexing);
  Reading reading = Read(indexing);
  EXPECT_EQ(reading.result, 1);
  EXPECT_EQ(reading.printed, "ERROR (broken link): the metadata file no longer exists, it should be located at " +
                                 _stage->MetadataPath() + "\n");
  ExpectUntouched(reading);
}

TEST_F(MetadataReading, DocumentWithoutDirectoryLooksForTheFileAtTheSeparator) {
  LUIndexing indexing;
  _stage->Attach(indexing);
  // The key is replaced after Attach by one that has no directory in the repository. The directory
  // part of the path then comes out empty, which leaves the separator followed by "metadata.xml"
  // in the message.
  LUIndexingInspector::DocKey(indexing) = "never-derived";
  Reading reading = Read(indexing);
  EXPECT_EQ(reading.result, 1);
  EXPECT_EQ(reading.printed,
            "ERROR (broken link): the metadata file no longer exists, it should be located at " VOK_PATH_SEPARATOR
            "metadata.xml\n");
  ExpectUntouched(reading);
}

TEST_F(MetadataReading, DirectoryInPlaceOfTheFileCountsAsMissing) {
  // The name exists, but as a directory. A check for mere existence would go on to parse it and
  // not give 1.
  ASSERT_TRUE(std::filesystem::create_directory(luutest::FsPath(_stage->MetadataPath())));
  LUIndexing indexing;
  _stage->Attach(indexing);
  EXPECT_EQ(Read(indexing).result, 1);
}

// The file is replaced between two readings by the same object into the same lists. The first
// gives the box and the origin, the second gives a box and a hole, so three names and one hole
// show that nothing is cached and nothing is cleared.
TEST_F(MetadataReading, EachReadingReadsTheFileAgainAndAppends) {
  _stage->WriteFixture("box_before_origin.xml");
  LUIndexing indexing;
  _stage->Attach(indexing);
  VOKListValVOKUnicodeString names, values;
  VOKListValPLMHoleSpec holes;
  ASSERT_EQ(LUIndexingInspector::ExtractContext(indexing, names, values, holes), 0);
  _stage->WriteFixture("property_places.xml");
  ASSERT_EQ(LUIndexingInspector::ExtractContext(indexing, names, values, holes), 0);
  EXPECT_THAT(Strings(names), ElementsAre("_BoundingBox", "_BoundingBoxOrigin", "_BoundingBox"));
  EXPECT_THAT(Strings(values), ElementsAre("(10;20;30)", "(1;2;3)", "(1;2;3)"));
  // This hole comes from property_places.xml, as box_before_origin.xml has none.
  EXPECT_EQ(holes.Size(), 1);
}

TEST_F(MetadataReading, FileOverTheSizeLimitIsNotParsed) {
  std::string text = luutest::MetadataFixture("full.xml");
  // The limit is inclusive: one byte less than the file's size refuses it, while a limit equal to
  // the size lets it through. A refusal looks like an unreadable document, with result 0.
  VOKStandalone::SetXMLMaxFileSize(text.size() - 1);
  Reading refused = ReadFixture("full.xml");
  VOKStandalone::SetXMLMaxFileSize(text.size());
  Reading read = ReadFixture("full.xml");
  // Set back before the checks, so that neither small limit outlives this test's readings.
  VOKStandalone::SetXMLMaxFileSize(0);
  EXPECT_EQ(refused.result, 0);
  ExpectUntouched(refused);
  // The sentinel plus the six properties of full.xml.
  EXPECT_EQ(read.names.size(), 7u);
}

TEST_F(MetadataReading, HugeAttributeIsRefusedByTheParser) {
  // Past the parser's text limit (10,000,000 bytes) but within the file size limit.
  std::string huge(11 * 1000 * 1000, '1');
  // The second property is well formed and small. It must be missing as well, which shows that the
  // whole document is dropped rather than read up to, or around, the oversized attribute.
  _stage->Write("<m><nprop><p k=\"_BoundingBox\" v=\"(" + huge +
                ";2;3)\"/><p k=\"_BoundingBoxOrigin\" v=\"(1;2;3)\"/></nprop></m>");
  LUIndexing indexing;
  _stage->Attach(indexing);
  Reading reading = Read(indexing);
  EXPECT_EQ(reading.result, 0);
  ExpectUntouched(reading);
}

TEST_F(MetadataReading, QuadraticEntityExpansionInValuesIsBounded) {
  // 100,000 references to a 100,000-byte entity: the parser lets it pass; expanding it would
  // take 10 GB. The document's expansion budget stops it and the property is skipped.
  std::string refs;
  for (int i = 0; i < 100000; ++i) refs += "&e;";
  // The file itself stays small: 100,000 references of three characters and one entity of 100,000
  // bytes make about 400,000 bytes. Neither a file size limit near the expanded size nor the
  // length of a single entity would therefore catch it.
  _stage->Write("<!DOCTYPE m [<!ENTITY e \"" + std::string(100000, 'A') + "\">]><m><nprop><p k=\"_BoundingBox\" v=\"" +
                refs + "\"/></nprop></m>");
  LUIndexing indexing;
  _stage->Attach(indexing);
  Reading reading = Read(indexing);
  EXPECT_EQ(reading.result, 0);
  ExpectUntouched(reading);
}

// ---- hostile files: nothing is read from outside the file ----

#ifndef _WIN32
// Watches files for any opening or reading.
class AccessWatch {
 public:
  // Non-blocking, so that Events() returns once the queue is empty instead of waiting for a next
  // event.
  AccessWatch() : _fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~AccessWatch() {
    if (_fd >= 0) ::close(_fd);
  }
  // Also fails when inotify_init1 gave no descriptor, since adding a watch to -1 fails too. The
  // assertion leaves just this function: the calling test runs on, but counts as failed.
  void Add(const std::string& path) { ASSERT_GE(inotify_add_watch(_fd, path.c_str(), IN_OPEN | IN_ACCESS), 0); }
  // Counts what has happened since the previous call and drains the queue, so a second call starts
  // again from zero. A single opening followed by a read can count as more than one event.
  int Events() {
    int count = 0;
    // Aligned for inotify_event, because the records are read in place through a cast pointer.
    alignas(struct inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(_fd, buffer, sizeof buffer)) > 0;) {
      // Records vary in length: each is the fixed header plus len bytes of name, so the step has
      // to be computed from the record itself.
      for (char* p = buffer; p < buffer + n;
           p += sizeof(struct inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
        ++count;
    }
    return count;
  }

 private:
  int _fd;
};

#endif

class LocalFileAttacks : public MetadataReading, public ::testing::WithParamInterface<const char*> {};

TEST_P(LocalFileAttacks, ReadNoLocalFile) {
  // Were they read, these would give a property and a default "v" for the one in the file.
  std::string secret = _temp / "secret.xml";
  std::string secretDtd = _temp / "secret.dtd";
  luutest::WriteFile(secret, "<p k=\"_BoundingBoxOrigin\" v=\"(6;6;6)\"/>");
  luutest::WriteFile(secretDtd, "<!ATTLIST p v CDATA \"(6;6;6)\">");
#ifndef _WIN32
  // The watch is set after both files are written, because writing them opens them and would
  // already count.
  AccessWatch watch;
  watch.Add(secret);
  watch.Add(secretDtd);
#endif

  // The fixtures carry the placeholders SECRET and SECRET_DTD, which become the paths of the two
  // files just written, so the references point at files that really exist.
  Reading reading = ReadFixture(GetParam(), {{"SECRET", secret}, {"SECRET_DTD", secretDtd}});
  EXPECT_EQ(reading.result, 0);
  ExpectUntouched(reading);
#ifdef _WIN32
  LUU_SKIP_ON_WINDOWS("no notice of a file's opening there: only what the reading gave is checked");
#else
  // Has to come before the ReadFile below, which opens the file on purpose. That second step shows
  // that a count of zero means no access and not a watch that sees nothing.
  EXPECT_EQ(watch.Events(), 0) << "a local file was opened";

  // The watch does see an opening.
  EXPECT_EQ(luutest::ReadFile(secret).empty(), false);
  EXPECT_GT(watch.Events(), 0);
#endif
}

INSTANTIATE_TEST_SUITE_P(Table, LocalFileAttacks,
                         ::testing::Values("hostile_entity_local_file_attribute.xml",
                                           "hostile_entity_local_file_content.xml",
                                           "hostile_parameter_entity_local_file.xml",
                                           "hostile_xinclude_local_file.xml"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

// A server on 127.0.0.1 that would supply a default "v" and a property, and counts requests.
class RecordingServer {
 public:
  // Binding happens on the calling thread, so the port is known before the listener starts. The
  // wait for is_running() keeps a test from connecting or stopping too early; it is skipped when
  // binding failed, as the server would then never run and the loop would not end.
  RecordingServer() {
    _server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      // Counted before the path is looked at, so a GET for an unexpected path is noticed too.
      ++_requests;
      if (request.path == "/defaults.dtd")
        response.set_content("<!ATTLIST p v CDATA \"(6;6;6)\">", "application/xml-dtd");
      else
        response.set_content("<p k=\"_BoundingBoxOrigin\" v=\"(6;6;6)\"/>", "application/xml");
    });
    _port = _server.bind_to_any_port("127.0.0.1");
    _thread = std::thread([this] { _server.listen_after_bind(); });
    if (_port > 0)
      while (!_server.is_running()) std::this_thread::yield();
  }
  // stop() makes listen_after_bind() return, which lets the join finish. Destroying a thread that
  // is still joinable would end the process.
  ~RecordingServer() {
    _server.stop();
    _thread.join();
  }
  int Port() const { return _port; }
  int Requests() const { return _requests.load(); }

 private:
  httplib::Server _server;
  int _port = 0;
  std::thread _thread;
  // Atomic because the handler runs on the server's threads while the test reads the count from
  // its own.
  std::atomic<int> _requests{0};
};

class NetworkAttacks : public MetadataReading, public ::testing::WithParamInterface<const char*> {};

TEST_P(NetworkAttacks, MakeNoRequest) {
  RecordingServer server;
  ASSERT_GT(server.Port(), 0);
  // The port is chosen by the system at run time, so it is written into the fixture through the
  // PORT placeholder.
  Reading reading = ReadFixture(GetParam(), {{"PORT", std::to_string(server.Port())}});
  EXPECT_EQ(reading.result, 0);
  ExpectUntouched(reading);
  // Checked before the test's own request, which raises the count to exactly 1 and thereby proves
  // that the server was reachable all along.
  EXPECT_EQ(server.Requests(), 0);

  // The server does answer requests.
  httplib::Client client("127.0.0.1", server.Port());
  auto response = client.Get("/defaults.dtd");
  ASSERT_TRUE(response);
  EXPECT_EQ(server.Requests(), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, NetworkAttacks,
                         ::testing::Values("hostile_external_dtd_network.xml", "hostile_external_entities_network.xml"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

// ---- points ----

struct PointCase {
  const char* text;
  double x, y, z;
};

void PrintTo(const PointCase& c, std::ostream* os) { *os << "'" << c.text << "'"; }

class Points : public luutest::HostTest, public ::testing::WithParamInterface<PointCase> {};

TEST_P(Points, ReadThreeCoordinates) {
  LUIndexing indexing;
  VOKUnicodeString text(GetParam().text);
  // Starting from 9 shows a coordinate that is not written: an empty or unreadable piece must be
  // set to 0, not left as it was.
  double x = 9, y = 9, z = 9;
  LUIndexingInspector::ExtractComponents(indexing, text, x, y, z);
  EXPECT_EQ(x, GetParam().x);
  EXPECT_EQ(y, GetParam().y);
  EXPECT_EQ(z, GetParam().z);
  EXPECT_STREQ(text.ConvertToChar(), GetParam().text) << "the caller's text is not changed";
}

// Blanks are dropped even inside a number, so "(1 0;2 5;3 5)" gives 10, 25 and 35. A piece is read
// as far as it is a number: "2x" gives 2 and "a" gives 0. Missing pieces give 0, down to the empty
// text.
INSTANTIATE_TEST_SUITE_P(Table, Points,
                         ::testing::Values(PointCase{"(1.5;-2;3e2)", 1.5, -2, 300},
                                           PointCase{"( 1.5 ; -2 ; 3e2 )", 1.5, -2, 300},
                                           PointCase{"( 1 ; 2 ; 0 )", 1, 2, 0}, PointCase{"(0;0;-1)", 0, 0, -1},
                                           PointCase{"(+1E-1;.5;-0)", 0.1, 0.5, 0},
                                           PointCase{"(1 0;2 5;3 5)", 10, 25, 35}, PointCase{"(a;2;3)", 0, 2, 3},
                                           PointCase{"(1;;3)", 1, 0, 3}, PointCase{"(1;2x;3)", 1, 2, 3},
                                           PointCase{"", 0, 0, 0}, PointCase{"(;;)", 0, 0, 0}));

// ---- the debug view ----

TEST_F(MetadataReading, DebugViewOpensTheFileBeforeParsingIt) {
  SetVariable("LU_DebugDataflow", "");  // set, whatever its value
  _stage->WriteFixture("box_before_origin.xml");
  std::vector<std::string> opened;
  // The two fixtures differ in what they give: the one written first has two properties, the one
  // written by the observer has a single "_BoundingBox" with (1;2;3). The names found therefore
  // tell which content was parsed.
  VOKStandalone::SetDefaultApplicationObserver([&](const std::string& path) {
    opened.push_back(path);
    // What is read is the file as it stands after the opening.
    _stage->WriteFixture("property_places.xml");
  });
  LUIndexing indexing;
  _stage->Attach(indexing);
  Reading first = Read(indexing);
  UnsetVariable("LU_DebugDataflow");  // read once: no effect any more
  Reading second = Read(indexing);
  // The observer refers to locals of this test, so it must be removed before they go out of scope.
  VOKStandalone::SetDefaultApplicationObserver(nullptr);

  EXPECT_EQ(first.result, 0);
  EXPECT_EQ(first.printed, "Display metadata...\n");
  EXPECT_THAT(first.names, ElementsAre("before", "_BoundingBox"));
  EXPECT_THAT(first.values, ElementsAre("(0;0;0)", "(1;2;3)"));
  EXPECT_EQ(second.printed, "Display metadata...\n");
  EXPECT_THAT(opened, ElementsAre(_stage->MetadataPath(), _stage->MetadataPath()));
}

TEST_F(MetadataReading, DebugViewStaysOffWhenUnsetAtFirstReading) {
  UnsetVariable("LU_DebugDataflow");
  _stage->WriteFixture("box_before_origin.xml");
  int opened = 0;
  VOKStandalone::SetDefaultApplicationObserver([&](const std::string&) { ++opened; });
  LUIndexing indexing;
  _stage->Attach(indexing);
  Reading first = Read(indexing);
  // Too late to matter: the first reading has already fixed the setting as off.
  SetVariable("LU_DebugDataflow", "1");
  Reading second = Read(indexing);
  VOKStandalone::SetDefaultApplicationObserver(nullptr);
  UnsetVariable("LU_DebugDataflow");
  EXPECT_EQ(first.printed, "");
  EXPECT_EQ(second.printed, "");
  EXPECT_EQ(opened, 0);
  // The sentinel and the two properties of box_before_origin.xml, so the second reading did take
  // place.
  EXPECT_EQ(second.names.size(), 3u);
}

TEST_F(MetadataReading, DebugViewIsNotOpenedForAMissingFile) {
  SetVariable("LU_DebugDataflow", "1");
  int opened = 0;
  VOKStandalone::SetDefaultApplicationObserver([&](const std::string&) { ++opened; });
  LUIndexing indexing;
  _stage->Attach(indexing);
  // This is the first reading, so it settles the debug setting although no file is there. The
  // later reading prints and opens, which shows that the setting was on and that the missing file
  // alone held back the view.
  Reading missing = Read(indexing);
  _stage->WriteFixture("box_before_origin.xml");
  Reading present = Read(indexing);
  VOKStandalone::SetDefaultApplicationObserver(nullptr);
  UnsetVariable("LU_DebugDataflow");
  EXPECT_EQ(missing.result, 1);
  EXPECT_EQ(missing.printed.find("Display metadata"), std::string::npos);
  EXPECT_EQ(present.printed, "Display metadata...\n");
  EXPECT_EQ(opened, 1);
}

TEST_F(MetadataReading, ConcurrentFirstReadingsAllSeeTheSameDebugSetting) {
  SetVariable("LU_DebugDataflow", "1");
  _stage->WriteFixture("full.xml");
  // Atomic, since the observer is called from the reading threads.
  std::atomic<int> opened{0};
  VOKStandalone::SetDefaultApplicationObserver([&](const std::string&) { ++opened; });
  // The objects are made and destroyed on this thread: only the readings run concurrently.
  std::vector<std::unique_ptr<LUIndexing>> indexings;
  for (int t = 0; t < 8; ++t) {
    indexings.emplace_back(new LUIndexing);
    _stage->Attach(*indexings.back());
  }
  // The vector has its full size before any thread starts and each thread writes just its own
  // element, so no lock is needed. A reading that fails leaves its -1 and is caught by the check
  // for 6.
  std::vector<int> counts(8, -1);
  std::string printed;
  {
    // The capture spans the threads from start to join and is taken after the join, when no thread
    // can still print.
    luutest::StdoutCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        VOKListValVOKUnicodeString names, values;
        VOKListValPLMHoleSpec holes;
        if (LUIndexingInspector::ExtractContext(*indexings[t], names, values, holes) == 0) counts[t] = names.Size();
      });
    for (std::thread& thread : threads) thread.join();
    printed = capture.Take();
  }
  indexings.clear();
  VOKStandalone::SetDefaultApplicationObserver(nullptr);
  UnsetVariable("LU_DebugDataflow");
  EXPECT_EQ(opened.load(), 8);
  EXPECT_THAT(counts, ::testing::Each(6));
  std::string expected;
  for (int t = 0; t < 8; ++t) expected += "Display metadata...\n";
  // Compared as a whole text, so a missing line fails and so does one whose characters are mixed
  // with another thread's.
  EXPECT_EQ(printed, expected);
}

}  // namespace
