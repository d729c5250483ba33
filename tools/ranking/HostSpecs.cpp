/*
 * Copies the host's light specs into a plain PartSpecs: box sides as high corner minus low,
 * section boxes by axis, then the holes. An exception while copying holes drops the whole list, so
 * a partial one is never returned.
 */
#include <exception>

#include "PLMHoleSpec.h"
#include "RankingHostSpecs.h"
#include "VOKMathBox.h"
#include "VOKMathPoint.h"

namespace luu_ranking {

PartSpecs FromLightSpecs(const LULightSpecs& specs, bool holesKnown) {
  PartSpecs out;
  const VOKMathPoint& low = specs.getBB().GetLow();
  const VOKMathPoint& high = specs.getBB().GetHigh();
  out.boxSize[0] = high.GetX() - low.GetX();
  out.boxSize[1] = high.GetY() - low.GetY();
  out.boxSize[2] = high.GetZ() - low.GetZ();
  for (int axis = 0; axis < 3; ++axis) out.hasSection[axis] = specs.getSectionBox(axis, out.section[axis]);
  out.holesKnown = holesKnown;
  const VOKListValPLMHoleSpec& holes = specs.getHoleConfig().getHoleList();
  try {
    // The host's list is indexed from 1 to Size() inclusive.
    for (int i = 1; i <= holes.Size(); ++i) {
      HoleSpec h;
      h.diameter = holes[i]._diameter;
      h.depth = holes[i]._depth;
      out.holes.push_back(h);
    }
  } catch (const std::exception&) {
    out.holes.clear();
    out.holesKnown = false;  // what could not be kept is not known
  }
  return out;
}

}  // namespace luu_ranking
