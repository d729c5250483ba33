// The plain print of the library's error lines: always written, exactly as formatted.
#ifndef LUPrint_h
#define LUPrint_h

void LUPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif
