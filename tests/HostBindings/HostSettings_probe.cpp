// Prints the standalone host's settings as it reads them from this process's environment, one
// "NAME=VALUE" a line (times in seconds, as the settings give them).
#include <cstdio>

#include "StandaloneHost.h"
#include "TestSupport.h"
#include "derivation/PartReader.h"

int main() {
  luutest::UseBinaryStandardStreams();
  const standalone_host::PartReaderLimits reader = standalone_host::PartReaderSettings();
  std::printf("LUU_HTTP_CONNECT_TIMEOUT=%g\n", VOKStandalone::HttpConnectTimeoutMilliseconds() / 1000.0);
  std::printf("LUU_HTTP_TIMEOUT=%g\n", VOKStandalone::HttpTimeoutMilliseconds() / 1000.0);
  std::printf("LUU_HTTP_MAX_BYTES=%llu\n", VOKStandalone::HttpMaxBodyBytes());
  std::printf("LUU_ZIP_MAX_BYTES=%llu\n", VOKStandalone::ZipMaxBytes());
  std::printf("LUU_ZIP_MAX_ENTRIES=%llu\n", VOKStandalone::ZipMaxEntries());
  std::printf("LUU_ZIP_MAX_DEPTH=%llu\n", VOKStandalone::ZipMaxDepth());
  std::printf("LUU_ZIP_MAX_NAME_BYTES=%llu\n", VOKStandalone::ZipMaxNameBytes());
  std::printf("LUU_PART_READER_CPU_SECONDS=%lu\n", reader.cpuSeconds);
  std::printf("LUU_PART_READER_MEMORY_MB=%lu\n", reader.memoryMb);
  std::printf("LUU_PART_READER_TIMEOUT_SECONDS=%g\n", reader.timeoutSeconds);
  std::printf("LUU_TEMPORARY_AREA_WAIT_SECONDS=%g\n", VOKStandalone::TemporaryAreaWaitSeconds());
  return 0;
}
