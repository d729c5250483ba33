// Derives one part file in a fresh process, where nothing but the host has
// touched Open CASCADE's messenger, and prints the run's result.
#include <cstdio>
#include <string>

#include "DerIntentConfig.h"
#include "StandaloneHost.h"
#include "TestSupport.h"
#include "VOKDocument.h"

int main(int argc, char** argv) {
  luutest::UseBinaryStandardStreams();
  if (argc != 3) return 2;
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
