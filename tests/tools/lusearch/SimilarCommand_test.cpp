// lusearch similar: the real program on an index of real parts of several
// families; the nearest parts of a query, the part itself shown as such, the
// JSON form, and a mesh's holes shown as unknown.
#include <gtest/gtest.h>

#include <BRepBuilderAPI_Transform.hxx>
#include <filesystem>
#include <gp_Ax2.hxx>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CatalogueFiles.h"
#include "CatalogueIndex.h"
#include "PartFolderTest.h"
#include "TestParts.h"
#include "TestSupport.h"

namespace {

using luutest::kSeparator;

// Splitting with getline gives no extra empty entry for the newline that ends the output, so the
// line counts asserted below are exact: two header lines plus one line per part listed.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The last argument asks for a copy of the geometry, so the placed shape shares none with the one
// passed in.
TopoDS_Shape Placed(const TopoDS_Shape& shape, const gp_Trsf& placement) {
  return BRepBuilderAPI_Transform(shape, placement, true).Shape();
}

class LusearchSimilar : public luutest::PartFolderTest {
 protected:
  luutest::ProgramResult Lusearch(const std::vector<std::string>& arguments) {
    return luutest::RunProgram(LUSEARCH_PATH, arguments, {{"LUU_TEMPORARY_AREA", _area}}, luutest::SystemVariables());
  }

  // Three families: plates drilled by grids of holes, packages on grids of balls, and plain boxes
  // (one of them a mesh).
  void IndexFamilies() {
    // Five plates, three packages and three boxes make the 11 parts that the total below and the
    // later tests count on. A grid of 4 x 1 is left out on purpose of the list: the first test
    // uses it as a query that is not indexed.
    for (const auto& grid : std::vector<std::pair<int, int>>{{2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}})
      ASSERT_TRUE(
          luutest::WriteStep(luutest::MakePlateWithHoleGrid(grid.first, grid.second),
                             In("plate-" + std::to_string(grid.first) + "x" + std::to_string(grid.second) + ".stp")));
    for (int n : {4, 5, 6})
      ASSERT_TRUE(luutest::WriteStep(luutest::MakeBallGridPackage(n, n), In("package-" + std::to_string(n) + ".stp")));
    ASSERT_TRUE(luutest::WriteStep(luutest::MakeBox(100, 40, 10), In("box-100.stp")));
    ASSERT_TRUE(luutest::WriteStep(luutest::MakeBox(60, 60, 5), In("box-60.stp")));
    // The only part written as a mesh. Its holes are reported as unknown, which the JSON test
    // relies on.
    ASSERT_TRUE(luutest::WriteStl(luutest::MakeBox(30, 20, 10), In("box-30.stl"), false));
    luutest::ProgramResult r = Lusearch({"index", _folder, "--index", _index});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    ASSERT_NE(r.out.find("total: 11 parts indexed\n"), std::string::npos) << r.out;
  }
};

// "RANK. DISTANCE NAME[ (this part)]: box X x Y x Z, HOLES, PATH"
const std::regex kLine(
    R"(^(\d+)\. ([0-9.e+-]+) ([^ :]+)( \(this part\))?: box ([0-9.e+-]+) x ([0-9.e+-]+) x ([0-9.e+-]+), (\d+ holes?|holes unknown \(a mesh\)), (.+)$)");

// The query differs from the indexed plates in its grid and its placement, so a near match has to
// come from the shape itself and not from coordinates or a stored path.
TEST_F(LusearchSimilar, NearestPartsAreOfTheQuerysFamilyNearestFirst) {
  IndexFamilies();
  // A plate of the family but not indexed, turned off the axes and moved.
  const std::string query = _root + kSeparator + "query.stp";
  ASSERT_TRUE(luutest::WriteStep(Placed(luutest::MakePlateWithHoleGrid(4, 1), luutest::OffAxesPlacement()), query));
  luutest::ProgramResult r = Lusearch({"similar", query, "--index", _index, "--top", "3"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  // The part line, the index line and the three results asked for with --top 3.
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[0], "part: " + query);
  EXPECT_EQ(lines[1], "index: " + _index + " (11 parts)");
  double last = 0;
  for (size_t i = 2; i < lines.size(); ++i) {
    std::smatch m;
    // The groups of the match are 1 the rank, 2 the distance, 3 the name, 4 the mark of the part
    // itself, 5 to 7 the box, 8 the holes and 9 the path.
    ASSERT_TRUE(std::regex_match(lines[i], m, kLine)) << lines[i];
    // Results start at lines[2], so that line must carry rank 1, lines[3] rank 2 and so on.
    EXPECT_EQ(m[1].str(), std::to_string(i - 1));
    const double distance = std::stod(m[2].str());
    EXPECT_GE(distance, last) << "nearest first";
    last = distance;
    // An optional group that took no part in the match reads as an empty string.
    EXPECT_EQ(m[4].str(), "") << "the query is not indexed";
    EXPECT_EQ(m[9].str(), In(m[3].str()));
  }
  std::smatch first;
  ASSERT_TRUE(std::regex_match(lines[2], first, kLine));
  // rfind with position 0 can match only at the start, so this is a prefix test. Only the nearest
  // part must be a plate; the two after it are checked for order and form alone.
  EXPECT_EQ(first[3].str().rfind("plate-", 0), 0u) << r.out;
}

TEST_F(LusearchSimilar, PartItselfAndItsTurnedMirroredCopyFindItFirst) {
  IndexFamilies();
  luutest::ProgramResult r = Lusearch({"similar", In("plate-3x1.stp"), "--index", _index, "--top", "2"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  // The whole line is compared, so the distance of an indexed part to itself must print as a plain
  // 0. The 3 x 1 grid gives the 3 holes.
  EXPECT_EQ(lines[2], "1. 0 plate-3x1.stp (this part): box 30 x 10 x 10, 3 holes, " + In("plate-3x1.stp"));

  gp_Trsf mirror;
  // Mirrors across the plane through (7, -3, 2) with normal (1, 1, 0), which a rotation and a move
  // alone could not do.
  mirror.SetMirror(gp_Ax2(gp_Pnt(7, -3, 2), gp_Dir(1, 1, 0)));
  const std::string copy = _root + kSeparator + "copy.stp";
  ASSERT_TRUE(luutest::WriteStep(
      Placed(Placed(luutest::MakePlateWithHoleGrid(5, 2), mirror), luutest::OffAxesPlacement()), copy));
  r = Lusearch({"similar", copy, "--index", _index, "--top", "1"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[2], m, kLine)) << lines[2];
  // The copy lies at a path that is not indexed, so its original must be found by shape: the 5 x 2
  // plate, with 10 holes. The distance is left unchecked, as is the mark of the part itself.
  EXPECT_EQ(m[3].str(), "plate-5x2.stp");
  EXPECT_EQ(m[8].str(), "10 holes");
}

TEST_F(LusearchSimilar, JsonListsTheNearestWithTheirIdsAndTheMeshsUnknownHoles) {
  IndexFamilies();
  // Asking for 20 of 11 parts shows that a larger --top lists everything there is and is no error.
  luutest::ProgramResult r = Lusearch({"similar", In("box-30.stl"), "--index", _index, "--top", "20", "--json"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const nlohmann::json report = nlohmann::json::parse(r.out);
  EXPECT_EQ(report["part"], In("box-30.stl"));
  EXPECT_EQ(report["index"], _index);
  EXPECT_EQ(report["indexed"], 11);
  std::string error;
  // The test opens the same index itself, read-only, to have ids, paths and names to compare with
  // the report that do not come from the program's output.
  std::unique_ptr<catalogue::Index> index = catalogue::Index::Open(_index, catalogue::Index::Mode::kReadOnly, error);
  ASSERT_TRUE(index) << error;
  catalogue::Entry self;
  bool found = false;
  // The returned value tells whether the lookup worked and `found` whether the path is indexed, so
  // both are asserted before self.id is used.
  ASSERT_TRUE(index->Find(In("box-30.stl"), self, found, error));
  ASSERT_TRUE(found);
  EXPECT_EQ(report["self"], self.id);
  const nlohmann::json& similar = report["similar"];
  ASSERT_EQ(similar.size(), 11u) << "all parts, when fewer than asked";
  EXPECT_EQ(similar[0]["id"], self.id);
  EXPECT_EQ(similar[0]["self"], true);
  EXPECT_EQ(similar[0]["distance"], 0.0);
  EXPECT_TRUE(similar[0]["holes"].is_null()) << "a mesh's holes are unknown";
  EXPECT_EQ(similar[0]["box"], nlohmann::json({30.0, 20.0, 10.0}));
  for (size_t i = 0; i < similar.size(); ++i) {
    EXPECT_EQ(similar[i]["rank"], i + 1);
    // Only the first entry may be marked as the part itself; i counts from 0 while the rank above
    // counts from 1.
    EXPECT_EQ(similar[i]["self"], i == 0);
    if (i > 0) {
      EXPECT_GE(similar[i]["distance"].get<double>(), similar[i - 1]["distance"].get<double>());
    }
    // Each listed id is looked up in the index, so an entry that pairs one part's id with
    // another's path or name fails here.
    catalogue::Entry entry;
    ASSERT_TRUE(index->Get(similar[i]["id"].get<long long>(), entry, found, error));
    ASSERT_TRUE(found);
    EXPECT_EQ(similar[i]["path"], entry.path);
    EXPECT_EQ(similar[i]["name"], entry.name);
  }
  // The text form must tell the same of the mesh as the null in the JSON form.
  r = Lusearch({"similar", In("box-30.stl"), "--index", _index, "--top", "1"});
  EXPECT_NE(r.out.find("(this part): box 30 x 20 x 10, holes unknown (a mesh), "), std::string::npos) << r.out;
}

TEST_F(LusearchSimilar, WithoutAnIndexOrWithAnUnreadablePartIsOneLine) {
  // Both the part and the index are missing here, and the message expected is the one about the
  // index.
  luutest::ProgramResult r = Lusearch({"similar", In("absent.stp"), "--index", _index});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "lusearch: there is no catalogue index " + catalogue::files::Quoted(_index) + "\n");
  EXPECT_FALSE(std::filesystem::exists(luutest::FsPath(_index))) << "similar makes no index";

  // With the index now made, the same command can fail only on the part.
  IndexFamilies();
  r = Lusearch({"similar", In("absent.stp"), "--index", _index});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "");
  // Only the start of the message is fixed; the reason after the colon is left open.
  EXPECT_EQ(r.err.rfind("lusearch: cannot read the part file " + catalogue::files::Quoted(In("absent.stp")) + ": ", 0),
            0u)
      << r.err;
}

}  // namespace
