// The ranking's light specs from the host's record, as LUIndexing::getSpecs fills it.
#ifndef LUU_RANKING_HOST_SPECS_H
#define LUU_RANKING_HOST_SPECS_H

#include "LULightSpecs.h"
#include "Ranking.h"

namespace luu_ranking {

/** The box sides, section boxes and holes of `specs`. The record does not say whether holes
 * could be found at all: `holesKnown` is the caller's (false for a mesh file such as an STL). */
PartSpecs FromLightSpecs(const LULightSpecs& specs, bool holesKnown);

}  // namespace luu_ranking

#endif
