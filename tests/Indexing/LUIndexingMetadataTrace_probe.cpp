// Reads the metadata file of document KEY in REPOSITORY in a process of its own
// (tracing is chosen once, when the library loads) and prints what it got after
// a marker line: LUIndexingMetadataTrace_probe REPOSITORY KEY
#include <cstdio>

#include "LUIndexing.h"
#include "LUIndexingInspector.h"
#include "PLMHoleSpec.h"
#include "TestSupport.h"

int main(int argc, char** argv) {
  luutest::UseBinaryStandardStreams();
  if (argc != 3) return 2;
  int result;
  VOKListValVOKUnicodeString names, values;
  VOKListValPLMHoleSpec holes;
  {
    VOKUnicodeString repository(argv[1]);
    LUIndexing indexing(repository);
    LUIndexingInspector::DocKey(indexing) = argv[2];
    std::printf("--- reading\n");
    std::fflush(stdout);
    result = LUIndexingInspector::ExtractContext(indexing, names, values, holes);
    std::fflush(stdout);
  }
  std::printf("--- result %d, %d properties, %d holes\n", result, names.Size(), holes.Size());
  return 0;
}
