/*
 * Answers what differs between platforms for the tests: whether Windows code runs under wine, how
 * to write standard output without line end translation, and the peak memory of the process.
 */
#include "TestSupport.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After <windows.h>.
#include <psapi.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace luutest {

bool UnderWine() {
#ifdef _WIN32
  // wine's ntdll exports its version; Windows' own does not.
  static const bool wine = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
#else
  return false;
#endif
}

void UseBinaryStandardStreams() {
#ifdef _WIN32
  // Text already buffered goes out in the old mode before the switch.
  std::fflush(stdout);
  std::fflush(stderr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
}

size_t PeakMemoryBytes() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
#else
  std::ifstream status("/proc/self/status");
  std::string line;
  // The value is in kB: "VmHWM: 2048 kB" gives 2097152. A result of 0 means that the peak is
  // unknown.
  while (std::getline(status, line))
    if (line.compare(0, 6, "VmHWM:") == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
  return 0;
#endif
}

}  // namespace luutest
