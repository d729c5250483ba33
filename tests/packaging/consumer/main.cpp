// Uses the installed library the way a search command would, and prints what it got.
#include <cstdio>

#include "LUIndexing.h"
#include "LUTrace.h"
#include "VOKMathPoint2Df.h"

int main() {
  LUIndexing indexing;
  indexing.setAppContext("LumenSearchCmd");
  VOKMathPoint2Df size;
  indexing.getWindowDimension(size);
  VOKUnicodeString escaped = LUIndexing::encodeURL("a b&c");
  std::printf("lumen=%d width=%g escaped=%s verbose=%d\n", indexing.isLumenContext() ? 1 : 0, size.x,
              escaped.ConvertToChar(), LUTrace::getVerbose() ? 1 : 0);
  return 0;
}
