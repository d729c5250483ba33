// Setting this process's own environment, as the system reads it (getenv), on
// every platform.
#ifndef LUU_TEST_ENVIRONMENT_H
#define LUU_TEST_ENVIRONMENT_H

#include <cstdlib>

namespace luutest {

/** Sets `name` to `value` for what this process reads from now on (on Windows, an empty value
 * removes the variable: use a child's environment for a set but empty one). */
inline void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
  ::_putenv_s(name, value);
#else
  ::setenv(name, value, 1);
#endif
}

/** Removes `name` from this process's environment. */
inline void UnsetEnv(const char* name) {
#ifdef _WIN32
  ::_putenv_s(name, "");
#else
  ::unsetenv(name);
#endif
}

}  // namespace luutest

#endif
