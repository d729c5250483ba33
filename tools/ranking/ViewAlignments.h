// The alignments of two view descriptors: the 48 signed permutations of the
// principal axes (every turn and mirror image that maps the axes onto
// themselves), each seen as where it takes the 13 view directions.
#ifndef LUU_RANKING_VIEW_ALIGNMENTS_H
#define LUU_RANKING_VIEW_ALIGNMENTS_H

#include "Ranking.h"

namespace luu_ranking {
namespace detail {

/** The 13 view directions (not normalised), in the descriptor's order. */
extern const int kDirections[kViewDirections][3];

struct Alignment {
  int target[kViewDirections];     // direction i of one part meets direction target[i] of the other
  bool reversed[kViewDirections];  // ... seen from the other side: its two depth images swap
};

/** The 48 alignments; the first is the identity. */
const Alignment* Alignments();
constexpr int kAlignmentCount = 48;

/** Which class a direction belongs to (0 axes, 1 plane diagonals, 2 octant diagonals): an
 * alignment maps each class onto itself. */
int DirectionClass(int direction);

}  // namespace detail
}  // namespace luu_ranking

#endif
