// Runs one tracing scenario in a process whose environment the test chose.
// Standard output carries only what the library wrote; what the probe saw goes
// to standard error.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Environment.h"
#include "LUIndexing.h"
#include "LUTrace.h"
#include "VOKString.h"
#include "TestSupport.h"

int main(int argc, char** argv) {
  luutest::UseBinaryStandardStreams();
  std::string scenario = argc > 1 ? argv[1] : "";
  std::fprintf(stderr, "verbose=%d\n", LUTrace::getVerbose() ? 1 : 0);
  if (scenario == "sequence") {
    LUTrace::Debug("first");
    LUTrace::Info("second");
    LUTrace::Debug("third %d", 3);
    LUTrace::Info("fourth %s", "4");
  } else if (scenario == "dockey") {
    LUTrace::Debug("Doc key: '%s'", "K");
  } else if (scenario == "separator") {
    LUTrace::Debug("==========\n");
    LUTrace::Debug("after");
  } else if (scenario == "set" || scenario == "clear") {
    // The switch was read at load: changing the variable now changes nothing.
    if (scenario == "set")
      luutest::SetEnv("LU_Verbose", "1");
    else
      luutest::UnsetEnv("LU_Verbose");
    LUTrace::Debug("after the change");
    std::fprintf(stderr, "verbose-after=%d\n", LUTrace::getVerbose() ? 1 : 0);
  } else if (scenario == "error-line") {
    // An error line of the library (written by its plain print) between two trace lines.
    LUTrace::Debug("before");
    LUIndexing indexing;
    indexing.setAppContext(VOKString("other"));
    LUTrace::Debug("after");
  } else if (scenario == "abort") {
    LUTrace::Debug("before abort");
    std::abort();
  } else if (scenario == "wait") {
    // The line must reach the reader while this process still runs.
    LUTrace::Info("waiting");
    char byte;
    while (read(0, &byte, 1) < 0) {
    }
    LUTrace::Info("done");
  } else {
    std::fprintf(stderr, "unknown scenario\n");
    return 2;
  }
  return 0;
}
