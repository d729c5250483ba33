// Under AddressSanitizer only: the leak checker's suppressions for lusearch,
// which reads parts with Open CASCADE in its own process.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUSEARCH_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define LUSEARCH_ADDRESS_SANITIZER 1
#endif

#if defined(LUSEARCH_ADDRESS_SANITIZER)
// Open CASCADE keeps process-wide sessions (data exchange controllers, editors, memory pools)
// that it never frees. Its libraries carry no frame pointers, so their allocations can only be
// told apart by library.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libTKernel.so\n"
         "leak:libTKXSBase.so\n"
         "leak:libTKSTEP\n"
         "leak:libTKXDESTEP.so\n"
         "leak:libTKShHealing.so\n";
}

// Standard error stays the program's own: one line on failure, nothing on success.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
  return "print_suppressions=0";
}
#endif
