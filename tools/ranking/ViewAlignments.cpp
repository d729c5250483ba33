/*
 * Builds one shared table of the 48 signed axis permutations, each stored as where it sends the 13
 * directions. A direction and its opposite count as one, with the sign kept in reversed.
 */
#include "ViewAlignments.h"

#include <cstdlib>

namespace luu_ranking {
namespace detail {

const int kDirections[kViewDirections][3] = {{1, 0, 0}, {0, 1, 0},  {0, 0, 1},  // the axes
                                             {1, 1, 0}, {1, -1, 0}, {1, 0, 1},  {1, 0, -1},
                                             {0, 1, 1}, {0, 1, -1},                           // plane diagonals
                                             {1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {-1, 1, 1}};  // octant diagonals

namespace {

struct Table {
  Alignment alignments[kAlignmentCount];
  Table() {
    static const int kPermutations[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    int n = 0;
    for (const auto& p : kPermutations)
      for (int signs = 0; signs < 8; ++signs) {
        Alignment& a = alignments[n++];
        for (int i = 0; i < kViewDirections; ++i) {
          int image[3];
          // With p = {1, 0, 2} and signs = 1, direction 1 (0, 1, 0) becomes (-1, 0, 0): target 0,
          // reversed.
          for (int k = 0; k < 3; ++k) image[k] = kDirections[i][p[k]] * ((signs >> k) & 1 ? -1 : 1);
          a.target[i] = -1;
          for (int j = 0; j < kViewDirections && a.target[i] < 0; ++j)
            for (int s : {1, -1})
              if (image[0] == s * kDirections[j][0] && image[1] == s * kDirections[j][1] &&
                  image[2] == s * kDirections[j][2]) {
                a.target[i] = j;
                a.reversed[i] = s < 0;
                break;
              }
          if (a.target[i] < 0) std::abort();  // the set of directions is closed under the group
        }
      }
  }
};

}  // namespace

const Alignment* Alignments() {
  // Built on the first call; C++ makes this initialisation thread-safe.
  static const Table table;
  return table.alignments;
}

// Relies on the order of kDirections: indices 0-2, 3-8, then 9-12.
int DirectionClass(int direction) { return direction < 3 ? 0 : direction < 9 ? 1 : 2; }

}  // namespace detail
}  // namespace luu_ranking
