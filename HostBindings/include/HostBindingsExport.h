// Export macro of the HostBindings library: both libraries build with hidden
// visibility and export exactly their public classes, as a Windows DLL would.
#ifndef HostBindingsExport_h
#define HostBindingsExport_h

#if defined(_WIN32)
#if defined(HOSTBINDINGS_BUILD)
#define HB_API __declspec(dllexport)
#else
#define HB_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define HB_API __attribute__((visibility("default")))
#else
#define HB_API
#endif

#endif
