#include "TestSupport.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace luutest {

bool UnderWine() {
#ifdef _WIN32
  // wine's ntdll exports its version; Windows' own does not.
  static const bool wine =
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
#else
  return false;
#endif
}

}  // namespace luutest
