/*
 * Prints numbered trace lines to standard output when verbose mode was found on at load, and
 * unnumbered text through LUPrint regardless of that mode. Debug and Info share WriteLine but
 * count separately.
 */
#include "LUTrace.h"

#include <cstdarg>
#include <cstdio>

#include "LUPrint.h"
#include "VOKGetEnv.h"

namespace {

// Read once, when the library is loaded; never again.
const bool s_verbose = VOKGetEnv("LU_Verbose") != nullptr;
int s_debugCounter = 0;
int s_infoCounter = 0;

// The prefix must hold one integer conversion for the counter, which starts at 0. A null format
// still uses up a number and prints a line.
void WriteLine(const char* prefix, int& counter, const char* format, va_list arguments) {
  std::printf(prefix, counter);
  ++counter;
  if (format) std::vprintf(format, arguments);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

}  // namespace

void LUTrace::Debug(const char* format, ...) {
  if (!s_verbose) return;
  va_list arguments;
  va_start(arguments, format);
  WriteLine("[LU_TRACES-%i]  ", s_debugCounter, format, arguments);
  va_end(arguments);
}

void LUTrace::Info(const char* format, ...) {
  if (!s_verbose) return;
  va_list arguments;
  va_start(arguments, format);
  WriteLine("[LU_INFO-%i]  ", s_infoCounter, format, arguments);
  va_end(arguments);
}

bool LUTrace::getVerbose() { return s_verbose; }

void LUPrint(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  if (format) std::vprintf(format, arguments);
  va_end(arguments);
}
