// The catalogue held in memory by lusearch serve: the filters of the search page
// over the ranking unit's scan, the lists by name.
#include "RankedCatalogue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// A part of a synthetic catalogue: D2 and a box, with `holes` holes of 2 mm (a mesh when negative).
luu_ranking::Features SyntheticFeatures(int i) {
  luu_ranking::Features f;
  f.present = (1u << luu_ranking::kD2) | (1u << luu_ranking::kBox);
  double sum = 0;
  for (int b = 0; b < luu_ranking::kD2Bins; ++b) {
    f.d2[b] = static_cast<float>(1.0 + std::sin(0.37 * i * (b + 1)) + 0.01 * i);
    sum += f.d2[b];
  }
  for (float& v : f.d2) v = static_cast<float>(v / sum);
  for (int k = 0; k < 3; ++k) f.box[k] = static_cast<float>(std::log(10.0 + i + 5 * k));
  return f;
}

lusearch::serve::PartInfo SyntheticPart(int i) {
  lusearch::serve::PartInfo part;
  part.id = 1000 + i;
  part.name = "part-" + std::to_string(i % 7) + "-" + std::to_string(i);
  part.path = "/parts/" + part.name + ".stp";
  part.format = i % 5 == 4 ? "STL" : "STEP";
  part.holesKnown = i % 5 != 4;
  if (part.holesKnown) part.holeDiameters.assign(static_cast<size_t>(i % 5), 2.0 + i % 3);
  for (int k = 0; k < 3; ++k) part.box[k] = 10.0 + i + 5 * k;
  return part;
}

class RankedCatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < kParts; ++i) {
      const luu_ranking::Features f = SyntheticFeatures(i);
      ASSERT_TRUE(_catalogue.Add(SyntheticPart(i), i % 11 == 10 ? nullptr : &f));
      if (i % 11 != 10) {
        ASSERT_TRUE(_reference.Add(f));
        _referenceIds.push_back(1000 + i);
      }
    }
    _catalogue.Ready();
    _reference.UpdateScales();
  }

  // The ranking by every part's full distance, then the filters: what the scan must give.
  std::vector<long long> Expected(const luu_ranking::Features& query, const lusearch::serve::Filters& filters,
                                  size_t top) {
    std::vector<long long> ids;
    for (const luu_ranking::Match& m : _reference.NearestExhaustive(query, _reference.Size())) {
      const long long id = _referenceIds[m.index];
      if (!lusearch::serve::Passes(*_catalogue.Find(id), filters)) continue;
      if (ids.size() < top) ids.push_back(id);
    }
    return ids;
  }

  static constexpr int kParts = 400;
  lusearch::serve::RankedCatalogue _catalogue;
  luu_ranking::Catalogue _reference;
  std::vector<long long> _referenceIds;
};

TEST_F(RankedCatalogueTest, FiltersKeepTheNearestPartsThatPassThemInTheRankingsOrder) {
  struct Case {
    const char* label;
    lusearch::serve::Filters filters;
  };
  std::vector<Case> cases(6);
  cases[0].label = "none";
  cases[1].label = "three holes or more (one part in five)";
  cases[1].filters.holesMin = 3;
  cases[2].label = "no holes, meshes left out";
  cases[2].filters.holesMax = 0;
  cases[3].label = "a hole of 4 mm";
  cases[3].filters.diameterMin = 3.5;
  cases[3].filters.diameterMax = 4.5;
  cases[4].label = "a word and a box side";
  cases[4].filters.words = {"PART-3"};
  cases[4].filters.sideMax[0] = 200;
  cases[5].label = "a side that only the last parts have";
  cases[5].filters.sideMin[2] = 10.0 + 395 + 10;
  for (int q : {0, 57, 399}) {
    const luu_ranking::Features query = SyntheticFeatures(q);
    for (const Case& c : cases) {
      std::vector<lusearch::serve::RankedPart> ranked;
      _catalogue.Rank(query, c.filters, 20, ranked);
      std::vector<long long> ids;
      for (const lusearch::serve::RankedPart& r : ranked) {
        ids.push_back(r.part.id);
        EXPECT_NEAR(r.similarity, std::exp(-r.distance), 1e-12);
      }
      EXPECT_EQ(ids, Expected(query, c.filters, 20)) << c.label << ", query " << q;
      EXPECT_FALSE(ids.empty()) << c.label << ", query " << q;
    }
  }
  // The part itself is its own nearest, at no distance.
  std::vector<lusearch::serve::RankedPart> ranked;
  _catalogue.Rank(SyntheticFeatures(57), lusearch::serve::Filters(), 1, ranked);
  ASSERT_EQ(ranked.size(), 1u);
  EXPECT_EQ(ranked[0].part.id, 1057);
  EXPECT_EQ(ranked[0].similarity, 1.0);
}

TEST_F(RankedCatalogueTest, ListsGoByNameWithEveryWordAndKeepPartsThatCannotBeRanked) {
  std::vector<lusearch::serve::PartInfo> parts;
  size_t total = 0;
  _catalogue.List({}, 0, 1000, parts, total);
  ASSERT_EQ(total, static_cast<size_t>(kParts));
  for (size_t i = 1; i < parts.size(); ++i) EXPECT_LT(parts[i - 1].name, parts[i].name);
  // Part 10 has no features: listed, found, never ranked.
  ASSERT_TRUE(_catalogue.Find(1010));
  std::vector<lusearch::serve::RankedPart> ranked;
  _catalogue.Rank(SyntheticFeatures(10), lusearch::serve::Filters(), kParts, ranked);
  EXPECT_EQ(ranked.size(), _reference.Size());
  for (const lusearch::serve::RankedPart& r : ranked) EXPECT_NE(r.part.id, 1010);

  _catalogue.List({"Part-3", "-13"}, 0, 1000, parts, total);
  std::vector<std::string> names;
  for (const lusearch::serve::PartInfo& p : parts) names.push_back(p.name);
  // Of the names "part-(i % 7)-i", only part 136 holds both, in any letter case.
  EXPECT_EQ(names, std::vector<std::string>{"part-3-136"});
  EXPECT_EQ(total, 1u);
  // Pages: an offset and a limit over the same order.
  _catalogue.List({}, 390, 50, parts, total);
  EXPECT_EQ(total, static_cast<size_t>(kParts));
  EXPECT_EQ(parts.size(), 10u);
  EXPECT_EQ(_catalogue.Find(424242), nullptr);
}

}  // namespace
