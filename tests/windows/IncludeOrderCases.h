// The results of the include-order units, gathered as they start.
#ifndef LUU_INCLUDE_ORDER_CASES_H
#define LUU_INCLUDE_ORDER_CASES_H

#include <vector>

class VOKMetaClass;

namespace luutest {

struct IncludeOrderCase {
  const char* header;
  const char* order;
  const char* failure;  // null when the unit saw everything as it should
  // Calls an inline member that the platform's macros rename: the unit links
  // only when no exported symbol is needed for it.
  const char* (*metaClassName)(const VOKMetaClass& meta);
};

bool RegisterIncludeOrderCase(const IncludeOrderCase& unit);
const std::vector<IncludeOrderCase>& IncludeOrderCases();

}  // namespace luutest

#endif
