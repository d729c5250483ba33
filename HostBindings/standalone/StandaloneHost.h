// Controls of the standalone host: what programs and tests use to stage a
// host around the library (start-up arguments, the temporary area, live-object
// counts, and the staging of later services). The library never includes this.
#ifndef StandaloneHost_h
#define StandaloneHost_h

#include <cstddef>
#include <functional>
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

// ---- XML documents and the debug view of metadata files ----
/** Largest XML file the host's DOM parser reads, in bytes (0 restores the default, 64 MiB).
 * It also bounds, per document, what entity references may add to attribute values. */
HB_API void SetXMLMaxFileSize(size_t bytes);
HB_API size_t XMLMaxFileSize();
/** While set, VOKOpenWithDefaultApplication hands the path (UTF-8) to `observer` instead of
 * starting the desktop's opener; an empty function restores the opener. */
HB_API void SetDefaultApplicationObserver(std::function<void(const std::string& path)> observer);

}  // namespace VOKStandalone

#endif
