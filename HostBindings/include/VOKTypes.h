// Result codes, interface identifiers and the path separator of the platform.
#ifndef VOKTypes_h
#define VOKTypes_h

#include <cstdint>
#include <cstring>

#include "HostBindingsExport.h"

#if defined(_WIN32)
// The platform's own result type, codes and identifiers, so that a caller may
// include the platform's headers before or after these.
#include <windows.h>
#else
typedef int32_t HRESULT;
typedef uint32_t ULONG;

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_FAIL ((HRESULT)0x80004005)
#define E_UNEXPECTED ((HRESULT)0x8000FFFF)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_ACCESSDENIED ((HRESULT)0x80070005)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define E_NOTIMPL ((HRESULT)0x80004001)

#ifndef SUCCEEDED
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#endif
#ifndef FAILED
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#endif

/** A 128-bit interface or class identifier. */
struct IID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
typedef IID CLSID;

inline bool operator==(const IID& a, const IID& b) { return std::memcmp(&a, &b, sizeof(IID)) == 0; }
inline bool operator!=(const IID& a, const IID& b) { return !(a == b); }
#endif

/** The separator with which paths are composed: "\" on Windows, "/" elsewhere. */
#if defined(_WIN32)
#define VOK_PATH_SEPARATOR "\\"
#else
#define VOK_PATH_SEPARATOR "/"
#endif

#endif
