// Export macro of the LUUtilities library.
#ifndef LUUtilitiesExport_h
#define LUUtilitiesExport_h

#if defined(_WIN32)
#if defined(LUUTILITIES_BUILD)
// LUUTILITIES_BUILD must be defined only while building the library itself.
#define LU_API __declspec(dllexport)
#else
#define LU_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
// Keeps marked symbols exported under -fvisibility=hidden.
#define LU_API __attribute__((visibility("default")))
#else
#define LU_API
#endif

#endif
