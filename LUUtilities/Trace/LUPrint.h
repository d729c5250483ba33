// The plain print of the library's error lines: always written, exactly as formatted.
#ifndef LUPrint_h
#define LUPrint_h

// The compiler checks the arguments against the format where it can (with
// MinGW, the C99 form the library is built to print with).
#if defined(__MINGW32__)
#define LUPRINT_FORMAT_CHECK __attribute__((format(gnu_printf, 1, 2)))
#elif defined(__GNUC__)
#define LUPRINT_FORMAT_CHECK __attribute__((format(printf, 1, 2)))
#else
#define LUPRINT_FORMAT_CHECK
#endif

void LUPrint(const char* format, ...) LUPRINT_FORMAT_CHECK;

#endif
