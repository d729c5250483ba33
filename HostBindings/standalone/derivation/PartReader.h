// The contained derivation: the part is read and meshed by the part reader
// program (luu-part-reader) in a child process with a CPU-time limit, an
// address-space limit and a wall-clock timeout, so that a hostile or broken
// part file ends in a result code, never in the host's own crash or hang.
#ifndef PartReader_h
#define PartReader_h

#include <functional>
#include <string>

#include "HostBindingsExport.h"
#include "derivation/DerivedPart.h"

namespace standalone_host {

/** The limits of the part reader, from the settings LUU_PART_READER_CPU_SECONDS (1 to
 * 86400), LUU_PART_READER_MEMORY_MB (1 to 2^30) and LUU_PART_READER_TIMEOUT_SECONDS (0.001 to
 * 86400; objects/HostSettings.h). */
struct PartReaderLimits {
  unsigned long cpuSeconds;
  unsigned long memoryMb;
  double timeoutSeconds;
};
HB_API PartReaderLimits PartReaderSettings();

/** The part reader program: beside the HostBindings library (a build tree), or at its
 * installed place relative to it; empty when neither exists. */
HB_API std::string PartReaderProgram();

/** Asked while a reader runs: true ends it (the program is being stopped). */
using StopCheck = std::function<bool()>;

/** DerivePart run in the part reader with the settings' limits: the same result codes, and
 * a crash, a signal, a timeout or a limit of the reader gives kDeriveUnreadable with
 * `part.failure` naming the cause. A box with no extent or no finite size is refused the same way.
 * The reader makes what `options` asks for besides (a preview) and writes no file. Once `stopped`
 * says so, the reader is ended at once and the cause is "the part's reading was stopped". */
HB_API int DeriveContained(const std::string& path, DerivedPart& part, const DeriveOptions& options = DeriveOptions(),
                           const StopCheck& stopped = StopCheck());
inline int DeriveContained(const std::string& path, DerivedPart& part, const StopCheck& stopped) {
  return DeriveContained(path, part, DeriveOptions(), stopped);
}

/** DeriveContained, or the reading of `path` that the program's PartReadAhead made (or is making)
 * when the file is still the one it read (StandaloneHost.h). */
int DeriveReadAhead(const std::string& path, DerivedPart& part);

}  // namespace standalone_host

#endif
