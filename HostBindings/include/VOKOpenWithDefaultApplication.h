// Opening a file in the application the desktop associates with it.
#ifndef VOKOpenWithDefaultApplication_h
#define VOKOpenWithDefaultApplication_h

#include <string>

#include "VOKTypes.h"

/** Starts the desktop's default application on the file at `path` (UTF-16) and returns
 * without waiting for it. The path goes to the desktop's opener as one argument, through no
 * shell. S_OK when the opener was started, E_FAIL otherwise (an empty path, no opener). */
HB_API HRESULT VOKOpenWithDefaultApplication(const std::u16string& path);

#endif
