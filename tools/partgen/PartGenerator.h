// The project's own part families: small parametric parts made with Open
// CASCADE, for the retrieval benchmark and the built-in catalogue. Members of
// a family differ in size within a range, in proportions, in counts (holes,
// pins, balls), and in placement and orientation; some families are hard to
// tell apart (pin headers of two pitches, plates with 4 or 6 holes, round and
// square flanges). Every member is the same on every run.
#ifndef LUU_PART_GENERATOR_H
#define LUU_PART_GENERATOR_H

#include <TopoDS_Shape.hxx>
#include <cstdint>
#include <gp_Trsf.hxx>
#include <string>
#include <vector>

namespace luu_partgen {

struct Family {
  const char* name;  // "plate-4-holes", ...
  int members;
};

/** The families, in a fixed order. */
const std::vector<Family>& Families();

/** Member `member` of family `family` as modelled (its own placement), or a null shape when
 * either is out of range or the modelling failed. Set 0 holds the benchmark's members; any other
 * `set` draws the family's members anew from the same ranges of sizes, proportions and counts
 * (parts on which nothing was chosen, to check a choice made on set 0). */
TopoDS_Shape MakeMember(size_t family, int member, uint32_t set = 0);

/** The member's placement: a turn about an axis and a move, both drawn from the member. */
gp_Trsf MemberPlacement(size_t family, int member, uint32_t set = 0);

/** The member placed (MakeMember moved by MemberPlacement). */
TopoDS_Shape MakePlacedMember(size_t family, int member, uint32_t set = 0);

enum class Format { kStep, kStlBinary };

/** Writes `shape` (millimetres) to `path`; an STL is meshed with `deflection` (mm). False when
 * it cannot be written. */
bool WriteShape(const TopoDS_Shape& shape, const std::string& path, Format format, double deflection = 0.05);

/** Writes the placed member to `path`. */
bool WriteMember(size_t family, int member, const std::string& path, Format format = Format::kStep, uint32_t set = 0);

}  // namespace luu_partgen

#endif
