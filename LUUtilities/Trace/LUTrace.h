// Trace lines of the search feature, written to standard output when the
// environment variable "LU_Verbose" was set at library load.
#ifndef LUTrace_h
#define LUTrace_h

#include "LUUtilitiesExport.h"

// Lets the compiler check the arguments against a printf format (the format is argument number
// `formatIndex`, the values start at `firstIndex`); nothing where the compiler has no such check.
// With MinGW the library formats with the C99 printf family, whatever the caller uses.
#if defined(__MINGW32__)
#define LU_PRINTF_FORMAT(formatIndex, firstIndex) __attribute__((__format__(gnu_printf, formatIndex, firstIndex)))
#elif defined(__GNUC__) || defined(__clang__)
#define LU_PRINTF_FORMAT(formatIndex, firstIndex) __attribute__((__format__(__printf__, formatIndex, firstIndex)))
#else
#define LU_PRINTF_FORMAT(formatIndex, firstIndex)
#endif

class LU_API LUTrace {
 public:
  /** Writes "[LU_TRACES-n]  " and the formatted message and a line end, then flushes. */
  static void Debug(const char* format, ...) LU_PRINTF_FORMAT(1, 2);
  /** Writes "[LU_INFO-n]  " and the formatted message and a line end, then flushes. */
  static void Info(const char* format, ...) LU_PRINTF_FORMAT(1, 2);
  /** True when tracing is on. */
  static bool getVerbose();
};

#endif
