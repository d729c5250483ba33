// Export macro of the LUUtilities library, and the check of its printf formats: the compiler-
// specific constructs of its public headers, each with a fallback for other compilers.
#ifndef LUUtilitiesExport_h
#define LUUtilitiesExport_h

#if defined(_WIN32)
#if defined(LUUTILITIES_BUILD)
#define LU_API __declspec(dllexport)
#else
#define LU_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define LU_API __attribute__((visibility("default")))
#else
#define LU_API
#endif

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

#endif
