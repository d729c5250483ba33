// Trace lines of the search feature, written to standard output when the
// environment variable "LU_Verbose" was set at library load.
#ifndef LUTrace_h
#define LUTrace_h

#include "LUUtilitiesExport.h"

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
