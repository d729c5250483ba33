// The contained derivation: the part reader program reads and meshes each part
// in a child process with limits, and a hostile file ends in a result code.
#include "derivation/PartReader.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "DerIntentConfig.h"
#include "Environment.h"
#include "StandaloneHost.h"
#include "TestParts.h"
#include "TestSupport.h"
#include "VOKDocument.h"
#include "derivation/PartWire.h"

namespace {

// The base of the STEP cases below: they change text in this one file, so an edit to the sample
// can break their replacements.
std::string SamplePlate() {
  return luutest::ReadFile(std::string(LUU_SOURCE_DIR) + "/tools/lusearch/samples/plate-with-holes.stp");
}

// The sample plate with one exact piece of text replaced; empty when the piece is not there.
std::string PlateWith(const std::string& from, const std::string& to) {
  std::string text = SamplePlate();
  // Finds the first occurrence only, so callers pass a piece with its entity number. The leading
  // '#' matters: "#12 = " cannot match inside "#112 = ".
  size_t at = text.find(from);
  if (at == std::string::npos) return "";
  return text.replace(at, from.size(), to);
}

// Appends the low byte first, whatever the machine's own byte order: 0x01020304 goes out as 04 03
// 02 01. Binary STL stores its numbers this way.
void Put32(std::string& bytes, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
}

// Copies the float's bits into an integer instead of converting its value, then lets Put32 order
// the bytes: 1.0f is 0x3F800000 and becomes 00 00 80 3F.
void PutFloat(std::string& bytes, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  Put32(bytes, bits);
}

// A binary STL holding `triangles`, each given by nine coordinates.
std::string BinaryStl(const std::vector<std::vector<float>>& triangles) {
  // The layout is an 80-byte header, a 4-byte count, then 50 bytes a triangle, so two triangles
  // make 184 bytes. The nine coordinates are the caller's duty: a shorter or longer list shifts
  // all that follows it.
  std::string bytes(80, '\0');
  Put32(bytes, static_cast<uint32_t>(triangles.size()));
  for (const std::vector<float>& t : triangles) {
    // The normal comes before the corners and is left zero: 12 bytes that must be there for the
    // 50-byte record to hold.
    for (int k = 0; k < 3; ++k) PutFloat(bytes, 0);
    for (float c : t) PutFloat(bytes, c);
    // The two-byte attribute field that closes each record.
    bytes.append(2, '\0');
  }
  return bytes;
}

// HostTest clears the reader's limits: each test sets its own before its first derivation.
class PartReaderTest : public luutest::HostTest {
 protected:
  std::string Repository() const { return VOKStandalone::TemporaryArea() + "/IndexRepository"; }

  // Takes the part through the host's whole intent, not just the derivation, and returns its
  // result code. The key names the directory that a derived part gets under Repository(). The
  // document is given up through Release, not delete.
  int Run(const std::string& path, const std::string& key) {
    DerIntentConfig config;
    VOKDocument* document = new VOKDocument(path.c_str());
    VOKUnicodeString k(key.c_str()), argument("");
    VOKListValVOKUnicodeString intents;
    int result = config.run(document, k, argument, intents);
    document->Release();
    return result;
  }

  // Asks about the entry itself and does not follow a symbolic link, so a link with no target
  // still counts as existing. The tests that expect nothing left behind would otherwise miss it.
  bool Exists(const std::string& path) const {
#ifdef _WIN32
    std::error_code error;
    // With the error code nothing is thrown: a path that cannot be examined gives a status that
    // counts as not existing.
    return std::filesystem::exists(std::filesystem::symlink_status(std::filesystem::u8path(path), error));
#else
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
#endif
  }
};

// ---- the answer's format ----

standalone_host::DerivedPart FullPart() {
  // Fills the fields with mostly distinct values, so that an encoder and decoder that disagree on
  // order or width show up as a difference. The offsets in the malformed-answer test rest on this
  // part's lengths ("STEP", "a cause", the preview): change one here and check them there.
  standalone_host::DerivedPart part;
  part.format = "STEP";
  for (int k = 0; k < 3; ++k) {
    part.boxOrigin[k] = -1.5 - k;
    part.boxSize[k] = 10.25 + k;
    // True, false, true. The section values of the middle axis are set all the same, and the round
    // trip expects them back even though its flag is false.
    part.hasSection[k] = k != 1;
    for (int j = 0; j < 4; ++j) part.section[k][j] = 0.5 * (k * 4 + j) - 3;
  }
  // Values such as 1/3 have no exact binary form, so the exact comparison later holds only if the
  // doubles cross bit for bit.
  for (int i = 0; i < 12; ++i) part.orientation[i] = 1.0 / (i + 1);
  part.holesKnown = true;
  part.holes.push_back({{1, 2, 3}, {0, 0, -1}, 4.5, 6.25});
  part.holes.push_back({{-1, 0.5, 7}, {1, 0, 0}, 2, 20});
  part.meshes.push_back({{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}});
  // Four vertices and two triangles against the first mesh's three and one, so a count taken from
  // the wrong mesh cannot pass.
  part.meshes.push_back({{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 1, 2, 0, 2, 3}});
  part.failure = "a cause";
  // The length is given because the text holds NUL bytes: without it the string would end after
  // the fifth byte.
  part.preview = std::string("glTF\x02\x00\x00\x00", 8) + "a preview's bytes";
  part.views.present = true;
  for (int i = 0; i < part_views::kDirections * part_views::kFeaturesPerView; ++i)
    part.views.features[i] = static_cast<uint8_t>(i * 7);
  // The sections stay at zero or above (0, 2.25 and 4.5; 1.5, 2.5 and 3.5), because the decoder
  // refuses a negative one.
  for (int k = 0; k < 3; ++k) {
    part.views.extents[k] = 10.5 + k;
    part.views.sections[k][0] = 2.25 * k;
    part.views.sections[k][1] = 1.5 + k;
  }
  return part;
}

// Encodes the full part, decodes it into a fresh one and compares field by field. Doubles are
// compared exactly, since the format must carry them without rounding. A field added to the part
// needs a value in FullPart and a comparison here, or its loss goes unnoticed.
TEST(PartWireTest, EveryFieldCrossesUnchanged) {
  const standalone_host::DerivedPart sent = FullPart();
  std::string bytes;
  standalone_host::EncodeDerivedPart(3, sent, bytes);
  // The magic, then version 3 as a little-endian 32-bit number. A new version of the format has to
  // change this line and the version cases of the next test.
  ASSERT_EQ(bytes.substr(0, 8), std::string("LUPR\x03\x00\x00\x00", 8));
  // A value the encoder was not given, so a decoder that leaves the code unset is caught.
  int code = -1;
  standalone_host::DerivedPart got;
  ASSERT_TRUE(standalone_host::DecodeDerivedPart(bytes, code, got));
  EXPECT_EQ(code, 3);
  EXPECT_EQ(got.format, sent.format);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(got.boxOrigin[k], sent.boxOrigin[k]);
    EXPECT_EQ(got.boxSize[k], sent.boxSize[k]);
    EXPECT_EQ(got.hasSection[k], sent.hasSection[k]);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(got.section[k][j], sent.section[k][j]);
  }
  for (int i = 0; i < 12; ++i) EXPECT_EQ(got.orientation[i], sent.orientation[i]);
  EXPECT_EQ(got.holesKnown, true);
  // An assertion that stops the test, since the loop below indexes the decoded holes.
  ASSERT_EQ(got.holes.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(got.holes[i].position[k], sent.holes[i].position[k]);
      EXPECT_EQ(got.holes[i].direction[k], sent.holes[i].direction[k]);
    }
    EXPECT_EQ(got.holes[i].diameter, sent.holes[i].diameter);
    EXPECT_EQ(got.holes[i].depth, sent.holes[i].depth);
  }
  ASSERT_EQ(got.meshes.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(got.meshes[i].coordinates, sent.meshes[i].coordinates);
    EXPECT_EQ(got.meshes[i].indices, sent.meshes[i].indices);
  }
  EXPECT_EQ(got.failure, "a cause");
  EXPECT_EQ(got.preview, sent.preview);
  ASSERT_TRUE(got.views.present);
  EXPECT_EQ(std::memcmp(got.views.features, sent.views.features, sizeof sent.views.features), 0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(got.views.extents[k], sent.views.extents[k]);
    EXPECT_EQ(got.views.sections[k][0], sent.views.sections[k][0]);
    EXPECT_EQ(got.views.sections[k][1], sent.views.sections[k][1]);
  }
  // A part without a descriptor crosses without one.
  standalone_host::DerivedPart bare = FullPart();
  bare.views = part_views::PartViews();
  bytes.clear();
  standalone_host::EncodeDerivedPart(0, bare, bytes);
  // Decodes into the part that still holds the first answer, whose descriptor was present: the
  // flag must be cleared, not merely left unset.
  ASSERT_TRUE(standalone_host::DecodeDerivedPart(bytes, code, got));
  EXPECT_FALSE(got.views.present);
  EXPECT_EQ(got.preview, sent.preview);
}

// Each case spoils a sound answer in one place and must be refused. The offsets are worked out by
// hand from the order of the fields, so a change of the format means working them out again.
TEST(PartWireTest, MalformedAnswersAreRefusedWithoutAllocatingTheirCounts) {
  std::string good;
  standalone_host::EncodeDerivedPart(0, FullPart(), good);
  // Offsets: magic 4, version 4, code 4, format count at 12.
  const size_t holesAt = 12 + 4 + 4 + 3 * 8 * 2 + 12 * 8 + 3 + 12 * 8 + 1;
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each case starts again from the sound answer, so that a refusal has a single cause.
  std::vector<Case> cases;
  // holesAt comes to 264: 20 bytes up to the end of "STEP", 48 for the box, 96 for the
  // orientation, 3 section flags, 96 for the sections and 1 for holesKnown. The cuts thus fall at
  // nothing, inside the magic, right after the format, in the middle of the hole count and one
  // byte before the end.
  for (size_t cut : {size_t(0), size_t(3), size_t(20), holesAt + 2, good.size() - 1})
    cases.push_back({"cut short", good.substr(0, cut)});
  // An answer must be used up exactly; bytes left over are as wrong as bytes that lack.
  cases.push_back({"a byte after the end", good + "x"});
  std::string bytes = good;
  bytes[0] = 'X';
  cases.push_back({"another magic", bytes});
  bytes = good;
  // Byte 4 is the low byte of the little-endian version, so setting it alone is enough.
  bytes[4] = 1;
  cases.push_back({"version 1", bytes});
  bytes = good;
  bytes[4] = 2;
  cases.push_back({"version 2 (either of its two forms)", bytes});
  bytes = good;
  bytes[4] = 4;
  cases.push_back({"a later version", bytes});
  // The view descriptor's fields follow the failure ("a cause", 7 bytes) and its flag; the preview
  // (its count and bytes) comes last.
  const size_t previewAt = good.size() - 4 - FullPart().preview.size();
  // Counts back from the preview: two 4-byte numbers, the features, and nine doubles (three
  // extents and two section values for each of three axes). The byte before it is the flag that
  // tells whether a descriptor follows.
  const size_t viewsAt = previewAt - (4 + 4 + part_views::kDirections * part_views::kFeaturesPerView + 9 * 8);
  bytes = good;
  bytes[viewsAt] = 12;
  cases.push_back({"a descriptor of other directions", bytes});
  bytes = good;
  bytes[viewsAt - 1] = 2;
  cases.push_back({"a descriptor flag neither 0 nor 1", bytes});
  bytes = good;
  // The eight bytes before the preview's count are the last of the nine doubles, a section value.
  bytes.replace(previewAt - 8, 8, std::string("\x00\x00\x00\x00\x00\x00\xf0\xbf", 8));  // -1
  cases.push_back({"a negative section", bytes});
  bytes = good;
  // A count of 2147483647, where 25 bytes follow.
  bytes.replace(previewAt, 4, std::string("\xff\xff\xff\x7f", 4));
  cases.push_back({"a preview longer than the answer", bytes});
  bytes = good;
  // A count of 1 leaves 24 of the preview's 25 bytes unread, so this too ends as an answer with
  // bytes left over.
  bytes.replace(previewAt, 4, std::string("\x01\x00\x00\x00", 4));
  cases.push_back({"a preview shorter than its bytes", bytes});
  bytes = good;
  // The format's count becomes 2147483647. A decoder that reserved the memory before comparing the
  // count with the bytes at hand would ask for 2 GB.
  bytes[12] = '\xff';
  bytes[13] = '\xff';
  bytes[14] = '\xff';
  bytes[15] = '\x7f';
  cases.push_back({"a format longer than the answer", bytes});
  bytes = good;
  bytes.replace(holesAt, 4, std::string("\x00\x00\x00\x40", 4));  // a billion holes
  cases.push_back({"more holes than the answer holds", bytes});
  bytes = good;
  // The byte before the hole count is holesKnown.
  bytes[holesAt - 1] = 7;
  cases.push_back({"a flag neither 0 nor 1", bytes});
  // The first mesh's first index (after its count, at a known place from the end): out of range.
  standalone_host::DerivedPart one = FullPart();
  // Strips what follows the mesh down to its empty forms, so that the indices lie at a fixed
  // distance from the end: 4 + 1 + 4 + 12 = 21 bytes back is the first index. The mesh has three
  // vertices, so 3 is the smallest index out of range.
  one.meshes.resize(1);
  one.failure.clear();
  one.views = part_views::PartViews();
  one.preview.clear();
  std::string single;
  standalone_host::EncodeDerivedPart(0, one, single);
  bytes = single;
  // Indices are the last 12 bytes before the failure's count, the descriptor's flag and the
  // preview's count.
  bytes[single.size() - 4 - 1 - 4 - 3 * 4] = 3;
  cases.push_back({"an index past the vertices", bytes});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int code = -1;
    standalone_host::DerivedPart got;
    // A refused answer must also clear what the caller's part held before, so that nothing stale
    // or half read is taken for a result.
    got.format = "left over";
    EXPECT_FALSE(standalone_host::DecodeDerivedPart(c.bytes, code, got));
    EXPECT_EQ(got.format, "");
    EXPECT_TRUE(got.meshes.empty() && got.holes.empty());
  }
  int code = -1;
  standalone_host::DerivedPart got;
  // Shows that the index case was refused for its one changed byte and not for the way the smaller
  // answer was put together.
  EXPECT_TRUE(standalone_host::DecodeDerivedPart(single, code, got)) << "the unchanged answer reads";
}

// ---- a sound part through the reader ----

TEST_F(PartReaderTest, SoundPartIsDerivedThroughTheReader) {
  // Without the reader program no derivation can succeed; stopping here names that cause instead
  // of a failed derivation.
  ASSERT_FALSE(standalone_host::PartReaderProgram().empty());
  const std::string path = _temp / "plate.stp";
  luutest::WriteFile(path, SamplePlate());
  standalone_host::DerivedPart part;
  ASSERT_EQ(standalone_host::DeriveContained(path, part), standalone_host::kDeriveOk) << part.failure;
  EXPECT_EQ(part.format, "STEP");
  // The sample plate measures 100 by 60 by 10; the tolerance leaves room for rounding in the
  // geometry.
  EXPECT_NEAR(part.boxSize[0], 100, 1e-6);
  EXPECT_NEAR(part.boxSize[1], 60, 1e-6);
  EXPECT_NEAR(part.boxSize[2], 10, 1e-6);
  EXPECT_TRUE(part.holesKnown);
  EXPECT_FALSE(part.holes.empty());
  ASSERT_FALSE(part.meshes.empty());
  EXPECT_FALSE(part.meshes[0].indices.empty());
  EXPECT_EQ(part.failure, "");
  // The same file once more through the whole host, which must leave its metadata under the key.
  EXPECT_EQ(Run(path, "plate"), 0);
  EXPECT_TRUE(Exists(Repository() + "/plate/metadata.xml"));
}

// ---- hostile files ----

struct Hostile {
  // Also the end of the test's name, so it must be unique and made of letters, digits or
  // underscores, as GoogleTest demands.
  const char* name;
  const char* file;  // file name (its extension tells the format)
  // A function, not a string: the table is built before main, while the sample is read and changed
  // only when the case runs. A sample without the expected text then fails just the cases that
  // need it.
  std::string (*make)();
  int code = standalone_host::kDeriveUnreadable;  // a mesh read whole but without area: nothing to derive
  const char* failure = nullptr;                  // the line, where the reader names the cause itself
};

std::string ZeroPoints() {
  // Matches points with an empty name, whatever coordinates they hold, and gives them all the same
  // place. When nothing matches, the text comes back unchanged rather than empty.
  return std::regex_replace(SamplePlate(), std::regex(R"(CARTESIAN_POINT\('',\([^)]*\)\))"),
                            "CARTESIAN_POINT('',(0.,0.,0.))");
}

// The sample plate with every point's z (or every point) set to zero.
std::string FlattenedPlate() {
  // Keeps the first two coordinates and replaces the third: (100.,60.,10.) becomes (100.,60.,0.).
  // A point of two coordinates has no second comma and stays as it is.
  return std::regex_replace(SamplePlate(), std::regex(R"(CARTESIAN_POINT\('',\(([^,)]*),([^,)]*),[^,)]*\)\))"),
                            "CARTESIAN_POINT('',($1,$2,0.))");
}

// One row, one defect. A row without a code expects kDeriveUnreadable; a row without a failure
// text only asks for some single line. The three rows with a coordinate out of bounds put it in x,
// y and z in turn, one of them negative, so that a check of one axis or one sign is not enough.
const Hostile kHostile[] = {
    {"DanglingReference", "dangling.stp",
     [] { return PlateWith("#22 = VERTEX_POINT('',#23);", "#22 = VERTEX_POINT('',#9999);"); }},
    {"DanglingFaceBound", "bound.stp",
     [] { return PlateWith("#18 = FACE_BOUND('',#19,.F.);", "#18 = FACE_BOUND('',#9999,.F.);"); }},
    {"VertexPointingAtANonPoint", "vertex.stp",
     [] { return PlateWith("#22 = VERTEX_POINT('',#23);", "#22 = VERTEX_POINT('',#13);"); }},
    {"FaceBoundPointingAtItself", "self.stp",
     [] { return PlateWith("#18 = FACE_BOUND('',#19,.F.);", "#18 = FACE_BOUND('',#18,.F.);"); }},
    // Points no physical part has are refused on sight: the part kernel's healing would spin on them
    // for minutes.
    {"NanCoordinate", "nan.stp",
     [] { return PlateWith("#23 = CARTESIAN_POINT('',(0.,0.,0.));", "#23 = CARTESIAN_POINT('',(NAN,0.,0.));"); },
     standalone_host::kDeriveUnreadable, "the STEP file's point #23 has a coordinate that is not a number"},
    {"TwentyDigitEntityNumber", "digits.stp",
     [] { return PlateWith("#22 = VERTEX_POINT('',#23);", "#22 = VERTEX_POINT('',#23456789012345678901);"); }},
    {"HundredThousandDeepNesting", "deep.stp",
     [] {
       // One level for each parenthesis: a parser that calls itself at each level may run out of
       // stack.
       return PlateWith(
           "#23 = CARTESIAN_POINT('',(0.,0.,0.));",
           "#23 = CARTESIAN_POINT(''," + std::string(100000, '(') + "0." + std::string(100000, ')') + ");");
     }},
    {"PlacementAtOneE300", "far.stp",
     [] { return PlateWith("#12 = CARTESIAN_POINT('',(0.,0.,0.));", "#12 = CARTESIAN_POINT('',(1.E300,0.,0.));"); },
     standalone_host::kDeriveUnreadable,
     "the STEP file's point #12 has the coordinate 1e+300, beyond any physical part (at most 1e9 of the file's "
     "length unit)"},
    {"FacePlacedFarAway", "face.stp",
     [] { return PlateWith("#34 = CARTESIAN_POINT('',(0.,0.,0.));", "#34 = CARTESIAN_POINT('',(0.,-1.E200,0.));"); },
     standalone_host::kDeriveUnreadable,
     "the STEP file's point #34 has the coordinate -1e+200, beyond any physical part (at most 1e9 of the file's "
     "length unit)"},
    {"PointJustBeyondTheBound", "beyond.stp",
     [] {
       // One unit past the bound of 1e9, which PartAtTheFarthestBoundIsDerived shows to be
       // allowed.
       return PlateWith("#23 = CARTESIAN_POINT('',(0.,0.,0.));", "#23 = CARTESIAN_POINT('',(0.,0.,1000000001.));");
     },
     standalone_host::kDeriveUnreadable,
     "the STEP file's point #23 has the coordinate 1000000001, beyond any physical part (at most 1e9 of the "
     "file's length unit)"},
    {"AllPointsAtTheOrigin", "origin.stp", ZeroPoints},
    {"SolidFlattenedIntoAPlane", "flat.stp", FlattenedPlate},
    {"BinaryStlDeclaringMillionsOfTriangles", "huge.stl",
     [] {
       // The count promises 735,000,000 triangles, or 36.75 GB at 50 bytes each, while the file
       // ends at 250 KB. Memory must not be set aside on the word of the count.
       std::string bytes(80, '\0');
       Put32(bytes, 735000000u);
       return bytes + std::string(250 * 1024 - 84, '\0');
     }},
    {"StlWithEveryPointAtTheOrigin", "points.stl",
     [] {
       // Here the count and the length agree, so the file reads whole; what it lacks is area,
       // hence the other code.
       return BinaryStl({{0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}});
     },
     standalone_host::kDeriveNoGeometry},
};

// GoogleTest finds this by the argument's type and prints the name; otherwise it would print the
// struct's raw bytes. It must stay in the namespace of Hostile.
void PrintTo(const Hostile& hostile, std::ostream* out) { *out << hostile.name; }

class HostileFileTest : public PartReaderTest, public ::testing::WithParamInterface<Hostile> {};

// Derives the file twice: directly, for the code and the failure line, and then through the whole
// host, which must return the same code and leave neither a directory nor an archive.
TEST_P(HostileFileTest, EndsInItsCodeWithOneLineAndWritesNothing) {
  // Small limits: a file that hangs the part kernel ends within seconds.
  luutest::SetEnv("LUU_PART_READER_CPU_SECONDS", "5");
  // Twice the CPU limit, so that a reader that spins normally meets the CPU limit and one that
  // merely waits meets the clock.
  luutest::SetEnv("LUU_PART_READER_TIMEOUT_SECONDS", "10");
  luutest::SetEnv("LUU_PART_READER_MEMORY_MB", "2048");
  const Hostile& hostile = GetParam();
  const std::string content = hostile.make();
  // Catches the empty string of PlateWith. The regex rows do not return empty when they match
  // nothing; SolidWithoutVolumeIsRefusedWithItsCause checks those.
  ASSERT_FALSE(content.empty()) << "the sample plate no longer holds the text the case changes";
  const std::string path = _temp / hostile.file;
  luutest::WriteFile(path, content);

  standalone_host::DerivedPart part;
  EXPECT_EQ(standalone_host::DeriveContained(path, part), hostile.code);
  EXPECT_FALSE(part.failure.empty());
  // The failure is to be a single line, whatever the part kernel printed.
  EXPECT_EQ(part.failure.find('\n'), std::string::npos) << part.failure;
  if (hostile.failure) {
    EXPECT_EQ(part.failure, hostile.failure);
  }
  EXPECT_TRUE(part.meshes.empty());

  EXPECT_EQ(Run(path, "hostile"), hostile.code);
  EXPECT_FALSE(Exists(Repository() + "/hostile")) << "a refused part left its directory";
  EXPECT_FALSE(Exists(Repository() + ".zip")) << "a refused part left an archive";
}

// The generator takes the row's name, so a failure reads "NanCoordinate" rather than an index that
// shifts when a row is added.
INSTANTIATE_TEST_SUITE_P(Files, HostileFileTest, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

// The bound itself is no refusal: a plate placed 1e9 of its unit out is derived where it lies.
TEST_F(PartReaderTest, PartAtTheFarthestBoundIsDerived) {
  const std::string path = _temp / "bound.stp";
  luutest::WriteFile(path,
                     PlateWith("#12 = CARTESIAN_POINT('',(0.,0.,0.));", "#12 = CARTESIAN_POINT('',(-1.E9,0.,0.));"));
  standalone_host::DerivedPart part;
  ASSERT_EQ(standalone_host::DeriveContained(path, part), standalone_host::kDeriveOk) << part.failure;
  // Exact, because -1e9 is a whole number that a double holds: the part must not be moved nearer
  // to the origin on the way.
  EXPECT_EQ(part.boxOrigin[0], -1e9);
  // The move leaves y alone. Along x, doubles near 1e9 lie about 1.2e-7 apart, so a size taken
  // there carries rounding.
  EXPECT_NEAR(part.boxSize[1], 60, 1e-6);
  EXPECT_FALSE(part.meshes.empty());
}

// Two rows of the hostile table again, now for the text of the cause, and with the default limits
// in place of the small ones.
TEST_F(PartReaderTest, SolidWithoutVolumeIsRefusedWithItsCause) {
  struct Case {
    const char* file;
    std::string content;
  };
  const Case cases[] = {{"origin.stp", ZeroPoints()}, {"flat.stp", FlattenedPlate()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The regex replacements return the sample unchanged when they match nothing; this stops the
    // test before it judges a sound plate.
    ASSERT_NE(c.content, SamplePlate());
    const std::string path = _temp / c.file;
    luutest::WriteFile(path, c.content);
    standalone_host::DerivedPart part;
    EXPECT_EQ(standalone_host::DeriveContained(path, part), standalone_host::kDeriveUnreadable);
    EXPECT_EQ(part.failure, "the part's solids enclose no volume");
  }
}

// A single triangle in the plane z = 0 has an area of 0.5 but no height. Unlike the STL with all
// points at the origin it is a result, with a box size of 0 along z.
TEST_F(PartReaderTest, FlatMeshIsNoDegenerateBox) {
  const std::string path = _temp / "flat.stl";
  luutest::WriteFile(path, BinaryStl({{0, 0, 0, 1, 0, 0, 0, 1, 0}}));
  standalone_host::DerivedPart part;
  EXPECT_EQ(standalone_host::DeriveContained(path, part), standalone_host::kDeriveOk) << part.failure;
  EXPECT_EQ(part.boxSize[2], 0);
}

// ---- the limits ----

TEST_F(PartReaderTest, WallClockTimeoutEndsAReaderThatWaits) {
  luutest::SetEnv("LUU_PART_READER_TIMEOUT_SECONDS", "1");
  // Far above the timeout, so that only the clock can end the reader and the failure names the
  // right limit.
  luutest::SetEnv("LUU_PART_READER_CPU_SECONDS", "300");
  // The part kernel reads the file for seconds: the clock ends it first.
  const std::string path = _temp / "waits.stp";
  luutest::WriteFile(path, luutest::SlowStep(SamplePlate()));
  standalone_host::DerivedPart part;
  EXPECT_EQ(standalone_host::DeriveContained(path, part), standalone_host::kDeriveUnreadable);
  EXPECT_EQ(part.failure, "the part reader took longer than 1 s");
  EXPECT_EQ(Run(path, "waits"), standalone_host::kDeriveUnreadable);
  EXPECT_FALSE(Exists(Repository() + "/waits"));
}

TEST_F(PartReaderTest, CpuTimeLimitEndsAReaderThatSpins) {
  LUU_SKIP_UNDER_WINE("wine does not enforce a job's CPU-time limit");
  luutest::SetEnv("LUU_PART_READER_CPU_SECONDS", "1");
  // The reverse of the test above: the clock is set far off, so the CPU limit is the one that
  // acts.
  luutest::SetEnv("LUU_PART_READER_TIMEOUT_SECONDS", "300");
  const std::string path = _temp / "slow.stp";
  luutest::WriteFile(path, luutest::SlowStep(SamplePlate()));
  standalone_host::DerivedPart part;
  EXPECT_EQ(standalone_host::DeriveContained(path, part), standalone_host::kDeriveUnreadable);
  EXPECT_EQ(part.failure, "the part reader used more than 1 s of CPU time");
}

TEST_F(PartReaderTest, MemoryLimitEndsAReaderThatNeedsMore) {
  LUU_SKIP_UNDER_WINE("wine does not enforce a job's memory limit");
  luutest::SetEnv("LUU_PART_READER_MEMORY_MB", "1");
  // A sound mesh of 100,000 triangles: its arrays alone are megabytes.
  std::vector<std::vector<float>> triangles;
  for (int i = 0; i < 100000; ++i) {
    // Lays the triangles on a grid 1000 wide and 100 deep: number 1234 stands at x = 234, y = 1.
    // The third corner is raised to z = 1, so the mesh is not flat.
    const float x = static_cast<float>(i % 1000), y = static_cast<float>(i / 1000);
    triangles.push_back({x, y, 0, x + 1, y, 0, x, y + 1, 1});
  }
  const std::string path = _temp / "large.stl";
  luutest::WriteFile(path, BinaryStl(triangles));
  standalone_host::DerivedPart part;
  EXPECT_EQ(standalone_host::DeriveContained(path, part), standalone_host::kDeriveUnreadable);
  EXPECT_EQ(part.failure, "the part reader needed more than 1 MB of memory");
}

// A binary STL of five million triangles, written as it is made (the test's own memory stays
// small): under these limits the reader runs out of memory, in whatever way the part kernel then
// fails, an abort among them.
class FiveMillionTriangles : public PartReaderTest, public ::testing::WithParamInterface<int> {};

// Each limit must end in the same code and the same line, however the reader came to fail for lack
// of memory.
TEST_P(FiveMillionTriangles, NeedMoreThanTheMemoryLimit) {
  LUU_SKIP_UNDER_WINE("wine does not enforce a job's memory limit");
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "under AddressSanitizer the memory limit bounds each allocation, not the reader's total";
#endif
  const std::string limit = std::to_string(GetParam());
  luutest::SetEnv("LUU_PART_READER_MEMORY_MB", limit.c_str());
  const std::string path = _temp / "five-million.stl";
  std::FILE* out = luutest::OpenFile(path, "wb");
  ASSERT_NE(out, nullptr);
  // At 50 bytes each the file comes to 250,000,084 bytes.
  const uint32_t count = 5000000;
  std::string bytes(80, '\0');
  Put32(bytes, count);
  for (uint32_t i = 0; i < count; ++i) {
    const float x = static_cast<float>(i % 2000), y = static_cast<float>(i / 2000);
    // Twelve floats: three zeros for the normal, then the corners, on a grid of 2000 by 2500.
    for (float c : {0.f, 0.f, 0.f, x, y, 0.f, x + 1, y, 0.f, x, y + 1, 1.f}) PutFloat(bytes, c);
    bytes.append(2, '\0');
    // Writes out whenever a megabyte has gathered. The second condition sends the remainder after
    // the last triangle, without which the file would be shorter than its count says.
    if (bytes.size() >= (1u << 20) || i + 1 == count) {
      ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
      bytes.clear();
    }
  }
  // Buffered bytes may fail to reach the disk only now, and a file cut short would test something
  // else.
  ASSERT_EQ(std::fclose(out), 0);
  standalone_host::DerivedPart part;
  EXPECT_EQ(standalone_host::DeriveContained(path, part), standalone_host::kDeriveUnreadable);
  EXPECT_EQ(part.failure, "the part reader needed more than " + limit + " MB of memory");
}

// 200 MB is less than the file itself (about 238 MB), 280 and 300 are more, so the memory can run
// out at different stages.
INSTANTIATE_TEST_SUITE_P(Limits, FiveMillionTriangles, ::testing::Values(200, 280, 300),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "MB"; });

// Another thread of the program starts processes that inherit every inheritable handle of the
// moment (they live for a minute): one of them may take a copy of the answer's pipe. The answer
// is complete once the reader has ended and the pipe is empty, whoever else holds the pipe.
TEST_F(PartReaderTest, ADerivationEndsWhileAnotherThreadStartsProcessesThatInheritHandles) {
  // Shorter than the minute the started processes live: a host that waited for the pipe's last
  // holder to close it would run past this limit and fail the test.
  luutest::SetEnv("LUU_PART_READER_TIMEOUT_SECONDS", "20");
  const std::string path = _temp / "plate.stp";
  luutest::WriteFile(path, SamplePlate());
  std::atomic<bool> stop{false};
  // Touched by the spawner alone until it is joined, so it needs no lock; only the stop flag is
  // shared while both threads run.
  std::vector<long long> started;
  std::thread spawner([&] {
    const std::string sleeper = luutest::Probe("PartReaderStandIn_probe");
    while (!stop && started.size() < 30) {
#ifdef _WIN32
      // Widens byte by byte, which is right only for a path in ASCII.
      std::wstring line = L"\"" + std::wstring(sleeper.begin(), sleeper.end()) + L"\" --sleep";
      STARTUPINFOW startup = {};
      startup.cb = sizeof startup;
      PROCESS_INFORMATION process = {};
      // TRUE lets the new process inherit the inheritable handles, which is the point of the test.
      // The command line is passed as a writable buffer because CreateProcessW may change it.
      if (::CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                           &process)) {
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        started.push_back(process.dwProcessId);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
#else
      (void)sleeper;
      // No exec follows, so the child keeps a copy of each open descriptor, those marked
      // close-on-exec too.
      const pid_t pid = fork();
      if (pid == 0) {
        // After a fork in a program with several threads the child may only use async-signal-safe
        // calls, such as nanosleep and _exit. _exit also leaves the parent's buffered output and
        // exit handlers alone.
        struct timespec minute = {60, 0};
        nanosleep(&minute, nullptr);
        _exit(0);
      }
      if (pid > 0) started.push_back(pid);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
#endif
    }
  });
  // Several derivations, so that some of them overlap with the starting of processes.
  for (int i = 0; i < 6; ++i) {
    standalone_host::DerivedPart part;
    EXPECT_EQ(standalone_host::DeriveContained(path, part), standalone_host::kDeriveOk) << part.failure;
  }
  stop = true;
  // The list may be read only after the join. If no process was started, the derivations proved
  // nothing, hence the check that follows.
  spawner.join();
  EXPECT_FALSE(started.empty());
  for (long long pid : started) {
#ifdef _WIN32
    HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (process) {
      ::TerminateProcess(process, 1);
      ::CloseHandle(process);
    }
#else
    // A child not yet waited for keeps its process id, so the signal cannot reach a stranger. The
    // wait then removes the ended child.
    kill(static_cast<pid_t>(pid), SIGKILL);
    waitpid(static_cast<pid_t>(pid), nullptr, 0);
#endif
  }
}

TEST_F(PartReaderTest, CrashOfTheReaderIsNamed) {
  const std::string path = _temp / "self.stp";
  // The same change as the row FaceBoundPointingAtItself, here for the text of the failure: the
  // crash stays in the reader, and the host reports it.
  luutest::WriteFile(path, PlateWith("#18 = FACE_BOUND('',#19,.F.);", "#18 = FACE_BOUND('',#18,.F.);"));
  standalone_host::DerivedPart part;
  EXPECT_EQ(standalone_host::DeriveContained(path, part), standalone_host::kDeriveUnreadable);
#ifdef _WIN32
  // An exception the reader does not handle ends it with the exception's code as its exit code.
  const std::regex crashed(R"(the part reader crashed \(exception 0xC[0-9A-F]{7}\))");
#else
  // Under AddressSanitizer the reader reports the fault itself and exits.
  const std::regex crashed(R"(the part reader (crashed \(signal \d+\)|failed \(exit status \d+\)))");
#endif
  // regex_match must cover the whole line, so extra text before or after the cause fails too.
  EXPECT_TRUE(std::regex_match(part.failure, crashed)) << part.failure;
}

TEST_F(PartReaderTest, PartPathReachesTheReaderAsItIs) {
  // Spaces, letters outside ASCII, and what a shell would read.
  const std::string directory = _temp / "d\xC3\xA9j\xC3\xA0 vu & co";
  // A hex escape takes in all hex digits that follow it. Here a 't' ends it; a letter from a to f
  // in that place would be swallowed.
  const std::string name = "pl\xC3\xA9te %PATH% $HOME ^ 'x'.stp";
  std::error_code error;
  // u8path says that the bytes are UTF-8; a plain string would be read in the system's code page
  // on Windows.
  std::filesystem::create_directory(std::filesystem::u8path(directory), error);
  ASSERT_FALSE(error) << error.message();
  // One path with the odd characters in both directory and file name, and one whose file name
  // begins with a dash outside ASCII.
  for (const std::string& path : {directory + "/" + name, _temp / ("\xE2\x80\x94 " + name)}) {
    SCOPED_TRACE(path);
    luutest::WriteFile(path, SamplePlate());
    standalone_host::DerivedPart part;
    ASSERT_EQ(standalone_host::DeriveContained(path, part), standalone_host::kDeriveOk) << part.failure;
    EXPECT_NEAR(part.boxSize[0], 100, 1e-6);
    EXPECT_FALSE(part.meshes.empty());
  }
}

TEST_F(PartReaderTest, SettingsHaveDocumentedDefaultsAndIgnoreNonsense) {
  // The CPU limit takes whole seconds only, so a fraction is nonsense here, though the timeout
  // accepts one (see SettingsAreTaken).
  luutest::SetEnv("LUU_PART_READER_CPU_SECONDS", "1.5");
  // A minus sign deserves its own case: strtoul accepts it and wraps the value to a huge number.
  luutest::SetEnv("LUU_PART_READER_MEMORY_MB", "-3");
  luutest::SetEnv("LUU_PART_READER_TIMEOUT_SECONDS", "soon");
  const standalone_host::PartReaderLimits limits = standalone_host::PartReaderSettings();
  // Each variable falls back by itself to its own default; these three numbers are the documented
  // ones and change together with them.
  EXPECT_EQ(limits.cpuSeconds, 240u);
  EXPECT_EQ(limits.memoryMb, 4096u);
  EXPECT_EQ(limits.timeoutSeconds, 120);
}

TEST_F(PartReaderTest, SettingsAreTaken) {
  luutest::SetEnv("LUU_PART_READER_CPU_SECONDS", "7");
  luutest::SetEnv("LUU_PART_READER_MEMORY_MB", "512");
  luutest::SetEnv("LUU_PART_READER_TIMEOUT_SECONDS", "2.5");
  const standalone_host::PartReaderLimits limits = standalone_host::PartReaderSettings();
  EXPECT_EQ(limits.cpuSeconds, 7u);
  EXPECT_EQ(limits.memoryMb, 512u);
  // 2.5 has an exact binary form, so the plain comparison holds.
  EXPECT_EQ(limits.timeoutSeconds, 2.5);
}

}  // namespace
