// Derives one part file in a fresh process, where nothing but the host has
// touched Open CASCADE's messenger, and prints the run's result.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <cstdio>
#include <string>

#include "DerIntentConfig.h"
#include "StandaloneHost.h"
#include "VOKDocument.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
#ifdef _WIN32
  // Lines end in "\n" as on every platform: standard output in binary mode.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  VOKStandalone::SetTemporaryArea(argv[2]);
  DerIntentConfig config;
  VOKDocument* document = new VOKDocument(argv[1]);
  VOKUnicodeString key("quiet"), argument;
  VOKListValVOKUnicodeString intents;
  int result = config.run(document, key, argument, intents);
  document->Release();
  std::printf("run %d\n", result);
  return 0;
}
