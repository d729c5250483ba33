// Under AddressSanitizer only: the leak checker's settings for lusearch, which
// reads parts with Open CASCADE in its own process.
#include "common/OpenCascadeLeakSuppressions.h"

#if defined(VOK_ADDRESS_SANITIZER)
// Standard error stays the program's own: one line on failure, nothing on success.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
  return "print_suppressions=0";
}
#endif
