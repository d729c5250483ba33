// Environment lookup of the host.
#ifndef VOKGetEnv_h
#define VOKGetEnv_h

#include "VOKTypes.h"

/** The value of environment variable `name`, or null when it is not set. */
HB_API const char* VOKGetEnv(const char* name);

#endif
