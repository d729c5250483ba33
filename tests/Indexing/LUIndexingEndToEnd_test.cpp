// A search from the selected part, the whole way: a part file made here is
// staged as the main viewer's selection, found through the occurrence
// services, derived, read back as light specs and handed back to the
// derivation, as a search command does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <gp.hxx>
#include <gp_Dir.hxx>
#include <gp_Pnt.hxx>
#include <gp_Trsf.hxx>

#include "LUHoleConfig.h"
#include "LUIndexing.h"
#include "LUIndexingInspector.h"
#include "LULightSpecs.h"
#include "MetadataReader.h"
#include "PLMHoleSpec.h"
#include "SelectedPart.h"
#include "StandaloneHost.h"
#include "TestParts.h"
#include "TestSupport.h"
#include "VOKDocument.h"
#include "VOKMathBox.h"
#include "VOKMathTransformation.h"

namespace {

using luutest::Numbers;

class LUIndexingEndToEnd : public luutest::HostTest {
 protected:
  // The staged product is dropped before the base class tears down, also when an ASSERT ended the
  // test before its own ClearProduct.
  void TearDown() override {
    VOKStandalone::ClearProduct();
    HostTest::TearDown();
  }

  // The document of the part selected in the main viewer, as a search command finds it; the
  // staged product holds it until ClearProduct.
  VOKDocument* SelectPart(const std::string& path) {
    if (!VOKStandalone::StageSinglePartProduct(path)) return nullptr;
    return luutest::SelectedDocument();
  }

  // Derives the selected part and reads its specs; false (with a failure) when a step fails.
  bool DeriveAndRead(LUIndexing& indexing, const std::string& path, LULightSpecs& specs) {
    VOKDocument* document = SelectPart(path);
    EXPECT_NE(document, nullptr);
    // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
    // by the EXPECT and the early return keeps the null pointer from being used.
    if (!document) return false;
    indexing.setAppContext("LumenSearchCmd");
    VOKUnicodeString runArgument("end-to-end"), displayName = document->GetDisplayName();
    // Covers both the derivation and the reading, so a message from either one fails the check
    // below.
    luutest::StdoutCapture capture;
    int derived = indexing.deriveData(runArgument, document, displayName);
    int read = indexing.getSpecs(specs);
    EXPECT_EQ(capture.Take(), "") << "a successful search prints nothing";
    EXPECT_EQ(derived, 0);
    EXPECT_EQ(read, 0);
    return derived == 0 && read == 0;
  }
};

std::vector<double> Coords(const VOKMathPoint& p) { return {p.GetX(), p.GetY(), p.GetZ()}; }

// The ASSERT on the size leaves this function, not the test that called it; it keeps the loop from
// reading past a short vector. A tolerance of 0 asks for exactly equal values.
void ExpectNear3(const std::vector<double>& got, const double* expected, double tolerance, const char* what) {
  ASSERT_EQ(got.size(), 3u) << what;
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], expected[k], tolerance) << what << " [" << k << "]";
}

// The record's holes are exactly the cut ones. A through hole may be entered from either end.
void ExpectHoles(const VOKListValPLMHoleSpec& holes, const std::vector<luutest::CutHole>& cuts, double tolerance) {
  // Equal counts, together with one match for each cut, rule out both missing and extra holes.
  ASSERT_EQ(holes.Size(), static_cast<int>(cuts.size()));
  for (const luutest::CutHole& cut : cuts) {
    SCOPED_TRACE("hole of diameter " + std::to_string(cut.diameter));
    int matches = 0;
    for (int i = 1; i <= holes.Size(); ++i) {
      const PLMHoleSpec& hole = holes[i];
      // Holes are paired with cuts by diameter, so the diameters in a test part must differ by
      // more than the tolerance; otherwise one cut would match twice.
      if (std::fabs(hole._diameter - cut.diameter) > tolerance) continue;
      ++matches;
      EXPECT_NEAR(hole._depth, cut.depth, tolerance);
      const double dir[3] = {hole._directionX, hole._directionY, hole._directionZ};
      double along = dir[0] * cut.direction[0] + dir[1] * cut.direction[1] + dir[2] * cut.direction[2];
      // A negative dot product means that the hole was recorded from the opposite end. This is
      // accepted for through holes; a blind hole has one open end, so its direction must agree.
      bool flipped = cut.through && along < 0;
      double entry[3], direction[3];
      for (int k = 0; k < 3; ++k) {
        direction[k] = flipped ? -cut.direction[k] : cut.direction[k];
        // Seen from the other end, the entry moves along the cut by its depth and the direction
        // turns round. A cut entering at z = 10 with direction (0, 0, -1) and depth 10 becomes an
        // entry at z = 0 with direction (0, 0, 1).
        entry[k] = flipped ? cut.entry[k] + cut.direction[k] * cut.depth : cut.entry[k];
      }
      ExpectNear3({hole._positionX, hole._positionY, hole._positionZ}, entry, tolerance, "entry");
      ExpectNear3({dir[0], dir[1], dir[2]}, direction, tolerance, "direction");
    }
    EXPECT_EQ(matches, 1);
  }
}

TEST_F(LUIndexingEndToEnd, PlateGivesItsHolesBoxAndSectionsAndTheSupersededSpecsReachTheStream) {
  luutest::PlateWithHoles plate = luutest::MakePlateWithHoles();
  const std::string path = _temp / "plate.step";
  ASSERT_TRUE(luutest::WriteStep(plate.shape, path));
  // One millionth of the diagonal of the 100 x 60 x 10 plate, about 0.000117, so the allowed error
  // grows with the size of the part.
  const double tolerance = 1e-6 * std::sqrt(100.0 * 100 + 60 * 60 + 10 * 10);
  {
    LUIndexing indexing;
    LULightSpecs specs;
    ASSERT_TRUE(DeriveAndRead(indexing, path, specs));

    ExpectHoles(specs.getHoleConfig().getHoleList(), plate.holes, tolerance);
    const double origin[3] = {0, 0, 0};
    ExpectNear3(Coords(specs.getBB().GetLow()), origin, tolerance, "box low");
    ExpectNear3(Coords(specs.getBB().GetHigh()), plate.size, tolerance, "box high");
    ExpectNear3(Coords(specs.getSectionOrigin()), origin, tolerance, "section origin");
    ExpectNear3(Coords(specs.getSectionSize()), plate.size, tolerance, "section size");
    // Each section goes through the box centre, normal to its axis; (u, v) are the other two axes.
    const double sections[3][4] = {{0, 0, 60, 10}, {0, 0, 100, 10}, {0, 0, 100, 60}};
    // The four numbers are the low u and v, then the high u and v. For axis 0, normal to x, they
    // run over y and z, hence 60 and 10.
    for (int axis = 0; axis < 3; ++axis) {
      double box[4];
      ASSERT_TRUE(specs.getSectionBox(axis, box)) << "axis " << axis;
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(box[i], sections[axis][i], tolerance) << axis << " [" << i << "]";
    }
    EXPECT_EQ(specs.getUpdates().Size(), 4);

    // Handed back without its last two holes: the next output is what was handed back.
    LULightSpecs superseded = specs;
    VOKListValPLMHoleSpec kept;
    for (int i = 1; i <= 2; ++i) kept.Append(specs.getHoleConfig().getHoleList()[i]);
    LUHoleConfig keptConfig;
    keptConfig.setHoleList(kept);
    superseded.updateHoleConfig(keptConfig);
    // A copy taken before the specs are handed back, because the same stream is written to again
    // and this text marks where the second output begins.
    const std::string derivedOutput = LUIndexingInspector::Stream(indexing).content();
    ASSERT_FALSE(derivedOutput.empty());
    EXPECT_EQ(indexing.supersedeSpecs(superseded), 0);

    // The stream is not emptied first: the new output follows the derivation's.
    const std::string streamed = LUIndexingInspector::Stream(indexing).content();
    ASSERT_GT(streamed.size(), derivedOutput.size());
    EXPECT_EQ(streamed.substr(0, derivedOutput.size()), derivedOutput);
    // The stream now holds two outputs one after the other, so the part belonging to the
    // derivation is cut off before parsing.
    luutest::Metadata m = luutest::ParseMetadata(streamed.substr(derivedOutput.size()));
    ASSERT_TRUE(m.parsed);
    EXPECT_EQ(m.rootAttributes["superseded"], "1");
    const VOKMathPoint &low = specs.getBB().GetLow(), &high = specs.getBB().GetHigh();
    // The _BoundingBox property carries the extent of the box and not its high corner, so the
    // difference is computed here.
    const double size[3] = {high.GetX() - low.GetX(), high.GetY() - low.GetY(), high.GetZ() - low.GetZ()};
    const std::vector<double> lowCoords = Coords(low);
    // From here on the comparisons are exact: the numbers must be written with enough digits to
    // read back as the same doubles.
    ExpectNear3(Numbers(m.Property("_BoundingBoxOrigin")), lowCoords.data(), 0, "streamed origin");
    ExpectNear3(Numbers(m.Property("_BoundingBox")), size, 0, "streamed size");
    double coefficients[12];
    specs.getRepositionMatrix().GetCoefficients(coefficients);
    EXPECT_EQ(Numbers(m.Property("_OptimizedOrientation")), std::vector<double>(coefficients, coefficients + 12));
    const char* const sectionNames[3] = {"_SectionBoundingBoxOx", "_SectionBoundingBoxOy", "_SectionBoundingBoxOz"};
    for (int axis = 0; axis < 3; ++axis) {
      double box[4];
      ASSERT_TRUE(specs.getSectionBox(axis, box));
      EXPECT_EQ(Numbers(m.Property(sectionNames[axis])), std::vector<double>(box, box + 4)) << sectionNames[axis];
    }
    ASSERT_EQ(m.holes.size(), 2u);
    for (int i = 1; i <= 2; ++i) {
      const PLMHoleSpec& hole = kept[i];
      // The list of kept holes counts from 1 and the parsed vector from 0.
      auto& streamedHole = m.holes[static_cast<size_t>(i - 1)];
      EXPECT_EQ(Numbers(streamedHole["_Posi"]),
                std::vector<double>({hole._positionX, hole._positionY, hole._positionZ}));
      EXPECT_EQ(Numbers(streamedHole["_Dir"]),
                std::vector<double>({hole._directionX, hole._directionY, hole._directionZ}));
      EXPECT_EQ(std::strtod(streamedHole["_Diameter"].c_str(), nullptr), hole._diameter);
      EXPECT_EQ(std::strtod(streamedHole["_Depth"].c_str(), nullptr), hole._depth);
    }
  }
  // The indexing and the specs are gone with the block above, and the product goes now. Anything
  // still counted after that was left behind by the search.
  VOKStandalone::ClearProduct();
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), _liveAtStart);
}

TEST_F(LUIndexingEndToEnd, TurnedPartGivesItsPrincipalAxesAndItsAxisAlignedBox) {
  const gp_Trsf placement = luutest::OffAxesPlacement();
  const std::string path = _temp / "turned.step";
  ASSERT_TRUE(luutest::WriteStep(luutest::MakeTurnedBox(placement), path));
  {
    LUIndexing indexing;
    LULightSpecs specs;
    ASSERT_TRUE(DeriveAndRead(indexing, path, specs));

    // The box of a box is the span of its corners.
    double low[3] = {1e300, 1e300, 1e300}, high[3] = {-1e300, -1e300, -1e300};
    // The three bits of the counter choose the sign of x, y and z. Corner 5, binary 101, is (50,
    // -20, 5) before the placement moves it.
    for (int corner = 0; corner < 8; ++corner) {
      gp_Pnt p((corner & 1) ? 50 : -50, (corner & 2) ? 20 : -20, (corner & 4) ? 5 : -5);
      p.Transform(placement);
      for (int k = 0; k < 3; ++k) {
        // gp_Pnt numbers its coordinates from 1, the arrays from 0.
        low[k] = std::min(low[k], p.Coord(k + 1));
        high[k] = std::max(high[k], p.Coord(k + 1));
      }
    }
    const double tolerance = 1e-6 * std::sqrt(100.0 * 100 + 40 * 40 + 10 * 10);
    ExpectNear3(Coords(specs.getBB().GetLow()), low, tolerance, "box low");
    ExpectNear3(Coords(specs.getBB().GetHigh()), high, tolerance, "box high");
    EXPECT_EQ(specs.getHoleConfig().getHoleList().Size(), 0);

    // Rows of the orientation are the part's own axes (longest first), up to sign, right-handed;
    // the translation takes the part's centre to the origin.
    double c[12];
    specs.getRepositionMatrix().GetCoefficients(c);
    // Transforming a gp_Dir turns it without shifting it, so these remain unit vectors along the
    // length, width and height of the part.
    const gp_Dir axes[3] = {gp::DX().Transformed(placement), gp::DY().Transformed(placement),
                            gp::DZ().Transformed(placement)};
    for (int i = 0; i < 3; ++i) {
      // Both vectors have length 1, so the product is 1 or -1 exactly when they are parallel. The
      // absolute value below accepts either sense.
      double dot = c[3 * i] * axes[i].X() + c[3 * i + 1] * axes[i].Y() + c[3 * i + 2] * axes[i].Z();
      EXPECT_NEAR(std::fabs(dot), 1.0, 1e-9) << "axis " << i;
    }
    double det =
        c[0] * (c[4] * c[8] - c[5] * c[7]) - c[1] * (c[3] * c[8] - c[5] * c[6]) + c[2] * (c[3] * c[7] - c[4] * c[6]);
    // The check above ignores signs and would let a mirrored frame pass; a determinant of +1
    // excludes it.
    EXPECT_NEAR(det, 1.0, 1e-9);
    const gp_Pnt centre = gp_Pnt(0, 0, 0).Transformed(placement);
    // Coefficients 0 to 8 are the rows of the rotation and 9 to 11 the translation. Applied to the
    // centre of the placed box, they must give zero in all three coordinates.
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(c[3 * i] * centre.X() + c[3 * i + 1] * centre.Y() + c[3 * i + 2] * centre.Z() + c[9 + i], 0,
                  tolerance)
          << "centre coordinate " << i;
  }
  VOKStandalone::ClearProduct();
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), _liveAtStart);
}

}  // namespace
