// luu-part-reader: derives one part file in a process of its own, so that a
// file that crashes, hangs or exhausts the part kernel takes only this process
// down. The host (standalone/derivation/) starts it as
//   luu-part-reader --cpu-seconds N --memory-mb M --parent P [--preview] -- PART
// with the answer's pipe on descriptor 3 (on Windows its standard output), and
// reads the derived part from it (PartWire.h): with --preview, the part's
// binary glTF too. Before the file is opened the
// reader confines itself (ReaderPlatform.h): it ends with the host P, takes its
// limits, and starts no process and writes no file. On Windows the host's job
// object holds it so.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "PartGeometry.h"
#include "ReaderPlatform.h"
#include "derivation/PartWire.h"
#include "derivation/ReaderStatus.h"

namespace {

using namespace standalone_host;

void OutOfMemory() { std::_Exit(kReaderOutOfMemory); }

bool Number(const std::string& text, unsigned long& value) {
  if (text.empty() || text[0] == '-') return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoul(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0' && value > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!reader_platform::TakeAnswerOutput()) return kReaderAnswerLost;
  std::vector<std::string> arguments;
  if (!reader_platform::Arguments(argc, argv, arguments)) return kReaderBadUsage;
  DeriveOptions options;
  if (arguments.size() == 10 && arguments[7] == "--preview") {
    options.preview = true;
    arguments.erase(arguments.begin() + 7);
  }
  if (arguments.size() != 9 || arguments[1] != "--cpu-seconds" || arguments[3] != "--memory-mb" ||
      arguments[5] != "--parent" || arguments[7] != "--")
    return kReaderBadUsage;
  reader_platform::Confinement confinement;
  unsigned long parent = 0;
  if (!Number(arguments[2], confinement.cpuSeconds) || !Number(arguments[4], confinement.memoryMb) ||
      !Number(arguments[6], parent))
    return kReaderBadUsage;
  confinement.parent = static_cast<long long>(parent);
  const int confined = reader_platform::Confine(confinement);
  if (confined != kReaderAnswered) return confined;
  std::set_new_handler(OutOfMemory);

  DerivedPart part;
  errno = 0;
  int code = DerivePart(arguments[8], part, options);
  // An allocation refused by the limit: the part kernel reports it as a failure of its own.
  if (code != kDeriveOk && errno == ENOMEM) return kReaderOutOfMemory;
  if (code == kDeriveOk) {
    std::vector<part_views::ViewMesh> meshes;
    for (const DerivedMesh& mesh : part.meshes) meshes.push_back({&mesh.coordinates, &mesh.indices});
    part_views::ComputePartViews(meshes, part.views);
  }

  std::string answer;
  try {
    EncodeDerivedPart(code, part, answer);
  } catch (const std::bad_alloc&) {
    return kReaderOutOfMemory;
  }
  if (!reader_platform::WriteAnswer(answer)) return kReaderAnswerLost;
  // The derived part's memory is the kernel's to take back: no teardown that could still fail.
  std::_Exit(kReaderAnswered);
}
