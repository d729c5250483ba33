// The contained derivation: any file, above all mutated STEP text, ends in one of the
// derivation's result codes, with one line naming the cause on failure and a sound box on
// success; the part reader's crashes, hangs and limits never reach this process.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "derivation/PartReader.h"

namespace {

using luufuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Small limits, read at the first derivation: a hanging input ends well inside libFuzzer's
  // own time-out.
  setenv("LUU_PART_READER_CPU_SECONDS", "3", 1);
  setenv("LUU_PART_READER_TIMEOUT_SECONDS", "5", 1);
  setenv("LUU_PART_READER_MEMORY_MB", "1024", 1);
  luufuzz::SilenceStandardOutput();
  Check(!standalone_host::PartReaderProgram().empty(), "no part reader beside the host library");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = luufuzz::PrivateDirectory() + "/part.stp";
  luufuzz::WriteBytes(path, data, size);
  standalone_host::DerivedPart part;
  const int code = standalone_host::DeriveContained(path, part);
  Check(code == standalone_host::kDeriveOk || code == standalone_host::kDeriveUnreadable ||
            code == standalone_host::kDeriveNoGeometry,
        "the derivation gave a code it does not have");
  if (code != standalone_host::kDeriveOk) {
    Check(!part.failure.empty(), "a failure without its cause");
    Check(part.failure.find('\n') == std::string::npos, "a cause of more than one line");
    Check(part.meshes.empty(), "a failure kept a mesh");
    return 0;
  }
  bool extent = false;
  for (int k = 0; k < 3; ++k) {
    Check(std::isfinite(part.boxOrigin[k]) && std::isfinite(part.boxSize[k]) && part.boxSize[k] >= 0,
          "a derived box that is not finite");
    extent = extent || part.boxSize[k] > 0;
  }
  Check(extent, "a derived box without extent");
  Check(!part.meshes.empty(), "a derived part without a mesh");
  for (const standalone_host::DerivedMesh& mesh : part.meshes) {
    Check(mesh.coordinates.size() % 3 == 0 && mesh.indices.size() % 3 == 0, "a mesh with a partial vertex or triangle");
    for (uint32_t index : mesh.indices) Check(index < mesh.coordinates.size() / 3, "a mesh index past its vertices");
  }
  return 0;
}
