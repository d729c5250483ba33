// The light specs of a part: bounding box, optimized orientation, and what
// getSpecs hands to the light-specs record, with and without a metadata file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LUHoleConfig.h"
#include "LUIndexing.h"
#include "LUIndexingInspector.h"
#include "LULightSpecs.h"
#include "MetadataStaging.h"
#include "VOKMathBox.h"
#include "VOKMathPoint.h"
#include "VOKMathTransformation.h"

using luutest::MetadataStage;
using luutest::Strings;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Expected once for each of the two box properties that has no value, so a case with neither name
// expects it twice. The captured text is compared whole, which makes the spelling and the closing
// newline part of the check.
const char kNoBox[] = "ERROR: impossible to retreive BB dimension\n";
// Expected when the orientation name is absent or has no value at its position. A value with the
// wrong number of pieces, such as eleven or thirteen, leaves the transformation alone without this
// text.
const char kNoOrientation[] = "ERROR: impossible to retreive optimized orientation\n";

// Two parallel lists in which a name and its value share the same position.
struct Properties {
  VOKListValVOKUnicodeString names, values;
  // Leaves out the last missingValues values while keeping every name. With two entries and
  // missingValues 1, keep is 1, so the second name has no value at its position.
  Properties(std::initializer_list<std::pair<const char*, const char*>> entries, int missingValues = 0) {
    for (const auto& e : entries) names.Append(e.first);
    int count = 0, keep = static_cast<int>(entries.size()) - missingValues;
    for (const auto& e : entries)
      if (count++ < keep) values.Append(e.second);
  }
};

// Turns a point into a vector so that one exact comparison covers all three coordinates and a
// failure prints them together.
std::vector<double> Coords(const VOKMathPoint& p) { return {p.GetX(), p.GetY(), p.GetZ()}; }
// The pointer must lead to at least three doubles, as no length is passed.
std::vector<double> Coords(const double* p) { return {p[0], p[1], p[2]}; }
// Copies the twelve numbers out of the local array before it goes out of scope. Their order is the
// one used in the property text, as the "twelve" case shows.
std::vector<double> Coefficients(const VOKMathTransformation& t) {
  double c[12];
  t.GetCoefficients(c);
  return std::vector<double>(c, c + 12);
}

// ---- bounding box ----

struct BoxCase {
  // Also serves as the test name suffix, so it must be unique in its table and hold only letters,
  // digits and underscores.
  const char* label;
  Properties properties;
  std::vector<double> origin, size;  // after the call; both start at (7, 7, 7)
  // The whole standard output of the second call; an empty string means that nothing may be
  // printed.
  std::string printed;
};

// GoogleTest finds this overload through the namespace of the type and shows the label instead of
// the raw bytes of the case.
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.label; }

class BoundingBox : public luutest::HostTest, public ::testing::WithParamInterface<BoxCase> {};

// Reads twice with the same object and the same output points. The first reading fills them with
// sevens, so a 7 left after the second shows that the property was not applied, while a 0 shows
// that it was applied with an unreadable piece.
TEST_P(BoundingBox, ReadsOriginAndDimensions) {
  BoxCase c = GetParam();
  LUIndexing indexing;
  // Values kept by an earlier reading, which an absent name leaves in place.
  Properties earlier({{"_BoundingBoxOrigin", "(7;7;7)"}, {"_BoundingBox", "(7;7;7)"}});
  VOKMathPoint origin, size;
  // Stops the test at once if the first reading fails, because the sevens expected later would
  // then mean nothing.
  ASSERT_EQ(indexing.getBoundingBox(earlier.names, earlier.values, origin, size), 0);

  // Started after the first reading, so the expected text covers the second call alone.
  luutest::StdoutCapture capture;
  int result = indexing.getBoundingBox(c.properties.names, c.properties.values, origin, size);
  EXPECT_EQ(capture.Take(), c.printed);
  // Missing properties are reported by text only; the code stays 0 for each case of the table.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Coords(origin), c.origin);
  EXPECT_EQ(Coords(size), c.size);
  // The object keeps its own origin and size, which must agree with the two output points, even
  // when a property was absent.
  EXPECT_EQ(Coords(LUIndexingInspector::BBOrigin(indexing)), c.origin);
  EXPECT_EQ(Coords(LUIndexingInspector::BBSize(indexing)), c.size);
}

// Must stay equal to the values given to the first reading in the test above.
const std::vector<double> kSeven = {7, 7, 7};

// The order of the names does not matter, and the first of two equal names wins. Each piece is
// read separately, so "(1;x;3)" gives 1, 0, 3 without a message, while a name without a value is
// treated like an absent one.
INSTANTIATE_TEST_SUITE_P(
    Table, BoundingBox,
    ::testing::Values(
        BoxCase{"both",
                Properties({{"_BoundingBoxOrigin", "(1;2;3)"}, {"_BoundingBox", "(10;20;30)"}}),
                {1, 2, 3},
                {10, 20, 30},
                ""},
        BoxCase{"spaces",
                Properties({{"_BoundingBox", " ( 10 ; 20 ; 30 ) "}, {"_BoundingBoxOrigin", "( 1 ;2; 3 )"}}),
                {1, 2, 3},
                {10, 20, 30},
                ""},
        BoxCase{"only_dimensions", Properties({{"_BoundingBox", "(10;20;30)"}}), kSeven, {10, 20, 30}, kNoBox},
        BoxCase{"only_origin", Properties({{"_BoundingBoxOrigin", "(1;2;3)"}}), {1, 2, 3}, kSeven, kNoBox},
        BoxCase{"neither", Properties({{"_OptimizedOrientation", "(1;2;3)"}}), kSeven, kSeven,
                std::string(kNoBox) + kNoBox},
        BoxCase{"first_of_two",
                Properties({{"_BoundingBoxOrigin", "(1;2;3)"},
                            {"_BoundingBox", "(10;20;30)"},
                            {"_BoundingBoxOrigin", "(4;5;6)"},
                            {"_BoundingBox", "(40;50;60)"}}),
                {1, 2, 3},
                {10, 20, 30},
                ""},
        BoxCase{"name_without_value",
                Properties({{"_BoundingBoxOrigin", "(1;2;3)"}, {"_BoundingBox", "(10;20;30)"}}, 1),
                {1, 2, 3},
                kSeven,
                kNoBox},
        BoxCase{"unreadable",
                Properties({{"_BoundingBoxOrigin", "(a;b;c)"}, {"_BoundingBox", "(1;x;3)"}}),
                {0, 0, 0},
                {1, 0, 3},
                ""}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.label); });

// ---- optimized orientation ----

struct OrientationCase {
  // Becomes the test name suffix, under the same rules as the label of a box case.
  const char* label;
  Properties properties;
  std::vector<double> coefficients;  // empty: the transformation is unchanged
  std::string printed;
};

void PrintTo(const OrientationCase& c, std::ostream* os) { *os << c.label; }

class Orientation : public luutest::HostTest, public ::testing::WithParamInterface<OrientationCase> {};

// Starts from a transformation that is neither the identity nor the result of a case, so that both
// a reset and an unwanted change would show.
TEST_P(Orientation, SetsTheTransformationFromTwelveNumbers) {
  OrientationCase c = GetParam();
  LUIndexing indexing;
  VOKMathTransformation transformation;
  const double before[12] = {2, 0, 0, 0, 2, 0, 0, 0, 2, 1, 1, 1};
  // The unchanged cases rely on these starting numbers, so the test stops if they cannot be set.
  ASSERT_EQ(transformation.SetCoefficients(before, 12), S_OK);
  luutest::StdoutCapture capture;
  int result = indexing.getOptimizedTransformation(c.properties.names, c.properties.values, transformation);
  EXPECT_EQ(capture.Take(), c.printed);
  // An ignored or absent orientation gives 0 as well; only the text and the coefficients tell the
  // cases apart.
  EXPECT_EQ(result, 0);
  // No case expects an empty transformation, which leaves the empty vector free to mark "still
  // equal to before".
  if (c.coefficients.empty())
    EXPECT_THAT(Coefficients(transformation), ElementsAreArray(before));
  else
    EXPECT_EQ(Coefficients(transformation), c.coefficients);
}

// Exactly twelve pieces are needed for a change. An unreadable piece still counts as one and
// becomes 0, so "x" in tenth place gives 0 there, and "1.5e1" is read as 15.
INSTANTIATE_TEST_SUITE_P(
    Table, Orientation,
    ::testing::Values(
        OrientationCase{"twelve",
                        Properties({{"_OptimizedOrientation", "(0;-1;0;1;0;0;0;0;1;5;6;7)"}}),
                        {0, -1, 0, 1, 0, 0, 0, 0, 1, 5, 6, 7},
                        ""},
        OrientationCase{"spaces_before_numbers",
                        Properties({{"_OptimizedOrientation", "( 1; 0; 0; 0; 1; 0; 0; 0; 1; 1.5e1; -2; 3)"}}),
                        {1, 0, 0, 0, 1, 0, 0, 0, 1, 15, -2, 3},
                        ""},
        OrientationCase{"unreadable_piece_is_zero",
                        Properties({{"_OptimizedOrientation", "(1;0;0;0;1;0;0;0;1;x;2;3)"}}),
                        {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 3},
                        ""},
        OrientationCase{"first_of_two",
                        Properties({{"_OptimizedOrientation", "(1;0;0;0;1;0;0;0;1;4;5;6)"},
                                    {"_OptimizedOrientation", "(1;0;0;0;1;0;0;0;1;7;8;9)"}}),
                        {1, 0, 0, 0, 1, 0, 0, 0, 1, 4, 5, 6},
                        ""},
        OrientationCase{"eleven", Properties({{"_OptimizedOrientation", "(1;0;0;0;1;0;0;0;1;4;5)"}}), {}, ""},
        OrientationCase{"thirteen", Properties({{"_OptimizedOrientation", "(1;0;0;0;1;0;0;0;1;4;5;6;7)"}}), {}, ""},
        OrientationCase{"empty_value", Properties({{"_OptimizedOrientation", ""}}), {}, ""},
        OrientationCase{"brackets_only", Properties({{"_OptimizedOrientation", "()"}}), {}, ""},
        OrientationCase{"absent", Properties({{"_BoundingBox", "(1;2;3)"}}), {}, kNoOrientation},
        OrientationCase{"name_without_value",
                        Properties({{"_OptimizedOrientation", "(1;0;0;0;1;0;0;0;1;4;5;6)"}}, 1),
                        {},
                        kNoOrientation}),
    [](const ::testing::TestParamInfo<OrientationCase>& info) { return std::string(info.param.label); });

// ---- getSpecs ----

class Specs : public luutest::HostTest {
 protected:
  // The base set-up runs first because the stage is built from the inherited _temp.
  void SetUp() override {
    HostTest::SetUp();
    _stage.reset(new MetadataStage(_temp / "repository"));
  }
  // Undoes SetUp in reverse, so the stage is gone before the base cleans up.
  void TearDown() override {
    _stage.reset();
    HostTest::TearDown();
  }
  // Held by pointer because its path is known only in SetUp; each test gets a new stage.
  std::unique_ptr<MetadataStage> _stage;
};

TEST_F(Specs, FillTheRecordFromTheMetadataFile) {
  _stage->WriteFixture("full.xml");
  LULightSpecs specs;
  std::string printed;
  int result;
  {
    // The inner scope destroys the indexing object before the record is checked, so the record
    // must hold its values without depending on that object.
    LUIndexing indexing;
    _stage->Attach(indexing);
    luutest::StdoutCapture capture;
    result = indexing.getSpecs(specs);
    printed = capture.Take();
    // Checked inside the scope, while the object that owns these fields still exists.
    EXPECT_EQ(Coords(LUIndexingInspector::BBOrigin(indexing)), std::vector<double>({1, 2, 3}));
    EXPECT_EQ(Coords(LUIndexingInspector::BBSize(indexing)), std::vector<double>({10, 20, 30}));
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(printed, "");
  // Each part is handed over once, in this order.
  EXPECT_THAT(Strings(specs.getUpdates()), ElementsAre("holes", "box", "section", "matrix"));

  EXPECT_THAT(luutest::Holes(specs.getHoleConfig().getHoleList()),
              ElementsAre(std::vector<double>({1, 2, 0, 0, 0, -1, 4.5, 30}),
                          std::vector<double>({5, 6, 30, 0, 0, 1, 3, 12.5})));
  EXPECT_EQ(Coords(specs.getBB().GetLow()), std::vector<double>({1, 2, 3}));
  // The high corner is origin plus size: 1+10, 2+20 and 3+30 give 11, 22, 33. The section below
  // receives origin and size as they are.
  EXPECT_EQ(Coords(specs.getBB().GetHigh()), std::vector<double>({11, 22, 33}));
  EXPECT_EQ(Coords(specs.getSectionOrigin()), std::vector<double>({1, 2, 3}));
  EXPECT_EQ(Coords(specs.getSectionSize()), std::vector<double>({10, 20, 30}));
  EXPECT_THAT(Strings(specs.getSectionNames()),
              ElementsAre("_BoundingBoxOrigin", "_BoundingBox", "_SectionBoundingBoxOx", "_SectionBoundingBoxOy",
                          "_SectionBoundingBoxOz", "_OptimizedOrientation"));
  // Index 2 counts from zero through all the names above, so this is the raw text of
  // _SectionBoundingBoxOx.
  EXPECT_EQ(Strings(specs.getSectionValues())[2], "(2;3;22;33)");
  double section[4];
  // Asserted, because the array has no initial values and must not be read after a failure. Here 2
  // does not count through the names: the result 1, 2, 11, 22 matches the first two coordinates of
  // both box corners.
  ASSERT_TRUE(specs.getSectionBox(2, section));
  EXPECT_THAT(section, ElementsAre(1, 2, 11, 22));
  EXPECT_EQ(Coefficients(specs.getRepositionMatrix()), std::vector<double>({0, -1, 0, 1, 0, 0, 0, 0, 1, 5, 6, 7}));
}

// No file is written to the stage. The failure code is 1, yet the record still gets all four
// updates, with empty or default contents.
TEST_F(Specs, MissingFileStillUpdatesTheRecordFourTimesInOrder) {
  LULightSpecs specs;
  std::string printed;
  int result;
  {
    LUIndexing indexing;
    _stage->Attach(indexing);
    luutest::StdoutCapture capture;
    result = indexing.getSpecs(specs);
    printed = capture.Take();
  }
  EXPECT_EQ(result, 1);
  // The order matters: first the broken link with its full path, then one line for each box
  // property, then the orientation.
  EXPECT_EQ(printed, "ERROR (broken link): the metadata file no longer exists, it should be located at " +
                         _stage->MetadataPath() + "\n" + kNoBox + kNoBox + kNoOrientation);
  EXPECT_THAT(Strings(specs.getUpdates()), ElementsAre("holes", "box", "section", "matrix"));
  EXPECT_EQ(specs.getHoleConfig().getHoleList().Size(), 0);
  EXPECT_EQ(Coords(specs.getBB().GetLow()), std::vector<double>({0, 0, 0}));
  EXPECT_EQ(Coords(specs.getBB().GetHigh()), std::vector<double>({0, 0, 0}));
  EXPECT_THAT(Strings(specs.getSectionNames()), IsEmpty());
  EXPECT_THAT(Strings(specs.getSectionValues()), IsEmpty());
  EXPECT_EQ(Coords(specs.getSectionOrigin()), std::vector<double>({0, 0, 0}));
  EXPECT_EQ(Coords(specs.getSectionSize()), std::vector<double>({0, 0, 0}));
  EXPECT_TRUE(specs.getRepositionMatrix() == VOKMathTransformation());
}

// The absent origin stays at zero, so the high corner equals the dimensions. One box line is
// expected for the origin, one line for the orientation, and the code is still 0.
TEST_F(Specs, OnlyDimensionsGiveABoxFromTheOrigin) {
  _stage->Write("<m><nprop><p k=\"_BoundingBox\" v=\"(10;20;30)\"/></nprop></m>");
  LULightSpecs specs;
  std::string printed;
  {
    LUIndexing indexing;
    _stage->Attach(indexing);
    luutest::StdoutCapture capture;
    EXPECT_EQ(indexing.getSpecs(specs), 0);
    printed = capture.Take();
  }
  EXPECT_EQ(printed, std::string(kNoBox) + kNoOrientation);
  EXPECT_EQ(Coords(specs.getBB().GetLow()), std::vector<double>({0, 0, 0}));
  EXPECT_EQ(Coords(specs.getBB().GetHigh()), std::vector<double>({10, 20, 30}));
  EXPECT_TRUE(specs.getRepositionMatrix() == VOKMathTransformation());
}

// A file that exists but cannot be parsed gives 0 and no broken-link line, unlike a missing one.
// The properties are then simply absent, which explains the three messages.
TEST_F(Specs, UnparsableFileGivesZeroWithEmptySpecs) {
  _stage->WriteFixture("not_well_formed.xml");
  LULightSpecs specs;
  std::string printed;
  {
    LUIndexing indexing;
    _stage->Attach(indexing);
    luutest::StdoutCapture capture;
    EXPECT_EQ(indexing.getSpecs(specs), 0);
    printed = capture.Take();
  }
  EXPECT_EQ(printed, std::string(kNoBox) + kNoBox + kNoOrientation);
  EXPECT_THAT(Strings(specs.getUpdates()), ElementsAre("holes", "box", "section", "matrix"));
  EXPECT_EQ(specs.getHoleConfig().getHoleList().Size(), 0);
}

}  // namespace
