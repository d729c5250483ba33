// The leak checker's suppressions for a test program that reads parts with Open CASCADE in its
// own process (the tests' fixtures are made with it): included once, by TestSupport.cpp; the leak
// checker asks the program itself for them.
//
// Open CASCADE keeps process-wide sessions (data exchange controllers, editors,
// memory pools, the document framework's table of presentation drivers) that it
// never frees. Its libraries carry no frame pointers, so
// their allocations can only be told apart by library.
#ifndef OpenCascadeLeakSuppressions_h
#define OpenCascadeLeakSuppressions_h

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VOK_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VOK_ADDRESS_SANITIZER 1
#endif

#if defined(VOK_ADDRESS_SANITIZER)
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libTKernel.so\n"
         "leak:libTKXSBase.so\n"
         "leak:libTKSTEP\n"
         "leak:libTKXDESTEP.so\n"
         "leak:libTKShHealing.so\n"
         "leak:libTKVCAF.so\n";
}
#endif

#endif
