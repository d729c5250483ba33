// Derives a box and composes its upload message in a process whose environment
// the test chooses; prints the results after the system's own lines.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <cstdio>
#include <string>

#include "LUIndexing.h"
#include "StandaloneHost.h"
#include "TestParts.h"
#include "VOKDocument.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
#ifdef _WIN32
  // Lines end in "\n" as on every platform: standard output in binary mode.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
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
