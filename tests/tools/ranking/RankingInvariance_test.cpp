// The ranking is unchanged by what does not change a part: a member of a part family, turned by
// random rotations, mirrored, moved, or meshed again at another tolerance (as an STL file, which
// also knows no holes), stays nearer to itself than to any other member of its family. Every
// variant is derived through the contained part reader, as a search derives it.
#include <gtest/gtest.h>

#include <BRepBuilderAPI_Transform.hxx>
#include <cctype>
#include <cmath>
#include <gp_Ax2.hxx>
#include <gp_Quaternion.hxx>
#include <random>
#include <string>
#include <vector>

#include "PartGenerator.h"
#include "RankedParts.h"
#include "Ranking.h"
#include "TestSupport.h"

namespace {

using luu_ranking::Features;

struct Variant {
  std::string label;
  gp_Trsf placement;  // applied to the placed member
  bool mesh;          // written as an STL meshed with `deflection`
  double deflection;
};

gp_Trsf RandomTurn(std::mt19937& random) {
  std::uniform_real_distribution<double> u(0, 1);
  const double u1 = u(random), u2 = 2 * M_PI * u(random), u3 = 2 * M_PI * u(random);
  gp_Trsf turn;
  turn.SetRotation(gp_Quaternion(std::sqrt(1 - u1) * std::sin(u2), std::sqrt(1 - u1) * std::cos(u2),
                                 std::sqrt(u1) * std::sin(u3), std::sqrt(u1) * std::cos(u3)));
  return turn;
}

std::vector<Variant> Variants() {
  std::mt19937 random(2027);
  std::vector<Variant> variants;
  for (int i = 0; i < 2; ++i) variants.push_back({"turned " + std::to_string(i + 1), RandomTurn(random), false, 0});
  gp_Trsf mirror;
  mirror.SetMirror(gp_Ax2(gp_Pnt(3, -2, 5), gp_Dir(1, 2, -1)));
  variants.push_back({"mirrored", mirror, false, 0});
  gp_Trsf move;
  move.SetTranslation(gp_Vec(250, -80, 40));
  variants.push_back({"moved", move, false, 0});
  variants.push_back({"meshed coarsely", gp_Trsf(), true, 0.2});
  variants.push_back({"meshed finely and turned", RandomTurn(random), true, 0.01});
  return variants;
}

class RankingInvariance : public luutest::HostTest, public ::testing::WithParamInterface<const char*> {
 protected:
  size_t Family() const {
    const auto& families = luu_partgen::Families();
    for (size_t f = 0; f < families.size(); ++f)
      if (std::string(families[f].name) == GetParam()) return f;
    ADD_FAILURE() << "no family " << GetParam();
    return 0;
  }
  Features Derive(const TopoDS_Shape& shape, const std::string& name, bool mesh, double deflection) {
    const std::string path = _temp / (name + (mesh ? ".stl" : ".stp"));
    EXPECT_TRUE(luu_partgen::WriteShape(
        shape, path, mesh ? luu_partgen::Format::kStlBinary : luu_partgen::Format::kStep, deflection))
        << name;
    return luutest::RankedPart(path, name);
  }
};

TEST_P(RankingInvariance, AVariantOfAMemberIsNearerToItThanToAnyOtherMemberOfItsFamily) {
  const size_t family = Family();
  const int members = luu_partgen::Families()[family].members;
  std::vector<Features> parts;
  for (int m = 0; m < members; ++m)
    parts.push_back(Derive(luu_partgen::MakePlacedMember(family, m), "member-" + std::to_string(m), false, 0));
  const luu_ranking::Scales scales = luu_ranking::ComputeScales(parts);
  // Two members: the first, and one from the middle of the family's range.
  for (int m : {0, members / 2}) {
    const TopoDS_Shape placed = luu_partgen::MakePlacedMember(family, m);
    for (const Variant& v : Variants()) {
      SCOPED_TRACE("member " + std::to_string(m) + ", " + v.label);
      const TopoDS_Shape shape = BRepBuilderAPI_Transform(placed, v.placement, true).Shape();
      const Features variant = Derive(shape, "variant", v.mesh, v.deflection);
      EXPECT_EQ(variant.Has(luu_ranking::kHoles), !v.mesh);
      const double own = luu_ranking::Distance(variant, parts[static_cast<size_t>(m)], scales);
      EXPECT_EQ(own, luu_ranking::Distance(parts[static_cast<size_t>(m)], variant, scales));
      for (int other = 0; other < members; ++other) {
        if (other == m) continue;
        EXPECT_LT(own, luu_ranking::Distance(variant, parts[static_cast<size_t>(other)], scales))
            << "nearer to member " << other;
      }
    }
  }
}

// Plates told apart by their holes, flanges whose in-plane axes the spread leaves free (square and
// round), pins thinner than a pixel, a hexagon.
INSTANTIATE_TEST_SUITE_P(Families, RankingInvariance,
                         ::testing::Values("plate-4-holes", "flange-square", "flange-round", "pin-header-2.54",
                                           "hex-nut"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (const char* c = info.param; *c; ++c) name += std::isalnum(*c) ? *c : '_';
                           return name;
                         });

}  // namespace
