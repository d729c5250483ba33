// A host of the part reader and nothing else: derives PART in the contained
// derivation and writes the result to RESULT as "code N", "failure TEXT" and
// "meshes N" lines. Linked to the host's library alone, so that a copy of it in
// another directory finds the reader placed beside it there.
//   PartReaderHost_probe PART RESULT
#include <cstdio>
#include <string>

#include "derivation/PartReader.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  standalone_host::DerivedPart part;
  const int code = standalone_host::DeriveContained(argv[1], part);
  const std::string result = "code " + std::to_string(code) + "\nfailure " + part.failure + "\nmeshes " +
                             std::to_string(part.meshes.size()) + "\n";
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) return 3;
  const bool written = std::fwrite(result.data(), 1, result.size(), out) == result.size();
  return std::fclose(out) == 0 && written ? 0 : 3;
}
