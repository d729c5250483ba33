// Derives a box and composes its upload message in a process whose environment
// the test chooses; prints the results after the system's own lines.
#include <cstdio>
#include <string>

#include "LUIndexing.h"
#include "StandaloneHost.h"
#include "TestParts.h"
#include "VOKDocument.h"
#include "TestSupport.h"

int main(int argc, char** argv) {
  luutest::UseBinaryStandardStreams();
  if (argc != 2) return 2;
  const std::string work = argv[1];
  VOKStandalone::SetTemporaryArea(work + "/area");
  const std::string part = work + "/box.step";
  if (!luutest::WriteStep(luutest::MakeBox(3, 2, 1), part)) return 3;
  VOKUnicodeString repository((work + "/repository").c_str());
  LUIndexing indexing(repository);
  VOKDocument* document = new VOKDocument(part.c_str());
  VOKUnicodeString argument, name = document->GetDisplayName();
  int derived = indexing.deriveData(argument, document, name);
  document->Release();
  std::printf("derive %d\n", derived);
  VOKUnicodeString message, key;
  int upload = indexing.getGETPOSTMessage(message, key);
  std::printf("upload %d\n", upload);
  return 0;
}
