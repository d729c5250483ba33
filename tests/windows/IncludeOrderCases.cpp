/*
 * Holds one process-wide list that registrations append to; building it on first use makes static
 * initialization order irrelevant.
 */
#include "IncludeOrderCases.h"

namespace luutest {

namespace {
std::vector<IncludeOrderCase>& Cases() {
  static std::vector<IncludeOrderCase> cases;
  return cases;
}
}  // namespace

bool RegisterIncludeOrderCase(const IncludeOrderCase& unit) {
  Cases().push_back(unit);
  return true;
}

const std::vector<IncludeOrderCase>& IncludeOrderCases() { return Cases(); }

}  // namespace luutest
