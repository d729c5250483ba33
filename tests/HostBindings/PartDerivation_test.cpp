// The standalone host's derivation operator on real part files made by the tests.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeRevol.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRep_Builder.hxx>
#include <GeomAPI_PointsToBSpline.hxx>
#include <Geom_BSplineCurve.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS_Compound.hxx>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gp_Ax2.hxx>
#include <memory>

#include "DerIntentConfig.h"
#include "LULightSpecs.h"
#include "MetadataReader.h"
#include "PLMBasicFileUtilities.h"
#include "PLMFileIndexingStream.h"
#include "StandaloneHost.h"
#include "TestParts.h"
#include "TestSupport.h"
#include "VOKDocument.h"
#include "VOKRep.h"

namespace {

// A new directory, owner-only where the platform has modes.
bool MakeDirectory(const std::string& path) {
#ifdef _WIN32
  // With the error_code overload a failure gives false instead of an exception. An existing
  // directory gives false too, as mkdir does in the other branch.
  std::error_code error;
  return std::filesystem::create_directory(std::filesystem::u8path(path), error);
#else
  return mkdir(path.c_str(), 0700) == 0;
#endif
}

using luutest::Numbers;

// The tests go through the operator as a caller would: Derive runs it on a document, then the
// files are read back from KeyDir(key), which holds metadata.xml and rep.vxr after a successful
// run. The archive lies beside the repository directory.
class PartDerivationTest : public luutest::HostTest {
 protected:
  // The separator and the name are joined as adjacent string literals, so VOK_PATH_SEPARATOR has
  // to stay a literal macro.
  std::string Repository() const { return VOKStandalone::TemporaryArea() + VOK_PATH_SEPARATOR "IndexRepository"; }
  std::string KeyDir(const std::string& key) const { return Repository() + VOK_PATH_SEPARATOR + key; }

  // Returns the operator's own result. The tests below pin its values: 0 for success, 1 for no
  // document, 2 for a file that is no part or has an unknown length unit, 3 for a mesh without
  // surface, 4 when the derived data cannot be written.
  int Derive(DerIntentConfig& config, const std::string& path, const std::string& key,
             const std::vector<std::string>& intentNames = {"NATIVE_ZELOS_ORB_LU"},
             const std::string& argument = "run-argument") {
    VOKDocument* document = new VOKDocument(path.c_str());
    VOKUnicodeString k(key.c_str()), a(argument.c_str());
    VOKListValVOKUnicodeString intents;
    for (const std::string& name : intentNames) intents.Append(name.c_str());
    int result = config.run(document, k, a, intents);
    // The document is given up through Release, not delete, and only after run has returned, since
    // run works on it.
    document->Release();
    return result;
  }

  // Uses a new operator for each call, so nothing is carried from one run to the next in the
  // operator itself. Tests that stream or supersede the output afterwards need the other overload
  // and keep their own operator.
  int Derive(const std::string& path, const std::string& key) {
    DerIntentConfig config;
    return Derive(config, path, key);
  }
};

void ExpectNear3(const std::vector<double>& got, const double* expected, double tolerance, const char* what) {
  // The size is asserted because the loop indexes three elements. The assertion leaves just this
  // helper: the calling test is marked as failed but goes on.
  ASSERT_EQ(got.size(), 3u) << what;
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], expected[k], tolerance) << what << " [" << k << "]";
}

// The holes written in `m` are exactly `expected`, within `tolerance`.
void ExpectHoles(luutest::Metadata& m, const std::vector<luutest::CutHole>& expected, double tolerance) {
  // Equal counts here and one match for each expected hole below together rule out missing and
  // additional holes. Since holes are told apart by diameter and depth, two expected holes must
  // differ in one of them by more than the tolerance, or both would match twice.
  ASSERT_EQ(m.holes.size(), expected.size());
  for (const luutest::CutHole& cut : expected) {
    SCOPED_TRACE("hole of diameter " + std::to_string(cut.diameter) + ", depth " + std::to_string(cut.depth));
    int matches = 0;
    for (auto& hole : m.holes) {
      std::vector<double> posi = Numbers(hole["_Posi"]), dir = Numbers(hole["_Dir"]);
      ASSERT_EQ(posi.size(), 3u);
      ASSERT_EQ(dir.size(), 3u);
      double diameter = std::strtod(hole["_Diameter"].c_str(), nullptr);
      double depth = std::strtod(hole["_Depth"].c_str(), nullptr);
      // Told apart by diameter and depth: a hole that meets none is missing.
      if (std::fabs(diameter - cut.diameter) > tolerance || std::fabs(depth - cut.depth) > tolerance) continue;
      ++matches;
      // A through hole may be entered from either end; a blind one only from its open end.
      double along = dir[0] * cut.direction[0] + dir[1] * cut.direction[1] + dir[2] * cut.direction[2];
      // A blind hole is not turned round even if its direction is opposite: it then fails the
      // comparison, as it should be entered from its open end.
      bool flipped = cut.through && along < 0;
      double entry[3], direction[3];
      for (int k = 0; k < 3; ++k) {
        direction[k] = flipped ? -cut.direction[k] : cut.direction[k];
        // Seen from the other end, the entry moves along the hole by its depth. A through hole
        // from (50, 0, 5) toward +y and 28 deep may also be written as entered at (50, 28, 5)
        // toward -y.
        entry[k] = flipped ? cut.entry[k] + cut.direction[k] * cut.depth : cut.entry[k];
      }
      ExpectNear3(posi, entry, tolerance, "entry");
      // The direction is a unit vector, so its tolerance does not grow with the part as that of
      // the lengths does.
      ExpectNear3(dir, direction, 1e-9, "direction");
    }
    EXPECT_EQ(matches, 1);
  }
}

TEST_F(PartDerivationTest, StepPlateYieldsExactlyItsHolesAndItsBox) {
  luutest::PlateWithHoles plate = luutest::MakePlateWithHoles();
  const std::string path = _temp / "plate.step";
  ASSERT_TRUE(luutest::WriteStep(plate.shape, path));
  ASSERT_EQ(Derive(path, "plate"), 0);

  luutest::Metadata m = luutest::ReadMetadata(KeyDir("plate") + "/metadata.xml");
  ASSERT_TRUE(m.parsed);
  const double diagonal = std::sqrt(100.0 * 100 + 60 * 60 + 10 * 10);
  // The diagonal is sqrt(10000 + 3600 + 100), about 117, which makes the tolerance about 1.2e-4.
  // Later tests on plates of this size write it as 1e-6 * 117.
  const double tolerance = 1e-6 * diagonal;
  const double origin[3] = {0, 0, 0};
  ExpectNear3(Numbers(m.Property("_BoundingBoxOrigin")), origin, tolerance, "box origin");
  ExpectNear3(Numbers(m.Property("_BoundingBox")), plate.size, tolerance, "box size");
  EXPECT_EQ(m.rootAttributes["format"], "STEP");
  ExpectHoles(m, plate.holes, tolerance);
  // The holes tilt the plate's principal axes a little off the world axes: still a rotation.
  std::vector<double> c = Numbers(m.Property("_OptimizedOrientation"));
  // Twelve numbers: three rows of a rotation, then the translation.
  ASSERT_EQ(c.size(), 12u);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // The dot product of rows i and j: 1 for a row with itself and 0 for two different rows,
      // which makes the matrix orthonormal.
      double dot = c[3 * i] * c[3 * j] + c[3 * i + 1] * c[3 * j + 1] + c[3 * i + 2] * c[3 * j + 2];
      EXPECT_NEAR(dot, i == j ? 1 : 0, 1e-9);
      // Near the identity to a hundredth, where the rotation itself is checked to 1e-9: the holes
      // shift the axes slightly, and by how much is not the point here.
      EXPECT_NEAR(c[3 * i + j], i == j ? 1 : 0, 1e-2);
    }
}

// A 100 x 60 x 10 plate drilled into each of its six faces, with a flat floor and with a 118
// degree drill point: each hole is blind, entered on the face it was drilled from, and as deep as
// its cylindrical wall.
TEST_F(PartDerivationTest, BlindHoleFromEachFaceIsEnteredFromThatFace) {
  struct Face {
    const char* name;
    gp_Pnt entry;
    gp_Dir direction;
    double depth;
  };
  // Holes from the sides go 20 deep. Those from top and bottom go 5, half the plate's thickness of
  // 10, so that they stay blind.
  const Face faces[] = {
      {"x0", gp_Pnt(0, 30, 5), gp_Dir(1, 0, 0), 20}, {"x100", gp_Pnt(100, 30, 5), gp_Dir(-1, 0, 0), 20},
      {"y0", gp_Pnt(50, 0, 5), gp_Dir(0, 1, 0), 20}, {"y60", gp_Pnt(50, 60, 5), gp_Dir(0, -1, 0), 20},
      {"z0", gp_Pnt(50, 30, 0), gp_Dir(0, 0, 1), 5}, {"z10", gp_Pnt(50, 30, 10), gp_Dir(0, 0, -1), 5},
  };
  for (const Face& face : faces)
    for (double point : {0.0, 118.0}) {
      // Each face is drilled twice under different keys, for example "z10-flat" and "z10-point",
      // so the twelve runs do not read each other's files.
      const std::string key = std::string(face.name) + (point > 0 ? "-point" : "-flat");
      SCOPED_TRACE(key);
      TopoDS_Shape plate =
          luutest::Drill(luutest::MakeBox(100, 60, 10), face.entry, face.direction, 4, face.depth, point);
      const std::string path = _temp / (key + ".step");
      ASSERT_TRUE(luutest::WriteStep(plate, path));
      ASSERT_EQ(Derive(path, key), 0);
      luutest::Metadata m = luutest::ReadMetadata(KeyDir(key) + "/metadata.xml");
      // The hole is given as not through, so ExpectHoles accepts just the drilled face as its
      // entry. The expected depth is the same with and without the drill point: the cone at the
      // bottom adds nothing to it.
      luutest::CutHole hole{{face.entry.X(), face.entry.Y(), face.entry.Z()},
                            {face.direction.X(), face.direction.Y(), face.direction.Z()},
                            4,
                            face.depth,
                            false};
      ExpectHoles(m, {hole}, 1e-6 * 117);
    }
}

// Counterbored and countersunk holes: each cylindrical wall is a hole of its own, entered where it
// opens (the part's face, the counterbore's floor, the countersink's cone) and directed into the
// material. A countersink's cone is no cylinder: it is no hole.
TEST_F(PartDerivationTest, CounterboredAndCountersunkHolesGiveOneHolePerWall) {
  // One hole of diameter 6 is drilled into the plate and then widened at its mouth; holes lists
  // the cylindrical walls that should be left.
  struct Case {
    const char* name;
    gp_Pnt entry;
    gp_Dir direction;
    double sink;          // countersink diameter, or 0 for a counterbore d 10 depth 3
    double depth, point;  // of the d 6 hole, from the face
    std::vector<luutest::CutHole> holes;
  };
  // For bore-top-through the drill goes 12 deep from z = 10 and leaves the plate at z = 0. The
  // counterbore takes the first 3, so the narrow wall runs from z = 7 to 0 and is 7 long. In the
  // blind cases the narrow wall is the drilled depth less 3: 5 - 3 = 2 and 20 - 3 = 17. Narrow
  // walls that reach the far face are still given as not through, which fixes the end they are
  // entered from.
  const Case cases[] = {
      {"bore-top-through",
       gp_Pnt(30, 30, 10),
       gp_Dir(0, 0, -1),
       0,
       12,
       0,
       {{{30, 30, 10}, {0, 0, -1}, 10, 3, false}, {{30, 30, 7}, {0, 0, -1}, 6, 7, false}}},
      {"bore-bottom-through",
       gp_Pnt(30, 30, 0),
       gp_Dir(0, 0, 1),
       0,
       12,
       0,
       {{{30, 30, 0}, {0, 0, 1}, 10, 3, false}, {{30, 30, 3}, {0, 0, 1}, 6, 7, false}}},
      {"bore-bottom-blind",
       gp_Pnt(30, 30, 0),
       gp_Dir(0, 0, 1),
       0,
       5,
       0,
       {{{30, 30, 0}, {0, 0, 1}, 10, 3, false}, {{30, 30, 3}, {0, 0, 1}, 6, 2, false}}},
      {"bore-side-point",
       gp_Pnt(100, 30, 5),
       gp_Dir(-1, 0, 0),
       0,
       20,
       118,
       {{{100, 30, 5}, {-1, 0, 0}, 10, 3, false}, {{97, 30, 5}, {-1, 0, 0}, 6, 17, false}}},
      {"sink-top-through", gp_Pnt(30, 30, 10), gp_Dir(0, 0, -1), 12, 12, 0, {{{30, 30, 7}, {0, 0, -1}, 6, 7, false}}},
      {"sink-bottom-point", gp_Pnt(30, 30, 0), gp_Dir(0, 0, 1), 12, 6, 118, {{{30, 30, 3}, {0, 0, 1}, 6, 3, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TopoDS_Shape plate = luutest::Drill(luutest::MakeBox(100, 60, 10), c.entry, c.direction, 6, c.depth, c.point);
    // A countersink of diameter 12 at 90 degrees narrows to the hole's diameter of 6 at depth (12
    // - 6) / 2 = 3. The cylindrical wall thus starts 3 below the face, as with the counterbore,
    // and "sink-bottom-point" keeps 6 - 3 = 3 of its depth.
    plate = c.sink > 0 ? luutest::Countersink(plate, c.entry, c.direction, c.sink, 90)
                       : luutest::Drill(plate, c.entry, c.direction, 10, 3);
    const std::string path = _temp / (std::string(c.name) + ".step");
    ASSERT_TRUE(luutest::WriteStep(plate, path));
    ASSERT_EQ(Derive(path, c.name), 0);
    luutest::Metadata m = luutest::ReadMetadata(KeyDir(c.name) + "/metadata.xml");
    ExpectHoles(m, c.holes, 1e-6 * 117);
  }
}

// A blind hole drilled across a through hole: the through hole stays through (the window the
// other cuts in its wall is no end of it: it is entered as any through hole, so that its direction
// is negative); the blind one is two walls, the first open at both ends, the second entered where
// it leaves the through hole.
TEST_F(PartDerivationTest, HoleCrossingAnotherIsCutInTwoAndKeepsItsEnds) {
  // Drilled 101 deep into a plate 100 long, so that the hole comes out on the far side.
  TopoDS_Shape plate = luutest::Drill(luutest::MakeBox(100, 60, 10), gp_Pnt(0, 30, 5), gp_Dir(1, 0, 0), 4, 101);
  plate = luutest::Drill(plate, gp_Pnt(50, 0, 5), gp_Dir(0, 1, 0), 3, 40);
  const std::string path = _temp / "cross.step";
  ASSERT_TRUE(luutest::WriteStep(plate, path));
  ASSERT_EQ(Derive(path, "cross"), 0);
  luutest::Metadata m = luutest::ReadMetadata(KeyDir("cross") + "/metadata.xml");
  // The narrow hole's wall has radius 1.5 and meets the wide hole's wall of radius 2 along a
  // curve. Wall points level with the wide hole's axis end 2 before it, at y = 28. Those 1.5 above
  // or below it end sqrt(4 - 2.25) = 1.323 before it. A wall's depth is its longest reach, so the
  // first wall ends at 28.677 and the second runs from 31.323 to 40, which is 8.677 long.
  const double nearSide = 30 - std::sqrt(2.0 * 2 - 1.5 * 1.5), farSide = 30 + std::sqrt(2.0 * 2 - 1.5 * 1.5);
  ExpectHoles(m,
              {{{100, 30, 5}, {-1, 0, 0}, 4, 100, false},  // open at both ends: entered toward -x
               {{50, 0, 5}, {0, 1, 0}, 3, nearSide, true},
               {{50, farSide, 5}, {0, 1, 0}, 3, 40 - farSide, false}},
              1e-3);  // where the holes meet, the part's edges are approximations of the exact curves
}

TEST_F(PartDerivationTest, PlateTurnedOffItsAxesKeepsItsHolesInPlace) {
  luutest::PlateWithHoles plate = luutest::MakePlateWithHoles();
  const gp_Trsf placement = luutest::OffAxesPlacement();
  std::vector<luutest::CutHole> moved = plate.holes;
  // The expected holes are moved with the plate: the entry is a point and takes the whole
  // placement, the direction takes its rotation alone.
  for (luutest::CutHole& hole : moved) {
    gp_Pnt entry(hole.entry[0], hole.entry[1], hole.entry[2]);
    gp_Dir direction(hole.direction[0], hole.direction[1], hole.direction[2]);
    entry.Transform(placement);
    direction.Transform(placement);
    for (int k = 0; k < 3; ++k) {
      // Coord counts from 1, the arrays from 0.
      hole.entry[k] = entry.Coord(k + 1);
      hole.direction[k] = direction.Coord(k + 1);
    }
  }
  // The same placement is applied in two ways, once as a location on the untouched shape and once
  // by transforming a copy of the geometry. The holes must come out the same either way.
  for (bool located : {false, true}) {
    SCOPED_TRACE(located ? "placed by location" : "geometry moved");
    TopoDS_Shape shape = located ? plate.shape.Moved(TopLoc_Location(placement))
                                 : BRepBuilderAPI_Transform(plate.shape, placement, Standard_True).Shape();
    const std::string key = located ? "located" : "moved";
    const std::string path = _temp / (key + ".step");
    ASSERT_TRUE(luutest::WriteStep(shape, path));
    ASSERT_EQ(Derive(path, key), 0);
    luutest::Metadata m = luutest::ReadMetadata(KeyDir(key) + "/metadata.xml");
    ExpectHoles(m, moved, 1e-6 * 117);
  }
}

TEST_F(PartDerivationTest, StepPlateSectionBoxesAreCutThroughTheBoxCentre) {
  luutest::PlateWithHoles plate = luutest::MakePlateWithHoles();
  const std::string path = _temp / "plate.step";
  ASSERT_TRUE(luutest::WriteStep(plate.shape, path));
  ASSERT_EQ(Derive(path, "plate"), 0);
  luutest::Metadata m = luutest::ReadMetadata(KeyDir("plate") + "/metadata.xml");
  // (u, v) are the two other axes in order.
  const std::vector<std::pair<std::string, std::vector<double>>> cases = {
      {"_SectionBoundingBoxOx", {0, 0, 60, 10}},
      {"_SectionBoundingBoxOy", {0, 0, 100, 10}},
      {"_SectionBoundingBoxOz", {0, 0, 100, 60}},
  };
  for (const auto& c : cases) {
    std::vector<double> box = Numbers(m.Property(c.first));
    ASSERT_EQ(box.size(), 4u) << c.first;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(box[i], c.second[i], 1e-6) << c.first << " [" << i << "]";
  }
  // The record reads what was written.
  LULightSpecs specs;
  VOKListValVOKUnicodeString names, values;
  for (const auto& p : m.properties) {
    names.Append(p.first.c_str());
    values.Append(p.second.c_str());
  }
  VOKMathPoint origin, size;
  specs.updateSectionConfig(names, values, origin, size);
  double box[4];
  // Axis 2 is the plane across z, so the greatest u and v are the plate's 100 and 60.
  ASSERT_TRUE(specs.getSectionBox(2, box));
  EXPECT_NEAR(box[2], 100, 1e-6);
  EXPECT_NEAR(box[3], 60, 1e-6);
}

// Rows of the orientation are ±(expected axes) in order, right-handed, and the translation takes
// the centre to the origin.
void ExpectPrincipalOrientation(const std::vector<double>& c, const gp_Trsf& placement, const gp_Pnt& centre) {
  ASSERT_EQ(c.size(), 12u);
  // The expected axes are the world axes turned by the placement; with an identity placement they
  // are the world axes themselves.
  const gp_Dir axes[3] = {gp::DX().Transformed(placement), gp::DY().Transformed(placement),
                          gp::DZ().Transformed(placement)};
  double rows[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) rows[i][j] = c[3 * i + j];
    // A principal axis may point either way, so only the size of the dot product counts. Which row
    // belongs to which axis is still fixed.
    double dot = rows[i][0] * axes[i].X() + rows[i][1] * axes[i].Y() + rows[i][2] * axes[i].Z();
    EXPECT_NEAR(std::fabs(dot), 1.0, 1e-9) << "row " << i;
  }
  double det = rows[0][0] * (rows[1][1] * rows[2][2] - rows[1][2] * rows[2][1]) -
               rows[0][1] * (rows[1][0] * rows[2][2] - rows[1][2] * rows[2][0]) +
               rows[0][2] * (rows[1][0] * rows[2][1] - rows[1][1] * rows[2][0]);
  // A determinant of +1 excludes a mirrored frame: an even number of rows may be reversed, but not
  // one alone or all three.
  EXPECT_NEAR(det, 1.0, 1e-9);
  for (int i = 0; i < 3; ++i) {
    // Each row applied to the centre plus its translation: the derived placement must bring the
    // part's centre to the origin.
    double mapped = rows[i][0] * centre.X() + rows[i][1] * centre.Y() + rows[i][2] * centre.Z() + c[9 + i];
    EXPECT_NEAR(mapped, 0.0, 1e-6) << "centre coordinate " << i;
  }
}

TEST_F(PartDerivationTest, PartTurnedOffItsAxesGivesItsPrincipalAxesAndAxisAlignedBox) {
  const gp_Trsf placement = luutest::OffAxesPlacement();
  TopoDS_Shape part = luutest::MakeTurnedBox(placement);
  const std::string path = _temp / "turned.step";
  ASSERT_TRUE(luutest::WriteStep(part, path));
  ASSERT_EQ(Derive(path, "turned"), 0);
  luutest::Metadata m = luutest::ReadMetadata(KeyDir("turned") + "/metadata.xml");

  ExpectPrincipalOrientation(Numbers(m.Property("_OptimizedOrientation")), placement, gp_Pnt(15, -7, 3));
  // The axis-aligned box of a box is the span of its corners.
  double low[3] = {1e300, 1e300, 1e300}, high[3] = {-1e300, -1e300, -1e300};
  for (int corner = 0; corner < 8; ++corner) {
    // The three bits of corner choose the signs: corner 5 is binary 101 and gives (50, -20, 5).
    // The box is centred on the origin before it is placed.
    gp_Pnt p((corner & 1) ? 50 : -50, (corner & 2) ? 20 : -20, (corner & 4) ? 5 : -5);
    p.Transform(placement);
    for (int k = 0; k < 3; ++k) {
      low[k] = std::min(low[k], p.Coord(k + 1));
      high[k] = std::max(high[k], p.Coord(k + 1));
    }
  }
  double size[3] = {high[0] - low[0], high[1] - low[1], high[2] - low[2]};
  // The box turned off its axes spans more along the world axes than its own 100 x 40 x 10, so a
  // box taken in the part's own frame would not pass.
  ExpectNear3(Numbers(m.Property("_BoundingBoxOrigin")), low, 1e-6, "origin");
  ExpectNear3(Numbers(m.Property("_BoundingBox")), size, 1e-6, "size");
  EXPECT_TRUE(m.holes.empty());
}

TEST_F(PartDerivationTest, StepPartIsDerivedInItsOwnLengthUnit) {
  // Millimetres again last: one file's unit does not stay for the next.
  const std::pair<const char*, double> cases[] = {{"MM", 1},  {"INCH", 25.4}, {"M", 1000},
                                                  {"CM", 10}, {"FT", 304.8},  {"MM", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    const std::string path = _temp / (std::string(c.first) + ".step"), key = std::string("unit-") + c.first;
    // A 25.4 x 50.8 x 12.7 mm box with a hole of 10 mm, from (2.54, 0, 0) mm.
    TopoDS_Shape box = luutest::MakeBox(25.4, 50.8, 12.7, 2.54, 0, 0);
    // The cylinder runs from z = -1 to 19 and so passes right through the 12.7 thick box, with no
    // face of its own lying in a face of the box.
    box = BRepAlgoAPI_Cut(box, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(15, 25, -1), gp::DZ()), 5, 20).Shape()).Shape();
    ASSERT_TRUE(luutest::WriteStep(box, path, c.first));
    ASSERT_EQ(Derive(path, key), 0);
    luutest::Metadata m = luutest::ReadMetadata(KeyDir(key) + "/metadata.xml");
    // The shape is built in millimetres and the result expected in the file's unit. In inches the
    // box measures 1 x 2 x 0.5 from x = 0.1, and the hole's diameter is 10 / 25.4.
    const double origin[3] = {2.54 / c.second, 0, 0}, size[3] = {25.4 / c.second, 50.8 / c.second, 12.7 / c.second};
    // The tolerance follows the longest side in the file's unit: for metres that side is 0.0508
    // and the tolerance about 5e-11.
    ExpectNear3(Numbers(m.Property("_BoundingBoxOrigin")), origin, 1e-9 * size[1], "origin");
    ExpectNear3(Numbers(m.Property("_BoundingBox")), size, 1e-9 * size[1], "size");
    ASSERT_EQ(m.holes.size(), 1u);
    EXPECT_NEAR(std::strtod(m.holes[0]["_Diameter"].c_str(), nullptr), 10 / c.second, 1e-9 * size[1]);
  }
}

// A STEP file written in millimetres whose length unit is then replaced by `unit` (an SI unit or
// a conversion-based unit, as the file writes it): its numbers are then in that unit.
std::string StepInUnit(const std::string& millimetres, const std::string& unit) {
  const std::string si = "SI_UNIT(.MILLI.,.METRE.)";
  const size_t at = millimetres.find("( LENGTH_UNIT() NAMED_UNIT(*) " + si + " )");
  // The search depends on the writer's exact spacing. An empty result says that the text was not
  // found, and the test asserts on it instead of deriving a file that is still in millimetres.
  if (at == std::string::npos) return "";
  std::string text = millimetres;
  const size_t end = text.find(';', at);
  // The replacement stops before the semicolon, which stays in the file. A unit made of several
  // entities therefore ends each one but its last with a semicolon of its own.
  text.replace(at, end - at, unit);
  return text;
}

TEST_F(PartDerivationTest, EveryLengthUnitIsKeptAndAnUnknownOneIsRefused) {
  const std::string template_ = _temp / "template.step";
  // A 25.4 x 50.8 x 12.7 box from (2.54, 0, 0) with a hole of 10 through it.
  TopoDS_Shape box =
      luutest::Drill(luutest::MakeBox(25.4, 50.8, 12.7, 2.54, 0, 0), gp_Pnt(15, 25, 12.7), gp_Dir(0, 0, -1), 10, 20);
  ASSERT_TRUE(luutest::WriteStep(box, template_));
  const std::string millimetres = luutest::ReadFile(template_);
  std::vector<std::string> units;
  // "$" stands for no prefix, the plain metre.
  for (const char* prefix : {"$", ".EXA.", ".PETA.", ".TERA.", ".GIGA.", ".MEGA.", ".KILO.", ".HECTO.", ".DECA.",
                             ".DECI.", ".CENTI.", ".MILLI.", ".MICRO.", ".NANO.", ".PICO.", ".FEMTO.", ".ATTO."})
    units.push_back(std::string("( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(") + prefix + ",.METRE.) )");
  const std::pair<const char*, const char*> conversions[] = {{"INCH", "25.4"},  {"FOOT", "304.8"},
                                                             {"YARD", "914.4"}, {"MILE", "1609344."},
                                                             {"MIL", "0.0254"}, {"MICROINCH", "2.54E-05"}};
  for (const auto& c : conversions)
    units.push_back(std::string("( CONVERSION_BASED_UNIT('") + c.first +
                    "',#9001) LENGTH_UNIT() NAMED_UNIT(#9002) );\n#9001 = LENGTH_MEASURE_WITH_UNIT(" + c.second +
                    ",#9003);\n#9002 = DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.);\n#9003 = ( LENGTH_UNIT() "
                    "NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) )");
  int index = 0;
  for (const std::string& unit : units) {
    SCOPED_TRACE(unit);
    // Every unit gets its own key and file, so a result left by an earlier unit cannot pass for
    // the current one.
    const std::string key = "unit" + std::to_string(index++), path = _temp / (key + ".step");
    const std::string text = StepInUnit(millimetres, unit);
    ASSERT_FALSE(text.empty());
    luutest::WriteFile(path, text);
    ASSERT_EQ(Derive(path, key), 0) << VOKStandalone::LastDerivationFailure();
    luutest::Metadata m = luutest::ReadMetadata(KeyDir(key) + "/metadata.xml");
    // Derived in the file's own unit: the numbers it holds.
    const double origin[3] = {2.54, 0, 0}, size[3] = {25.4, 50.8, 12.7};
    ExpectNear3(Numbers(m.Property("_BoundingBoxOrigin")), origin, 1e-6, "origin");
    ExpectNear3(Numbers(m.Property("_BoundingBox")), size, 1e-6, "size");
    ASSERT_EQ(m.holes.size(), 1u);
    EXPECT_NEAR(std::strtod(m.holes[0]["_Diameter"].c_str(), nullptr), 10, 1e-6);
  }
  // A unit the host does not know is refused, never taken for millimetres.
  const std::string unknown[] = {
      "( CONVERSION_BASED_UNIT('FURLONG',#9001) LENGTH_UNIT() NAMED_UNIT(#9002) );\n#9001 = "
      "LENGTH_MEASURE_WITH_UNIT(201168.,#9003);\n#9002 = DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.);\n#9003 = ( "
      "LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) )",
      "( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.GRAM.) )"};
  for (const std::string& unit : unknown) {
    SCOPED_TRACE(unit);
    const std::string path = _temp / "unknown.step";
    luutest::WriteFile(path, StepInUnit(millimetres, unit));
    EXPECT_EQ(Derive(path, "unknown"), 2);
    const std::string failure = VOKStandalone::LastDerivationFailure();
    // The message must start with the first part and contain the second; the unit's name between
    // the two is left open.
    EXPECT_EQ(failure.rfind("the STEP file's length unit '", 0), 0u) << failure;
    EXPECT_NE(failure.find("' is not one this host knows"), std::string::npos) << failure;
    struct stat info;
    // stat fails because the key's directory was not made: the refusal comes before anything is
    // written.
    EXPECT_NE(stat(KeyDir("unknown").c_str(), &info), 0);
  }
}

// A binary STL by hand: an 80-byte header, the triangle count, and 50 bytes per triangle
// (normal, three vertices, attribute), followed by `padding` bytes.
std::string BinaryStl(const std::string& header, const std::vector<std::array<float, 9>>& triangles,
                      size_t padding = 0) {
  std::string bytes = header;
  // Pads a short header with spaces and cuts a long one, so the count always starts at byte 80.
  bytes.resize(80, ' ');
  const uint32_t count = static_cast<uint32_t>(triangles.size());
  // The count is written byte by byte, lowest first, so the result does not depend on the
  // machine's byte order.
  for (int k = 0; k < 4; ++k) bytes += static_cast<char>((count >> (8 * k)) & 0xFF);
  auto put = [&](float value) {
    uint32_t bits;
    // The bits are copied through memcpy because reading a float through an integer pointer is
    // undefined.
    std::memcpy(&bits, &value, 4);
    for (int k = 0; k < 4; ++k) bytes += static_cast<char>((bits >> (8 * k)) & 0xFF);
  };
  for (const auto& t : triangles) {
    // Twelve floats of 4 bytes and the 2 attribute bytes below make the 50 bytes of a triangle. A
    // file of n triangles is 84 + 50n bytes, 284 for the tetrahedron.
    for (int k = 0; k < 3; ++k) put(0);  // no normal
    for (float v : t) put(v);
    bytes += std::string(2, '\0');
  }
  return bytes + std::string(padding, '\0');
}

// A tetrahedron whose coordinates (0, 2, 8, 32) and zero normals hold no byte above 0x7E.
const std::vector<std::array<float, 9>> kTetrahedron = {{0, 0, 0, 0, 8, 0, 2, 0, 0},
                                                        {0, 0, 0, 2, 0, 0, 0, 0, 32},
                                                        {0, 0, 0, 0, 0, 32, 0, 8, 0},
                                                        {2, 0, 0, 0, 8, 0, 0, 0, 32}};

TEST_F(PartDerivationTest, BinaryStlIsToldByItsSizeWhateverItsFirstBytes) {
  // The headers start like an ASCII STL or like a STEP file, but the size fits the count, and that
  // decides. The 49 bytes of padding are the most that cannot be another triangle.
  const std::pair<std::string, std::string> accepted[] = {
      {"plain", BinaryStl("binary", kTetrahedron)},
      {"text-like", BinaryStl("solid looks like text", kTetrahedron)},
      {"padded", BinaryStl("solid padded", kTetrahedron, 49)},
      {"step-like", BinaryStl("ISO-10303-21; looks like a STEP file", kTetrahedron)},
  };
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.first);
    const std::string path = _temp / (c.first + ".stl");
    luutest::WriteFile(path, c.second);
    ASSERT_EQ(Derive(path, c.first), 0) << VOKStandalone::LastDerivationFailure();
    luutest::Metadata m = luutest::ReadMetadata(KeyDir(c.first) + "/metadata.xml");
    EXPECT_EQ(m.rootAttributes["format"], "STL");
    // The tetrahedron has one corner at the origin and one on each axis, at 2, 8 and 32, so these
    // are the sides of its box.
    const double origin[3] = {0, 0, 0}, size[3] = {2, 8, 32};
    ExpectNear3(Numbers(m.Property("_BoundingBoxOrigin")), origin, 1e-6, "origin");
    ExpectNear3(Numbers(m.Property("_BoundingBox")), size, 1e-6, "size");
  }
  const std::string full = BinaryStl("binary", kTetrahedron);
  // Sizes that do not fit the count of four triangles, or 284 bytes: 283 is one short, and 334 has
  // room for a fifth. In the last case the low byte of the count becomes 0x40, or 64 triangles,
  // which would need 84 + 64 * 50 = 3284 bytes.
  const std::pair<std::string, std::string> refused[] = {
      {"one-byte-short", full.substr(0, full.size() - 1)},
      {"a-triangle-too-many", full + std::string(50, '\0')},
      {"count-beyond-size", BinaryStl("binary", kTetrahedron).replace(80, 1, 1, '\x40')},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.first);
    const std::string path = _temp / (c.first + ".stl");
    luutest::WriteFile(path, c.second);
    EXPECT_EQ(Derive(path, "refused"), 2);
    EXPECT_EQ(VOKStandalone::LastDerivationFailure(), "not a part file (neither a STEP file nor an STL mesh)");
    struct stat info;
    // A refused file leaves no key directory behind.
    EXPECT_NE(stat(KeyDir("refused").c_str(), &info), 0);
  }
}

TEST_F(PartDerivationTest, TextsWithAByteOrderMarkAreNotPartsButAStepFileWithOneIs) {
  const std::string words = "These lines are a note, not a part: they only look like something to read. ";
  // The byte order marks of UTF-16, low byte first and high byte first. The loop then widens each
  // ASCII character with a zero byte on the matching side.
  std::string utf16le = "\xFF\xFE", utf16be = "\xFE\xFF";
  for (char c : words + words) {
    utf16le += c;
    utf16le += '\0';
    utf16be += '\0';
    utf16be += c;
  }
  const std::pair<std::string, std::string> refused[] = {
      {"\xEF\xBB\xBF" + words + words, "not a part file (a text that starts with a UTF-8 byte order mark)"},
      {utf16le, "not a part file (a UTF-16 text)"},
      {utf16be, "not a part file (a UTF-16 text)"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.second);
    const std::string path = _temp / "note.txt";
    luutest::WriteFile(path, c.first);
    EXPECT_EQ(Derive(path, "note"), 2);
    // The reason names the encoding, unlike the general message for files that are neither STEP
    // nor STL.
    EXPECT_EQ(VOKStandalone::LastDerivationFailure(), c.second);
    struct stat info;
    EXPECT_NE(stat(KeyDir("note").c_str(), &info), 0);
  }

  const std::string plain = _temp / "plain.step", marked = _temp / "marked.step";
  ASSERT_TRUE(luutest::WriteStep(luutest::MakeBox(30, 20, 10, 1, 2, 3), plain));
  // The same STEP text behind a UTF-8 mark: the mark alone must not get a file refused when a part
  // follows it.
  luutest::WriteFile(marked, "\xEF\xBB\xBF" + luutest::ReadFile(plain));
  ASSERT_EQ(Derive(marked, "marked"), 0) << VOKStandalone::LastDerivationFailure();
  // The runs above failed and set a reason; a successful run has to clear it.
  EXPECT_EQ(VOKStandalone::LastDerivationFailure(), "");
  luutest::Metadata m = luutest::ReadMetadata(KeyDir("marked") + "/metadata.xml");
  EXPECT_EQ(m.rootAttributes["format"], "STEP");
  const double origin[3] = {1, 2, 3}, size[3] = {30, 20, 10};
  ExpectNear3(Numbers(m.Property("_BoundingBoxOrigin")), origin, 1e-6, "origin");
  ExpectNear3(Numbers(m.Property("_BoundingBox")), size, 1e-6, "size");
}

TEST_F(PartDerivationTest, MeshWithoutAreaIsRefusedAndSaysSo) {
  // The three corners lie on one line, so the facet is well formed but has no area.
  const std::string ascii =
      "solid line\n facet normal 0 0 0\n  outer loop\n   vertex 0 0 0\n   vertex 1 1 1\n   vertex 2 2 2\n"
      "  endloop\n endfacet\nendsolid line\n";
  // Two different reasons: triangles that are all degenerate (a line, or one point three times
  // over) and no triangle at all. Each is told for the text and for the binary form.
  const std::pair<std::string, std::string> cases[] = {
      {ascii, "the STL text has no surface: every triangle has zero area"},
      {BinaryStl("line", {{0, 0, 0, 2, 2, 2, 8, 8, 8}}),
       "the binary STL mesh has no surface: every triangle has zero area"},
      {BinaryStl("point", {{1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0}}),
       "the binary STL mesh has no surface: every triangle has zero area"},
      {BinaryStl("empty", {}), "the binary STL mesh holds no triangle"},
      {"solid empty\nendsolid empty\n", "the STL text holds no triangle"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    const std::string path = _temp / "line.stl";
    luutest::WriteFile(path, c.first);
    // 3, not 2: the file is recognised as a mesh, but there is nothing to derive from it.
    EXPECT_EQ(Derive(path, "line"), 3);
    EXPECT_EQ(VOKStandalone::LastDerivationFailure(), c.second);
  }
}

TEST_F(PartDerivationTest, FailureToWriteTheDerivedDataIsNamedAsSuch) {
  const std::string path = _temp / "box.step";
  ASSERT_TRUE(luutest::WriteStep(luutest::MakeBox(4, 5, 6), path));
  VOKUnicodeString repository;  // makes the temporary area
  ASSERT_EQ(PLMBasicFileUtilities::getIndexRepository(repository), S_OK);
  // Makes sure that the blockers below are put where the operator will really write.
  ASSERT_EQ(std::string(repository.ConvertToChar()), Repository());
  // Each step of the writing made to fail by something standing in its way.
  struct Case {
    std::string blocker;  // made a directory ("/" at the end) or a file
    std::string failure;
  };
#ifdef _WIN32
  const std::string directoryInTheWay = "': ";  // the platform's reason is its own
#else
  const std::string directoryInTheWay = "': Is a directory";
#endif
  // Each case blocks a later step than the one before: the repository itself, the key's directory,
  // the metadata, the representation and the archive. A blocker ending in "/" is made a directory
  // where a file is to go; the others are files where a directory is to go.
  const Case cases[] = {
      {Repository(), "there is no index repository to write the derived data into"},
      {KeyDir("k"), "the derived data cannot be written: the directory '" + KeyDir("k") +
                        "' cannot be made a private directory of this user"},
      {KeyDir("k") + "/metadata.xml/",
       "the derived data cannot be written to '" + KeyDir("k") + VOK_PATH_SEPARATOR "metadata.xml" + directoryInTheWay},
      {KeyDir("k") + "/rep.vxr/",
       "the derived data cannot be written to '" + KeyDir("k") + VOK_PATH_SEPARATOR "rep.vxr" + directoryInTheWay},
      {Repository() + ".zip/", "the index repository cannot be zipped into '" + Repository() + ".zip'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocker);
    // Clears what the previous case left, its blocker included, so that each case meets just its
    // own obstacle.
    std::filesystem::remove_all(Repository());
    std::filesystem::remove_all(Repository() + ".zip");
    if (c.blocker.back() == '/')
      std::filesystem::create_directories(c.blocker);
    else {
      // A file needs its parent directory first; for the key's blocker that is the repository
      // itself.
      std::filesystem::create_directories(std::filesystem::path(c.blocker).parent_path());
      luutest::WriteFile(c.blocker, "in the way");
    }
    EXPECT_EQ(Derive(path, "k"), 4);
    const std::string failure = VOKStandalone::LastDerivationFailure();
    // Compared as a prefix, since a platform's own reason may follow.
    EXPECT_EQ(failure.substr(0, c.failure.size()), c.failure);
    EXPECT_EQ(failure.find('\n'), std::string::npos);
    // The part is fine and the disk is not: the message must not put the failure on the file that
    // was given.
    EXPECT_EQ(failure.find("not a part"), std::string::npos);
  }
}

TEST_F(PartDerivationTest, ArchiveOfARepositoryNamedWithATrailingSeparatorLiesBesideIt) {
  const std::string path = _temp / "box.step";
  ASSERT_TRUE(luutest::WriteStep(luutest::MakeBox(4, 5, 6), path));
  const std::string repository = _temp / "repo";
  ASSERT_TRUE(MakeDirectory(repository));
  // "repo/" is "repo", archived in "repo.zip"; "repo/." names the repository itself and would put
  // its archive inside: the archive is then never packed into itself.
  const std::pair<std::string, std::string> cases[] = {{repository + "/", repository + ".zip"},
                                                       {repository + "//", repository + ".zip"},
                                                       {repository + "/.", repository + "/..zip"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    ASSERT_EQ(PLMBasicFileUtilities::setIndexRepository(VOKUnicodeString(c.first.c_str()), 1), S_OK);
    std::vector<std::string> archives;
    // Three runs, because the first archive exists only once the first run is over. If it were
    // packed along, the second and third would grow.
    for (int run = 0; run < 3; ++run) {
      ASSERT_EQ(Derive(path, "k"), 0);
      archives.push_back(luutest::ReadFile(c.second));
    }
    struct stat info;
    // "repo/.zip" is where the archive would land if the extension were simply added to "repo/".
    EXPECT_NE(stat((repository + "/.zip").c_str(), &info), 0);
    int error = 0;
    zip_t* zip = zip_open(c.second.c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(zip, nullptr);
    std::vector<std::string> names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) names.push_back(zip_get_name(zip, i, 0));
    zip_close(zip);
    // The whole list in order, the directory entry first: an archive packed into itself would be
    // one more name here.
    EXPECT_EQ(names, (std::vector<std::string>{"k/", "k/metadata.xml", "k/rep.vxr"}));
    // The same part gives the same archive each time: nothing of an earlier one is packed.
    EXPECT_EQ(archives[1].size(), archives[0].size());
    EXPECT_EQ(archives[2].size(), archives[0].size());
    // The next case may use the same archive name and must not read this one.
    std::remove(c.second.c_str());
  }
}

TEST_F(PartDerivationTest, StlAsciiAndBinaryGiveTheMeshBoxAxesAndNoHoles) {
  for (bool ascii : {true, false}) {
    SCOPED_TRACE(ascii ? "ascii" : "binary");
    const std::string path = _temp / (ascii ? "box-ascii.stl" : "box-binary.stl");
    const std::string key = ascii ? "ascii" : "binary";
    ASSERT_TRUE(luutest::WriteStl(luutest::MakeBox(30, 20, 10, 5, 6, 7), path, ascii));
    ASSERT_EQ(Derive(path, key), 0);
    luutest::Metadata m = luutest::ReadMetadata(KeyDir(key) + "/metadata.xml");
    ASSERT_TRUE(m.parsed);
    EXPECT_EQ(m.rootAttributes["format"], "STL");
    const double origin[3] = {5, 6, 7}, size[3] = {30, 20, 10};
    ExpectNear3(Numbers(m.Property("_BoundingBoxOrigin")), origin, 1e-5, "origin");
    ExpectNear3(Numbers(m.Property("_BoundingBox")), size, 1e-5, "size");
    // The identity placement, as the box is not turned; its centre is (5 + 15, 6 + 10, 7 + 5).
    ExpectPrincipalOrientation(Numbers(m.Property("_OptimizedOrientation")), gp_Trsf(), gp_Pnt(20, 16, 12));
    std::vector<double> oz = Numbers(m.Property("_SectionBoundingBoxOz"));
    ASSERT_EQ(oz.size(), 4u);
    // Least x and y, then greatest x and y: 5 + 30 = 35 and 6 + 20 = 26.
    const double expected[4] = {5, 6, 35, 26};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(oz[i], expected[i], 1e-5);
    EXPECT_TRUE(m.holes.empty());
  }
}

TEST_F(PartDerivationTest, NothingButTheSystemsLinesReachStandardOutput) {
  const std::string step = _temp / "plate.step", stl = _temp / "box.stl";
  ASSERT_TRUE(luutest::WriteStep(luutest::MakePlateWithHoles().shape, step));
  ASSERT_TRUE(luutest::WriteStl(luutest::MakeBox(1, 2, 3), stl, false));
  luutest::WriteFile(_temp / "junk.step", "ISO-10303-21;\nHEADER;\nthis is no part\n");
  // The capture starts after the files are made, so that output from writing them is not counted
  // against the derivation.
  luutest::StdoutCapture capture;
  EXPECT_EQ(Derive(step, "a"), 0);
  EXPECT_EQ(Derive(stl, "b"), 0);
  // The failing run counts as well: its reason must not go to standard output either.
  EXPECT_NE(Derive(_temp / "junk.step", "c"), 0);
  EXPECT_EQ(capture.Take(), "");
}

TEST_F(PartDerivationTest, HostSilencesOpenCascadeInAFreshProcess) {
  const std::string step = _temp / "plate.step", stl = _temp / "box.stl";
  ASSERT_TRUE(luutest::WriteStep(luutest::MakePlateWithHoles().shape, step));
  ASSERT_TRUE(luutest::WriteStl(luutest::MakeBox(1, 2, 3), stl, true));
  luutest::WriteFile(_temp / "junk.step", "ISO-10303-21;\nHEADER;\nthis is no part\n");
  // The probe prints the operator's result and exits with 0 even if the derivation failed. The
  // exit status checked below thus tells that the process ran to its end, and the line tells the
  // result.
  const std::pair<std::string, std::string> cases[] = {
      {step, "run 0\n"}, {stl, "run 0\n"}, {_temp / "junk.step", "run 2\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    luutest::ProgramResult r =
        luutest::RunProgram(luutest::Probe("PartDerivation_probe"), {c.first, _temp / "probe-area"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    // The whole output is compared, so one message from the library before or after the line fails
    // the test.
    EXPECT_EQ(r.out, c.second);
  }
}

TEST_F(PartDerivationTest, FileThatIsNotAReadablePartFailsAndWritesNothing) {
  luutest::WriteFile(_temp / "empty.stl", "");
  luutest::WriteFile(_temp / "text.txt", "just some words\nand more words\n");
  luutest::WriteFile(_temp / "broken.step", "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n");
  luutest::WriteFile(_temp / "solid.stl", "solid nothing\nendsolid nothing\n");
  // 84 bytes are just a header and a count. Byte 80 is the low byte of the count.
  std::string binary(84, '\0');
  binary[80] = 5;  // claims five triangles, holds none
  luutest::WriteFile(_temp / "short-binary.stl", binary);
  // All four bytes set claim 4,294,967,295 triangles, or about 215 GB, with 50 bytes behind them.
  // Reserving memory by the count alone would be ruinous, so it has to be checked against the
  // file's size first.
  binary[80] = binary[81] = binary[82] = binary[83] = '\xFF';  // claims four billion
  luutest::WriteFile(_temp / "huge-binary.stl", binary + std::string(50, '\0'));
  MakeDirectory(_temp / "folder.step");
  // "folder.step" is a directory, and "missing.step" was not made at all.
  const std::vector<std::string> cases = {"empty.stl",        "text.txt",        "broken.step", "solid.stl",
                                          "short-binary.stl", "huge-binary.stl", "folder.step", "missing.step"};
  for (const std::string& name : cases) {
    SCOPED_TRACE(name);
    // Just not 0: the reasons differ from file to file, and so may the results. All share one key,
    // whose directory must not appear in any of the runs.
    EXPECT_NE(Derive(_temp / name, "failed"), 0);
    struct stat info;
    EXPECT_NE(stat(KeyDir("failed").c_str(), &info), 0) << "a failed run wrote its key directory";
  }
  DerIntentConfig config;
  VOKUnicodeString key("k"), argument;
  VOKListValVOKUnicodeString intents;
  // Without a document there is nothing to read, and the result 1 is kept for that.
  EXPECT_EQ(config.run(nullptr, key, argument, intents), 1);
}

TEST_F(PartDerivationTest, KeyThatIsNotAPlainNameIsRefused) {
  const std::string path = _temp / "box.step";
  ASSERT_TRUE(luutest::WriteStep(luutest::MakeBox(1, 1, 1), path));
  // The key becomes a directory name in the repository, so an empty name, the parent directory and
  // anything with a separator are refused. The backslash is refused where it is no separator too.
  for (const std::string& key :
       {std::string(""), std::string(".."), std::string("../escape"), std::string("a/b"), std::string("a\\b")}) {
    SCOPED_TRACE(key);
    EXPECT_NE(Derive(path, key), 0);
  }
  struct stat info;
  // The repository lies directly in the temporary area, so the key "../escape" would have made its
  // directory here.
  EXPECT_NE(stat((VOKStandalone::TemporaryArea() + "/escape").c_str(), &info), 0);
}

TEST_F(PartDerivationTest, RunArgumentAndIntentsAreKeptInTheOutput) {
  const std::string path = _temp / "box.step";
  ASSERT_TRUE(luutest::WriteStep(luutest::MakeBox(4, 5, 6), path));
  DerIntentConfig config;
  // Quotes, angle brackets and an ampersand have a meaning of their own in XML, so the value comes
  // back whole only if it is escaped when written.
  const std::string argument = "mode=\"fast\" <a&b>";
  ASSERT_EQ(Derive(config, path, "k", {"NATIVE_ZELOS_ORB_MK", "SECOND"}, argument), 0);
  luutest::Metadata m = luutest::ReadMetadata(KeyDir("k") + "/metadata.xml");
  EXPECT_EQ(m.rootAttributes["runArgument"], argument);
  // Every intent is kept, in the order given.
  EXPECT_EQ(m.intents, (std::vector<std::string>{"NATIVE_ZELOS_ORB_MK", "SECOND"}));
  // The streamed output is the metadata document itself.
  PLMFileIndexingStream stream;
  // The output is streamed from the operator that ran, which holds the document of its last
  // successful run.
  config.streamXMLOutput(stream);
  EXPECT_EQ(stream.content(), luutest::ReadFile(KeyDir("k") + "/metadata.xml"));
}

TEST_F(PartDerivationTest, DerivedFilesAreOwnerOnly) {
  LUU_SKIP_ON_WINDOWS("files have no modes there: the temporary area's access list makes them owner-only");
  const std::string path = _temp / "box.step";
  ASSERT_TRUE(luutest::WriteStep(luutest::MakeBox(4, 5, 6), path));
  ASSERT_EQ(Derive(path, "first"), 0);
  ASSERT_EQ(Derive(path, "second"), 0);
  struct stat info;
  ASSERT_EQ(stat(KeyDir("first").c_str(), &info), 0);
  // The directory's mode is checked exactly, while for the files and the archive it is enough that
  // group and others have no rights.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  for (const char* name : {"metadata.xml", "rep.vxr"}) {
    ASSERT_EQ(stat((KeyDir("first") + "/" + name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 0077, 0u) << name;
  }
  const std::string archive = Repository() + ".zip";
  ASSERT_EQ(stat(archive.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0077, 0u);
}

TEST_F(PartDerivationTest, RepositoryIsZippedBesideItself) {
  const std::string path = _temp / "box.step";
  ASSERT_TRUE(luutest::WriteStep(luutest::MakeBox(4, 5, 6), path));
  ASSERT_EQ(Derive(path, "first"), 0);
  ASSERT_EQ(Derive(path, "second"), 0);
  const std::string archive = Repository() + ".zip";
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(zip, nullptr);
  for (const std::string key : {"first", "second"})
    for (const std::string name : {"metadata.xml", "rep.vxr"}) {
      const std::string entry = key + "/" + name;
      zip_stat_t st;
      // The entry names use "/" on every system. st.size is the unpacked size, which is what the
      // buffer has to hold.
      ASSERT_EQ(zip_stat(zip, entry.c_str(), 0, &st), 0) << entry;
      std::string content(st.size, '\0');
      zip_file_t* file = zip_fopen(zip, entry.c_str(), 0);
      ASSERT_NE(file, nullptr);
      // Reading fewer bytes than announced would leave zeros at the end of the buffer, so the
      // count is checked too.
      EXPECT_EQ(zip_fread(file, &content[0], st.size), static_cast<zip_int64_t>(st.size));
      zip_fclose(file);
      EXPECT_EQ(content, luutest::ReadFile(KeyDir(key) + "/" + name)) << entry;
    }
  zip_close(zip);
}

// The compression method and the general purpose flags of each entry, from the archive's
// central directory (libzip reports the method but not the flags, whose bits 1 and 2 tell
// deflate's level: 0 normal, 1 maximum, 2 fast, 3 super fast).
struct CentralEntry {
  std::string name;
  unsigned method, flags;
};

// Finds the archive's end record, takes from it the number of entries and where their table
// starts, and walks the table. It gives an empty list when the bytes do not fit that layout, and
// the caller's comparison of names then fails.
std::vector<CentralEntry> CentralDirectory(const std::string& bytes) {
  auto u16 = [&bytes](size_t at) {
    // The casts to unsigned char keep bytes above 0x7F from being extended with sign bits, which
    // would spoil the number.
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  std::vector<CentralEntry> entries;
  // Searched from the end, as the record is the last thing in the archive and packed data could
  // hold the same four bytes earlier.
  const size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos || end + 22 > bytes.size()) return entries;
  size_t at = u32(end + 16);
  // The record holds the number of entries at offset 10 and the start of the table at offset 16.
  for (unsigned i = 0, count = u16(end + 10); i < count; ++i) {
    // An entry has 46 fixed bytes and must begin with its own signature. A wrong one means that
    // the walk has lost its place, so the entries read so far are dropped as well.
    if (at + 46 > end || bytes.compare(at, 4, std::string("PK\x01\x02", 4)) != 0) return {};
    const unsigned nameLength = u16(at + 28);
    entries.push_back({bytes.substr(at + 46, nameLength), u16(at + 10), u16(at + 8)});
    // The name, the extra field and the comment follow the fixed part, each of its own length, and
    // all have to be passed over to reach the next entry.
    at += 46 + nameLength + u16(at + 30) + u16(at + 32);
  }
  return entries;
}

TEST_F(PartDerivationTest, IndexArchiveIsDeflatedAtTheFastestLevel) {
  const std::string path = _temp / "box.step";
  ASSERT_TRUE(luutest::WriteStep(luutest::MakeBox(4, 5, 6), path));
  ASSERT_EQ(Derive(path, "k"), 0);
  const std::vector<CentralEntry> entries = CentralDirectory(luutest::ReadFile(Repository() + ".zip"));
  std::vector<std::string> files;
  for (const CentralEntry& entry : entries) {
    if (entry.name.back() == '/') continue;  // a directory holds no data
    files.push_back(entry.name);
    EXPECT_EQ(entry.method, static_cast<unsigned>(ZIP_CM_DEFLATE)) << entry.name;
    // 0x6 picks bits 1 and 2. The value 0x4 means bit 2 set and bit 1 clear, which is level 2 in
    // the numbering above.
    EXPECT_EQ(entry.flags & 0x6u, 0x4u) << entry.name << ": not the fast level";
  }
  // Also makes sure that the loop checked something: with no entries at all it would pass.
  EXPECT_EQ(files, (std::vector<std::string>{"k/metadata.xml", "k/rep.vxr"}));
}

TEST_F(PartDerivationTest, FailedRunLeavesEarlierDerivedFilesAndOutputInPlace) {
  const std::string path = _temp / "box.step";
  ASSERT_TRUE(luutest::WriteStep(luutest::MakeBox(4, 5, 6), path));
  DerIntentConfig config;
  ASSERT_EQ(Derive(config, path, "k"), 0);
  const std::string before = luutest::ReadFile(KeyDir("k") + "/metadata.xml");
  luutest::WriteFile(_temp / "junk.stl", "not a part");
  // The same key and the same operator as the good run, so both the files and the output it holds
  // could be lost.
  EXPECT_NE(Derive(config, _temp / "junk.stl", "k"), 0);
  EXPECT_EQ(luutest::ReadFile(KeyDir("k") + "/metadata.xml"), before);
  PLMFileIndexingStream stream;
  config.streamXMLOutput(stream);
  // The streamed output is still that of the last successful run, not empty and not half replaced.
  EXPECT_EQ(stream.content(), before);
}

TEST_F(PartDerivationTest, SupersededSpecsReachTheNextOutputButNotTheDerivedFile) {
  const std::string path = _temp / "plate.step";
  ASSERT_TRUE(luutest::WriteStep(luutest::MakePlateWithHoles().shape, path));
  DerIntentConfig config;
  ASSERT_EQ(Derive(config, path, "k"), 0);
  const std::string derived = luutest::ReadFile(KeyDir("k") + "/metadata.xml");

  LULightSpecs specs;
  // The box is given by two opposite corners, while the output holds an origin and a size: (4 - 1;
  // 6 - 2; 8 - 3) is "(3;4;5)".
  VOKMathBox box(VOKMathPoint(1, 2, 3), VOKMathPoint(4, 6, 8), 1);
  specs.updateBB(box);
  PLMHoleSpec hole;
  // Just one coordinate of the position and one of the direction are set; the others are expected
  // as 0 in the output. The diameter and depth are exact in binary, so their text can be compared
  // literally.
  hole._positionX = 7;
  hole._directionZ = -1;
  hole._diameter = 2.5;
  hole._depth = 0.125;
  VOKListValPLMHoleSpec holes;
  holes.Append(hole);
  LUHoleConfig holeConfig;
  holeConfig.setHoleList(holes);
  specs.updateHoleConfig(holeConfig);
  VOKListValVOKUnicodeString names, values;
  // Only the section across y is given. The output must then have no section across x, although
  // the derived file has one: the new specs replace the old ones and are not merged with them.
  names.Append("_SectionBoundingBoxOy");
  values.Append("(1;2;3;4)");
  VOKMathPoint origin, size;
  specs.updateSectionConfig(names, values, origin, size);
  // A quarter turn about z in three rows, then the translation, in the order in which the
  // orientation is written out.
  const double coefficients[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 5, 6, 7};
  VOKMathTransformation transformation;
  transformation.SetCoefficients(coefficients, 12);
  specs.updateRepostionMatrix(transformation);
  EXPECT_EQ(config.supersedeSpecs(specs), 0);

  PLMFileIndexingStream stream;
  config.streamXMLOutput(stream);
  luutest::Metadata m = luutest::ParseMetadata(stream.content());
  ASSERT_TRUE(m.parsed);
  EXPECT_EQ(m.Property("_BoundingBoxOrigin"), "(1;2;3)");
  EXPECT_EQ(m.Property("_BoundingBox"), "(3;4;5)");
  EXPECT_EQ(m.Property("_OptimizedOrientation"), "(0;1;0;-1;0;0;0;0;1;5;6;7)");
  EXPECT_EQ(m.Property("_SectionBoundingBoxOy"), "(1;2;3;4)");
  EXPECT_FALSE(m.HasProperty("_SectionBoundingBoxOx"));
  ASSERT_EQ(m.holes.size(), 1u);
  EXPECT_EQ(m.holes[0]["_Posi"], "(7;0;0)");
  EXPECT_EQ(m.holes[0]["_Dir"], "(0;0;-1)");
  EXPECT_EQ(m.holes[0]["_Diameter"], "2.5");
  EXPECT_EQ(m.holes[0]["_Depth"], "0.125");
  EXPECT_EQ(m.rootAttributes["superseded"], "1");
  // The new specs live in the operator's output alone; the file on disk stays as it was derived.
  EXPECT_EQ(luutest::ReadFile(KeyDir("k") + "/metadata.xml"), derived);
}

TEST_F(PartDerivationTest, DerivedRepresentationReadsBackAsTheTriangulation) {
  const std::string path = _temp / "box.step";
  ASSERT_TRUE(luutest::WriteStep(luutest::MakeBox(30, 20, 10), path));
  ASSERT_EQ(Derive(path, "k"), 0);
  VOKRep* rep = PLMBasicFileUtilities::readNavRepFromFile((KeyDir("k") + "/rep.vxr").c_str());
  ASSERT_NE(rep, nullptr);
  // IsAKindOf answers for the class itself and for its base, and the cast below relies on it: a
  // representation of several solids would be a VOK3DBagRep instead.
  ASSERT_TRUE(rep->IsAKindOf("VOK3DRep"));
  EXPECT_TRUE(rep->IsAKindOf("VOKRep"));
  EXPECT_FALSE(rep->IsAKindOf("VOK3DBagRep"));
  const VOK3DRep* mesh = static_cast<const VOK3DRep*>(rep);
  EXPECT_EQ(mesh->GetTriangleCount(), 12u);  // two per side of the box
  // Steps from x to x, since the coordinates are packed as x, y, z; the box reaches from 0 to 30
  // there.
  for (size_t i = 0; i < mesh->GetCoordinates().size(); i += 3) {
    EXPECT_GE(mesh->GetCoordinates()[i], 0.f);
    EXPECT_LE(mesh->GetCoordinates()[i], 30.f);
  }
  // The caller owns what readNavRepFromFile returned and gives it up through Destroy.
  rep->Destroy();
}

TEST_F(PartDerivationTest, PartOfSeveralSolidsGivesABagOfRepresentations) {
  TopoDS_Compound both;
  BRep_Builder builder;
  builder.MakeCompound(both);
  builder.Add(both, luutest::MakeBox(1, 1, 1));
  // The second cube starts at x = 5 and does not touch the first, so the two remain separate
  // solids.
  builder.Add(both, luutest::MakeBox(1, 1, 1, 5, 0, 0));
  const std::string path = _temp / "two.step";
  ASSERT_TRUE(luutest::WriteStep(both, path));
  ASSERT_EQ(Derive(path, "k"), 0);
  VOKRep* rep = PLMBasicFileUtilities::readNavRepFromFile((KeyDir("k") + "/rep.vxr").c_str());
  ASSERT_NE(rep, nullptr);
  ASSERT_TRUE(rep->IsAKindOf("VOK3DBagRep"));
  EXPECT_EQ(static_cast<VOK3DBagRep*>(rep)->GetChildCount(), 2u);
  rep->Destroy();
}

// Curved faces whose box is found without a numerical search (spheres, whole or cut, their axes
// slanted or not) give their exact box; the sections cut only the faces near their plane, through
// the balls or between them.
TEST_F(PartDerivationTest, StepPartsOnSpheresYieldTheirExactBoxAndSections) {
  const gp_Dir slant(1, -2, 3);
  const double r = 5, a[3] = {slant.X(), slant.Y(), slant.Z()}, centre[3] = {1, 2, 3};
  double low[3], size[3];  // the hemisphere on the slanted axis, its flat side included
  for (int k = 0; k < 3; ++k) {
    // Along an axis k the hemisphere reaches the full radius on the side it faces; on the other
    // side its rim, a circle normal to a, reaches r * sqrt(1 - a[k]²). For z, a[2] is about 0.802
    // and rim 0.598, so low is 3 - 2.988 = 0.012 and size 8 - 0.012 = 7.988.
    const double rim = std::sqrt(1 - a[k] * a[k]);
    low[k] = centre[k] - r * (a[k] <= 0 ? 1 : rim);
    size[k] = centre[k] + r * (a[k] >= 0 ? 1 : rim) - low[k];
  }
  struct Case {
    const char* key;
    TopoDS_Shape shape;
    std::array<double, 3> low, size;
    std::vector<std::array<double, 4>> sections;  // Ox, Oy, Oz, when checked
  };
  // The package's box reaches from z = -0.5 to 1, so its centre is (1.5, 1, 0.25). The plane
  // across x passes through balls and its section goes down to -0.5. The plane across y passes
  // between them and starts at 0, and the one across z cuts the body above them.
  const Case cases[] = {
      {"package",
       luutest::MakeBallGridPackage(3, 2),
       {0, 0, -0.5},
       {3, 2, 1.5},
       {{0, -0.5, 2, 1}, {0, 0, 3, 1}, {0, 0, 3, 2}}},
      {"ball", BRepPrimAPI_MakeSphere(gp_Ax2(gp_Pnt(1, 2, 3), slant), r).Shape(), {-4, -3, -2}, {10, 10, 10}, {}},
      {"hemisphere",
       BRepPrimAPI_MakeSphere(gp_Ax2(gp_Pnt(1, 2, 3), slant), r, 0, M_PI / 2).Shape(),
       {low[0], low[1], low[2]},
       {size[0], size[1], size[2]},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string path = _temp / (std::string(c.key) + ".step");
    ASSERT_TRUE(luutest::WriteStep(c.shape, path));
    ASSERT_EQ(Derive(path, c.key), 0);
    luutest::Metadata m = luutest::ReadMetadata(KeyDir(c.key) + "/metadata.xml");
    ExpectNear3(Numbers(m.Property("_BoundingBoxOrigin")), c.low.data(), 1e-6, "origin");
    ExpectNear3(Numbers(m.Property("_BoundingBox")), c.size.data(), 1e-6, "size");
    const char* const names[] = {"_SectionBoundingBoxOx", "_SectionBoundingBoxOy", "_SectionBoundingBoxOz"};
    // Cases without expected sections skip this loop; for them just the box is checked.
    for (size_t axis = 0; axis < c.sections.size(); ++axis) {
      std::vector<double> box = Numbers(m.Property(names[axis]));
      ASSERT_EQ(box.size(), 4u) << names[axis];
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(box[i], c.sections[axis][i], 1e-6) << names[axis] << " [" << i << "]";
    }
  }
}

// The box of the cut of a representation's triangles by the plane normal to `axis` through the
// centre of the box from `low` of `size` (u, v as the section boxes take them).
void MeshCut(const VOKRep* rep, int axis, const std::vector<double>& low, const std::vector<double>& size, bool& any,
             double box[4]) {
  // A bag is walked child by child, and any and box are shared by all the calls, so the result
  // spans the whole part. The caller must set any to false first; box needs no start value.
  if (rep->IsAKindOf("VOK3DBagRep")) {
    const VOK3DBagRep* bag = static_cast<const VOK3DBagRep*>(rep);
    for (size_t i = 0; i < bag->GetChildCount(); ++i) MeshCut(bag->GetChild(i), axis, low, size, any, box);
    return;
  }
  const VOK3DRep* mesh = static_cast<const VOK3DRep*>(rep);
  const std::vector<float>& c = mesh->GetCoordinates();
  const std::vector<uint32_t>& t = mesh->GetIndices();
  // The two other axes in ascending order: y and z across x, x and z across y, x and y across z.
  const int u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;
  const double level = low[static_cast<size_t>(axis)] + size[static_cast<size_t>(axis)] / 2;
  auto add = [&](double pu, double pv) {
    // The first point sets all four limits, so no artificial start value can end up in the box.
    if (!any) {
      box[0] = box[2] = pu;
      box[1] = box[3] = pv;
      any = true;
    }
    box[0] = std::min(box[0], pu);
    box[1] = std::min(box[1], pv);
    box[2] = std::max(box[2], pu);
    box[3] = std::max(box[3], pv);
  };
  for (size_t i = 0; i + 2 < t.size(); i += 3)
    for (int e = 0; e < 3; ++e) {
      const float* p = &c[3 * t[i + static_cast<size_t>(e)]];
      const float* q = &c[3 * t[i + static_cast<size_t>((e + 1) % 3)]];
      const double dp = p[axis] - level, dq = q[axis] - level;
      // Each corner of a triangle is p for exactly one of its edges, so this adds every corner
      // lying in the plane. An edge or a whole triangle within the plane needs no case of its own.
      if (dp == 0) add(p[u], p[v]);
      // Strictly opposite signs, so that dp - dq is not 0 in the division below.
      if ((dp < 0 && dq > 0) || (dp > 0 && dq < 0)) {
        // The share of the way from p to q at which the plane is met: with dp = -1 and dq = 3 it
        // is -1 / -4 = 0.25.
        const double s = dp / (dp - dq);
        add(p[u] + (q[u] - p[u]) * s, p[v] + (q[v] - p[v]) * s);
      }
    }
}

// The section boxes on every kind of face: exact (to rounding) where the plane crosses planes,
// cylinders, cones, spheres and tori, the whole face where one lies in the plane, and within the
// mesh's deflection (a thousandth of the box diagonal) of the triangles' cut everywhere, faces
// on other surfaces (here B-splines) included, whose cut is taken from their triangulation.
TEST_F(PartDerivationTest, SectionBoxesAreExactOnEveryKindOfFaceAndNearTheMeshOnAnyOther) {
  TColgp_Array1OfPnt points(1, 6);
  // The points lie in the plane y = 0, at a distance from the z axis that varies between 2 and 6,
  // and 2 apart in height.
  for (int i = 1; i <= 6; ++i) points(i) = gp_Pnt(4 + 2 * std::sin(1.0 * i), 0, 2.0 * i);
  const Handle(Geom_BSplineCurve) profile = GeomAPI_PointsToBSpline(points).Curve();
  // The spline is closed to a flat face by straight edges over to the axis, down along it and back
  // to the first point. Revolved about z, the spline then gives a surface that is none of the
  // simple kinds.
  const TopoDS_Face half = BRepBuilderAPI_MakeFace(
      BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(profile), BRepBuilderAPI_MakeEdge(points(6), gp_Pnt(0, 0, 12)),
                              BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 12), gp_Pnt(0, 0, 2)),
                              BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 2), points(1))),
      Standard_True);
  struct Case {
    const char* key;
    TopoDS_Shape shape;
    std::vector<std::array<double, 4>> sections;  // Ox, Oy, Oz, when known exactly
  };
  // For the torus the outer reach is 10 + 3 = 13 about (1, 2, 3): y from -11 to 15, x from -12 to
  // 14, and z from 0 to 6. The fused boxes fill 20 x 10 x 20, whose centre planes x = 10 and z =
  // 10 run along faces of the part. The cases with no sections are compared with the mesh alone.
  const Case cases[] = {
      // The cut at mid height is the circle of radius 4; across the axis, the trapezoid.
      {"cone",
       BRepPrimAPI_MakeCone(gp_Ax2(gp_Pnt(0, 0, 0), gp::DZ()), 6, 2, 8).Shape(),
       {{-6, 0, 6, 8}, {-6, 0, 6, 8}, {-4, -4, 4, 4}}},
      // Across the axis two circles of the tube (top and bottom inside faces); at mid height the ring.
      {"torus",
       BRepPrimAPI_MakeTorus(gp_Ax2(gp_Pnt(1, 2, 3), gp::DZ()), 10, 3).Shape(),
       {{-11, 0, 15, 6}, {-12, 0, 14, 6}, {-12, -11, 14, 15}}},
      // The short box's top lies in the plane z = 10, and the tall box's inner side in x = 10.
      {"coplanar",
       BRepAlgoAPI_Fuse(luutest::MakeBox(10, 10, 10), luutest::MakeBox(10, 10, 20, 10, 0, 0)).Shape(),
       {{0, 0, 10, 20}, {0, 0, 20, 20}, {0, 0, 20, 10}}},
      {"slanted-cone", BRepPrimAPI_MakeCone(gp_Ax2(gp_Pnt(1, 2, 3), gp_Dir(1, -2, 3)), 6, 1, 12).Shape(), {}},
      {"slanted-torus", BRepPrimAPI_MakeTorus(gp_Ax2(gp_Pnt(1, 2, 3), gp_Dir(1, -2, 3)), 10, 3).Shape(), {}},
      {"half-torus", BRepPrimAPI_MakeTorus(gp_Ax2(gp_Pnt(0, 0, 0), gp::DX()), 10, 3, M_PI).Shape(), {}},
      {"revolved-spline", BRepPrimAPI_MakeRevol(half, gp_Ax1(gp_Pnt(0, 0, 0), gp::DZ())).Shape(), {}},
  };
  const char* const names[] = {"_SectionBoundingBoxOx", "_SectionBoundingBoxOy", "_SectionBoundingBoxOz"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string path = _temp / (std::string(c.key) + ".step");
    ASSERT_TRUE(luutest::WriteStep(c.shape, path));
    ASSERT_EQ(Derive(path, c.key), 0) << VOKStandalone::LastDerivationFailure();
    luutest::Metadata m = luutest::ReadMetadata(KeyDir(c.key) + "/metadata.xml");
    const std::vector<double> low = Numbers(m.Property("_BoundingBoxOrigin")),
                              size = Numbers(m.Property("_BoundingBox"));
    ASSERT_EQ(size.size(), 3u);
    // The diagonal of the derived box, not of the shape as built, as this is the box the planes
    // are centred on. For the cone it is sqrt(144 + 144 + 64), about 18.8, and the deflection
    // about 0.019.
    const double deflection = 1e-3 * std::sqrt(size[0] * size[0] + size[1] * size[1] + size[2] * size[2]);
    VOKRep* rep = PLMBasicFileUtilities::readNavRepFromFile((KeyDir(c.key) + "/rep.vxr").c_str());
    ASSERT_NE(rep, nullptr);
    for (int axis = 0; axis < 3; ++axis) {
      SCOPED_TRACE(names[axis]);
      const std::vector<double> box = Numbers(m.Property(names[axis]));
      ASSERT_EQ(box.size(), 4u);
      if (!c.sections.empty()) {
        // The tolerance of 1e-9 is far below the deflection, so a section taken from the triangles
        // would not pass on the curved faces.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(box[i], c.sections[static_cast<size_t>(axis)][i], 1e-9) << i;
      }
      // Reset for every axis: MeshCut adds to whatever box it is given once any is true.
      bool any = false;
      double cut[4];
      MeshCut(rep, axis, low, size, any, cut);
      ASSERT_TRUE(any);
      // The small addition to the deflection leaves room for rounding, as the mesh holds its
      // coordinates as floats.
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(box[i], cut[i], deflection + 1e-5 * deflection) << i;
    }
    rep->Destroy();
  }
}

// A part derived again under its key replaces its derived files and the repository's archive,
// whatever stood there (elsewhere a plain rename does not replace a file); nothing is left beside
// them. The repository is named outside ASCII: its paths are UTF-8 on every system.
TEST_F(PartDerivationTest, ASecondDerivationOfAPartReplacesItsFilesAndTheArchive) {
  // The name has two letters of two UTF-8 bytes each; the archive's name is built from it and is
  // just as far outside ASCII.
  const std::string repository = _temp / "d\xC3\xA9p\xC3\xB4t";
  ASSERT_EQ(PLMBasicFileUtilities::setIndexRepository(repository.c_str(), 1), S_OK);
  const std::string path = _temp / "part.step", directory = repository + "/k", archive = repository + ".zip";
  std::string archived[2];
  for (int run = 0; run < 2; ++run) {
    // The same path is written again with a box 4 and then 5 wide, so the derived size tells which
    // run a file comes from.
    ASSERT_TRUE(luutest::WriteStep(luutest::MakeBox(4 + run, 5, 6), path));
    ASSERT_EQ(Derive(path, "k"), 0) << "run " << run << ": " << VOKStandalone::LastDerivationFailure();
    EXPECT_EQ(luutest::ReadMetadata(directory + "/metadata.xml").Property("_BoundingBox"),
              run == 0 ? "(4;5;6)" : "(5;5;6)");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(luutest::FsPath(directory)))
      names.push_back(entry.path().filename().u8string());
    // A directory is read in no particular order, so the names are sorted before they are
    // compared. A temporary file left from the writing would be a third name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"metadata.xml", "rep.vxr"})) << "run " << run;
    archived[run] = luutest::ReadFile(archive);
    ASSERT_FALSE(archived[run].empty()) << "run " << run;
  }
  // The second archive must have taken the place of the first; an archive left from the first run
  // would be identical.
  EXPECT_NE(archived[0], archived[1]);
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(zip, nullptr);
  zip_stat_t st;
  ASSERT_EQ(zip_stat(zip, "k/metadata.xml", 0, &st), 0);
  std::string content(st.size, '\0');
  zip_file_t* file = zip_fopen(zip, "k/metadata.xml", 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(zip_fread(file, &content[0], st.size), static_cast<zip_int64_t>(st.size));
  zip_fclose(file);
  zip_close(zip);
  // After both runs the archive's copy equals the file on disk, which by then holds the second
  // part.
  EXPECT_EQ(content, luutest::ReadFile(directory + "/metadata.xml"));
}

}  // namespace
