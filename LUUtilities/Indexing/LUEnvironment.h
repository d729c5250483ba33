// Environment values that the search context reads once per process.
#ifndef LUEnvironment_h
#define LUEnvironment_h

#include <string>

#include "VOKGetEnv.h"

namespace lu_environment {

/** A variable counts as set when it is present, whatever its value. */
struct EnvValue {
  bool set = false;
  std::string value;
};

inline EnvValue ReadEnv(const char* name) noexcept {
  EnvValue result;
  if (const char* value = VOKGetEnv(name)) {
    result.set = true;
    try {
      result.value = value;
    } catch (...) {
      // Out of memory: the variable still counts as set, with no value.
      result.value.clear();
    }
  }
  return result;
}

}  // namespace lu_environment

// The value of `variable`, looked up by the first call (thread-safe) and remembered.
#define LU_ONCE_PER_PROCESS_ENV(function, variable)                                  \
  const lu_environment::EnvValue& function() {                                       \
    static const lu_environment::EnvValue value = lu_environment::ReadEnv(variable); \
    return value;                                                                    \
  }

#endif
