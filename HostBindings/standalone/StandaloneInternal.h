// Helpers shared by the standalone host's sources; not part of any interface.
#ifndef StandaloneInternal_h
#define StandaloneInternal_h

#include <unistd.h>

#include <cerrno>
#include <string>

namespace vok_standalone {

/** Makes `path` and its missing parents with owner-only permissions; never follows into a non-directory. */
bool MakePrivateDirectories(const std::string& path);
/** Makes sure the temporary area exists, is ours and is owner-only; gives its path. */
bool EnsureTemporaryArea(std::string& area);

}  // namespace vok_standalone

#endif
