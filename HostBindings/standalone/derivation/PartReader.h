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

/** The limits of the part reader, from LUU_PART_READER_CPU_SECONDS,
 * LUU_PART_READER_MEMORY_MB and LUU_PART_READER_TIMEOUT_SECONDS (read once per
 * process; anything but a positive number leaves the default). */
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
 * Once `stopped` says so, the reader is ended at once and the cause is "the part's reading was
 * stopped". */
HB_API int DeriveContained(const std::string& path, DerivedPart& part, const StopCheck& stopped = StopCheck());

/** DeriveContained, or the reading of `path` that the program's PartReadAhead made (or is making)
 * when the file is still the one it read (StandaloneHost.h). */
int DeriveReadAhead(const std::string& path, DerivedPart& part);

}  // namespace standalone_host

#endif
