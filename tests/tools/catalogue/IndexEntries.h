// What a catalogue index holds, read through its library: for the tests of the index and of the
// lusearch commands that keep it.
#ifndef LUU_TEST_INDEX_ENTRIES_H
#define LUU_TEST_INDEX_ENTRIES_H

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "CatalogueIndex.h"

namespace luutest {

/** Every entry of `index` by its path (a failure to read it fails the test). */
inline std::map<std::string, catalogue::Entry> IndexEntries(catalogue::Index& index) {
  std::map<std::string, catalogue::Entry> entries;
  std::string error;
  EXPECT_TRUE(index.ForEach(
      [&entries](long long, const catalogue::Entry& e) {
        entries[e.path] = e;
        return true;
      },
      error))
      << error;
  return entries;
}

}  // namespace luutest

#endif
