// The desktop's default action on a file, as each platform has it (posix/ and
// windows/DesktopOpener.cpp): VOKOpenWithDefaultApplication hands the file on to
// it when no observer is set. Internal to the standalone host.
#ifndef DesktopOpener_h
#define DesktopOpener_h

#include <string>

#include "VOKTypes.h"

namespace standalone_host {

/** Opens `file` (UTF-8; `path` is the same in UTF-16) in its default application, not waiting for
 * it: S_OK once that was started. */
HRESULT OpenWithDesktop(const std::string& file, const std::u16string& path);

}  // namespace standalone_host

#endif
