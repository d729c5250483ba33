/*
 * Reads the environment; a null name gives null, like an unset variable.
 */
#include "VOKGetEnv.h"

#include <cstdlib>

const char* VOKGetEnv(const char* name) { return name ? std::getenv(name) : nullptr; }
