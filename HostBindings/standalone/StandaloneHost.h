// Controls of the standalone host: what programs and tests use to stage a
// host around the library (start-up arguments, the temporary area, live-object
// counts, and the staging of later services). The library never includes this.
#ifndef StandaloneHost_h
#define StandaloneHost_h

#include <string>
#include <utility>
#include <vector>

#include "HostBindingsExport.h"

namespace VOKStandalone {

// ---- live host objects ----
/** Number of live host objects (reference-counted objects, derivation operators,
 * representations, logon panels): a scenario that released everything it obtained
 * leaves it where it found it. */
HB_API long LiveObjectCount();

// ---- start-up arguments (read by WVYSysTSGetArg) ----
HB_API void SetStartupArgument(const std::string& name, const std::string& value);
HB_API void RemoveStartupArgument(const std::string& name);
HB_API void ClearStartupArguments();
/** Takes words NAME=VALUE; on a word without "=" gives false and names it in `error`. */
HB_API bool SetStartupArguments(const std::vector<std::string>& words, std::string& error);
/** Reads NAME=VALUE lines (blank lines and lines starting with "#" are skipped). */
HB_API bool LoadStartupArgumentsFile(const std::string& path, std::string& error);

// ---- temporary area ----
/** The per-user private directory under which working directories are made.
 * Default: "$LUU_TEMPORARY_AREA", else "$XDG_CACHE_HOME/luutilities", else "$HOME/.cache/luutilities". */
HB_API std::string TemporaryArea();
/** Moves the temporary area (tests give each scenario its own). */
HB_API void SetTemporaryArea(const std::string& directory);

// ---- zip extraction (VOKSysZipFile::ExtractAll) ----
/** Caps on what one extraction may unpack: the sum of the entries' sizes in bytes and the
 * number of entries. Defaults: "$LUU_ZIP_MAX_BYTES" (else 4 GiB) and "$LUU_ZIP_MAX_ENTRIES"
 * (else 100000), read once per process. */
HB_API void SetZipExtractionLimits(unsigned long long maxBytes, unsigned long long maxEntries);
/** Back to the defaults above. */
HB_API void ResetZipExtractionLimits();
HB_API unsigned long long ZipMaxBytes();
HB_API unsigned long long ZipMaxEntries();
/** Number of threads that write an archive's files: 0 (the default) chooses from the
 * archive and the machine, 1 writes everything on the calling thread. */
HB_API void SetZipExtractionThreads(int threads);

}  // namespace VOKStandalone

#endif
