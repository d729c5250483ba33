// The ranking unit on parts derived through the contained part reader: features from the
// signature query and light specs, their storage form, the distance and its scales, and the
// nearest parts of a catalogue held in memory.
#include "Ranking.h"

#include <gtest/gtest.h>

#include <BRepBuilderAPI_Transform.hxx>
#include <cmath>
#include <gp_Trsf.hxx>
#include <random>
#include <string>
#include <vector>

#include "RankedParts.h"
#include "TestParts.h"
#include "TestSupport.h"

namespace {

using luu_ranking::Catalogue;
using luu_ranking::Features;
using luu_ranking::Match;

class RankingTest : public luutest::HostTest {
 protected:
  Features Step(const TopoDS_Shape& shape, const std::string& name) {
    const std::string path = _temp / (name + ".step");
    EXPECT_TRUE(luutest::WriteStep(shape, path));
    return luutest::RankedPart(path, name);
  }
  Features Stl(const TopoDS_Shape& shape, const std::string& name) {
    const std::string path = _temp / (name + ".stl");
    EXPECT_TRUE(luutest::WriteStl(shape, path, false));
    return luutest::RankedPart(path, name);
  }
  // A few unlike parts: boxes of other proportions, drilled plates, a package on balls.
  std::vector<Features> SmallCatalogue() {
    std::vector<Features> parts;
    parts.push_back(Step(luutest::MakeBox(40, 20, 8), "box-40"));
    parts.push_back(Step(luutest::MakeBox(80, 80, 5), "box-80"));
    parts.push_back(Step(luutest::MakeBox(20, 20, 60), "box-60"));
    parts.push_back(Step(luutest::MakePlateWithHoleGrid(2, 2), "plate-2x2"));
    parts.push_back(Step(luutest::MakePlateWithHoleGrid(5, 1), "plate-5x1"));
    parts.push_back(Step(luutest::MakeBallGridPackage(3, 3), "package-3x3"));
    return parts;
  }
};

TEST_F(RankingTest, FeaturesOfADrilledPlateHoldEveryComponentAndItsHoles) {
  const Features plate = Step(luutest::MakePlateWithHoleGrid(3, 2), "plate");
  for (int c : {luu_ranking::kD2, luu_ranking::kBox, luu_ranking::kSections, luu_ranking::kHoles, luu_ranking::kArea,
                luu_ranking::kVolume})
    EXPECT_TRUE(plate.Has(static_cast<luu_ranking::Component>(c))) << luu_ranking::ComponentName(c);
  EXPECT_NEAR(plate.box[0], std::log(10.0), 1e-3);  // 10 x 20 x 30, ascending
  EXPECT_NEAR(plate.box[1], std::log(20.0), 1e-3);
  EXPECT_NEAR(plate.box[2], std::log(30.0), 1e-3);
  // Every other measure relative to the box: its mean side is the cube root of its volume.
  const double mean = std::cbrt(30.0 * 20 * 10);
  EXPECT_NEAR(plate.holes[0], std::log(1.0 + 6), 1e-6);          // six holes
  EXPECT_NEAR(plate.holes[1], std::log(4.0 / mean), 1e-3);       // of diameter 4
  EXPECT_NEAR(plate.holes[2], std::log(10.0 / mean), 1e-3);      // through 10
  for (float side : plate.sections) EXPECT_NEAR(side, 0, 1e-3);  // each central section spans the box
  const double area = 2 * (30 * 20 + 20 * 10 + 30 * 10) - 6 * 2 * M_PI * 4 + 6 * M_PI * 4 * 10;
  EXPECT_NEAR(plate.area, std::log(area / (2 * (30 * 20 + 20 * 10 + 30 * 10))), 0.02);
  EXPECT_NEAR(plate.volume, std::log((30 * 20 * 10 - 6 * M_PI * 4 * 10) / (30 * 20 * 10)), 0.02);
}

// A part and the same part twice as large differ by their box alone (by 3 ln 2, a side each): the
// size is measured once, and the other measures do not count it again.
TEST_F(RankingTest, APartTwiceAsLargeDiffersInItsBoxAlone) {
  const TopoDS_Shape plate = luutest::MakePlateWithHoleGrid(3, 2);
  gp_Trsf twice;
  twice.SetScale(gp_Pnt(7, -3, 2), 2);
  const Features small = Step(plate, "plate"),
                 large = Step(BRepBuilderAPI_Transform(plate, twice, true).Shape(), "large");
  const Features other = Step(luutest::MakePlateWithHoleGrid(5, 1), "other");
  const luu_ranking::ComponentDistances d = luu_ranking::Components(small, large);
  const luu_ranking::ComponentDistances apart = luu_ranking::Components(small, other);
  EXPECT_NEAR(d[luu_ranking::kBox], 3 * std::log(2.0), 1e-3);
  for (int c : {luu_ranking::kSections, luu_ranking::kHoles, luu_ranking::kArea, luu_ranking::kVolume})
    EXPECT_NEAR(d[static_cast<size_t>(c)], 0, 0.01) << luu_ranking::ComponentName(c);
  for (int c : {luu_ranking::kViews, luu_ranking::kD2})
    EXPECT_LT(d[static_cast<size_t>(c)], 0.2 * apart[static_cast<size_t>(c)]) << luu_ranking::ComponentName(c);
}

// The views see a part with its proportions taken out: boxes of any proportions look alike, and
// unlike a drilled plate of the proportions of one of them; their box tells them apart.
TEST_F(RankingTest, TheViewsOfBoxesOfOtherProportionsAreAlike) {
  const Features box = Step(luutest::MakeBox(40, 20, 8), "box");
  const Features longer = Step(luutest::MakeBox(90, 30, 5), "longer");
  const Features drilled = Step(luutest::MakePlateWithHoleGrid(4, 2), "drilled");
  const luu_ranking::ComponentDistances alike = luu_ranking::Components(box, longer);
  const luu_ranking::ComponentDistances unlike = luu_ranking::Components(box, drilled);
  EXPECT_LT(alike[luu_ranking::kViews], 0.2 * unlike[luu_ranking::kViews]);
  EXPECT_GT(alike[luu_ranking::kBox], unlike[luu_ranking::kBox]);
}

TEST_F(RankingTest, AMeshKnowsNoHolesAndIsStillRankedByTheRest) {
  const Features step = Step(luutest::MakePlateWithHoleGrid(3, 2), "plate");
  const Features stl = Stl(luutest::MakePlateWithHoleGrid(3, 2), "plate-mesh");
  EXPECT_TRUE(step.Has(luu_ranking::kHoles));
  EXPECT_FALSE(stl.Has(luu_ranking::kHoles));
  const luu_ranking::ComponentDistances d = luu_ranking::Components(step, stl);
  EXPECT_EQ(d[luu_ranking::kHoles], -1);
  // The combined distance is the mean of the components both have: the missing one neither adds
  // nor takes away.
  luu_ranking::Scales scales;
  double sum = 0, n = 0;
  for (int c = 0; c < luu_ranking::kComponentCount; ++c)
    if (d[static_cast<size_t>(c)] >= 0) {
      sum += d[static_cast<size_t>(c)];
      ++n;
    }
  EXPECT_DOUBLE_EQ(luu_ranking::Distance(step, stl, scales), sum / n);
}

TEST_F(RankingTest, EachPartIsItsOwnNearestAndTheDistanceIsSymmetric) {
  std::vector<Features> parts = SmallCatalogue();
  const luu_ranking::Scales scales = luu_ranking::ComputeScales(parts);
  Catalogue catalogue;
  for (const Features& f : parts) ASSERT_TRUE(catalogue.Add(f));
  catalogue.SetScales(scales);
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(luu_ranking::Distance(parts[i], parts[i], scales), 0.0);
    for (size_t j = 0; j < parts.size(); ++j) {
      EXPECT_EQ(luu_ranking::Distance(parts[i], parts[j], scales), luu_ranking::Distance(parts[j], parts[i], scales));
      if (i != j) {
        EXPECT_GT(luu_ranking::Distance(parts[i], parts[j], scales), 0.0) << i << " " << j;
      }
    }
    std::vector<Match> nearest = catalogue.Nearest(parts[i], 2);
    ASSERT_EQ(nearest.size(), 2u);
    EXPECT_EQ(nearest[0].index, i);
    EXPECT_EQ(nearest[0].distance, 0.0);
  }
}

TEST_F(RankingTest, StoredFeaturesReadBackExactlyAndNothingElseReads) {
  const Features stl = Stl(luutest::MakeBox(40, 20, 8), "box-mesh");
  const Features step = Step(luutest::MakePlateWithHoleGrid(2, 1), "plate");
  for (const Features& f : {stl, step}) {
    std::string blob;
    luu_ranking::EncodeFeatures(f, blob);
    Features back;
    ASSERT_TRUE(luu_ranking::DecodeFeatures(blob.data(), blob.size(), back));
    EXPECT_EQ(back.present, f.present);
    EXPECT_EQ(luu_ranking::Distance(f, back, luu_ranking::Scales()), 0.0);
    EXPECT_EQ(back.d2, f.d2);
    EXPECT_EQ(back.holes, f.holes);
    // Every shorter prefix, a longer blob, another magic or version, a value that is no number.
    for (size_t cut = 0; cut < blob.size(); ++cut)
      EXPECT_FALSE(luu_ranking::DecodeFeatures(blob.data(), cut, back)) << cut;
    EXPECT_EQ(back.present, 0u);
    std::string longer = blob + '\0';
    EXPECT_FALSE(luu_ranking::DecodeFeatures(longer.data(), longer.size(), back));
    for (size_t at : {size_t{0}, size_t{4}}) {
      std::string changed = blob;
      changed[at] = static_cast<char>(changed[at] + 1);
      EXPECT_FALSE(luu_ranking::DecodeFeatures(changed.data(), changed.size(), back)) << at;
    }
    // A blob of the first version: its views and measures mean something else.
    ASSERT_EQ(blob[4], 2);
    std::string first = blob;
    first[4] = 1;
    EXPECT_FALSE(luu_ranking::DecodeFeatures(first.data(), first.size(), back));
    std::string nan = blob;
    for (size_t k = 0; k < 4; ++k) nan[nan.size() - 1 - k] = static_cast<char>(k == 0 ? 0x7F : 0xFF);
    EXPECT_FALSE(luu_ranking::DecodeFeatures(nan.data(), nan.size(), back));
  }
}

TEST_F(RankingTest, QueriesThatAreNoSignatureAreRefusedWithTheirCause) {
  Features f;
  std::string error;
  const luu_ranking::PartSpecs specs;
  const struct {
    const char* json;
    const char* cause;
  } cases[] = {
      {"", "the signature query is not JSON"},
      {"[1,2]", "the signature query has no \"signature\" object"},
      {"{\"signature\":{\"kind\":\"D2\"}}", "the signature query has no D2 histogram of 64 bins"},
      {"{\"signature\":{\"d2\":{\"histogram\":[0.5,0.5]}}}", "the signature query has no D2 histogram of 64 bins"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(luu_ranking::MakeFeatures(c.json, specs, f, &error)) << c.json;
    EXPECT_EQ(error, c.cause) << c.json;
    EXPECT_EQ(f.present, 0u);
  }
}

TEST_F(RankingTest, ScalesAreTheMediansOfEachComponentOverTheCatalogue) {
  std::vector<Features> parts = SmallCatalogue();
  const luu_ranking::Scales scales = luu_ranking::ComputeScales(parts);
  for (int c = 0; c < luu_ranking::kComponentCount; ++c) {
    std::vector<double> values;
    for (size_t i = 0; i < parts.size(); ++i)
      for (size_t j = i + 1; j < parts.size(); ++j) {
        const double d = luu_ranking::Components(parts[i], parts[j])[static_cast<size_t>(c)];
        if (d >= 0) values.push_back(d);
      }
    if (values.empty()) {
      EXPECT_EQ(scales.value[static_cast<size_t>(c)], 1.0) << luu_ranking::ComponentName(c);
      continue;
    }
    std::sort(values.begin(), values.end());
    const size_t m = values.size() / 2;
    const double median = values.size() % 2 ? values[m] : (values[m - 1] + values[m]) / 2;
    EXPECT_DOUBLE_EQ(scales.value[static_cast<size_t>(c)], std::max(median, luu_ranking::ScaleFloor(c)))
        << luu_ranking::ComponentName(c);
  }
}

// Boxes of one shape and several sizes share their sections, area and volume relative to the box:
// those medians are the mesh's rounding, and the scales are the measures' resolution instead, so
// that the rounding does not outweigh what does differ.
TEST_F(RankingTest, ScalesOfMeasuresThatEveryPartSharesAreTheirResolution) {
  std::vector<Features> boxes;
  for (double k : {1.0, 1.5, 2.0, 3.0}) boxes.push_back(Step(luutest::MakeBox(30 * k, 20 * k, 10 * k), "box"));
  const luu_ranking::Scales scales = luu_ranking::ComputeScales(boxes);
  for (int c : {luu_ranking::kSections, luu_ranking::kArea, luu_ranking::kVolume}) {
    EXPECT_GT(luu_ranking::ScaleFloor(c), 0);
    EXPECT_EQ(scales.value[static_cast<size_t>(c)], luu_ranking::ScaleFloor(c)) << luu_ranking::ComponentName(c);
  }
  EXPECT_GT(scales.value[luu_ranking::kBox], 10 * luu_ranking::ScaleFloor(luu_ranking::kBox));
  EXPECT_EQ(luu_ranking::ScaleFloor(luu_ranking::kViews), 0);
  EXPECT_EQ(luu_ranking::ScaleFloor(luu_ranking::kD2), 0);
}

// A large catalogue of variations of real parts: the bounded scan finds exactly what the
// exhaustive one finds.
TEST_F(RankingTest, TheScanOfCodesFindsExactlyTheNearestOfTheFullDistance) {
  std::vector<Features> seeds = SmallCatalogue();
  seeds.push_back(Stl(luutest::MakePlateWithHoleGrid(2, 2), "plate-mesh"));
  std::mt19937 random(7);
  std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
  Catalogue catalogue;
  for (int i = 0; i < 3000; ++i) {
    Features f = seeds[static_cast<size_t>(i) % seeds.size()];
    for (float& v : f.d2) v = std::max(0.0f, v * (1 + jitter(random)));
    for (float& v : f.box) v += jitter(random);
    for (uint8_t& v : f.views)
      v = static_cast<uint8_t>(std::min(255, std::max(0, v + static_cast<int>(40 * jitter(random)))));
    f.area += jitter(random);
    ASSERT_TRUE(catalogue.Add(f));
  }
  catalogue.UpdateScales();
  for (size_t q = 0; q < seeds.size(); ++q) {
    const std::vector<Match> exact = catalogue.NearestExhaustive(seeds[q], 10);
    const std::vector<Match> found = catalogue.Nearest(seeds[q], 10);
    ASSERT_EQ(found.size(), exact.size());
    for (size_t k = 0; k < exact.size(); ++k) {
      EXPECT_EQ(found[k].index, exact[k].index) << q << " " << k;
      EXPECT_EQ(found[k].distance, exact[k].distance) << q << " " << k;
    }
  }
}

}  // namespace
