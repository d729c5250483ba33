// The plain print of the library's error lines: always written, exactly as formatted.
#ifndef LUPrint_h
#define LUPrint_h

#include "LUUtilitiesExport.h"

// The compiler checks the arguments against the format where it can (with MinGW, the C99 form
// the library is built to print with).
void LUPrint(const char* format, ...) LU_PRINTF_FORMAT(1, 2);

#endif
