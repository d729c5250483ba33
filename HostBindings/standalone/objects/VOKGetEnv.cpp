#include "VOKGetEnv.h"

#include <mutex>
#include <set>
#include <string>

#include "platform/Platform.h"

// The value is read from the process's environment at every call (the platform layer's reading:
// on Windows the process's own UTF-16 environment, in UTF-8 here). The values handed out are
// kept for the life of the process, as a pointer from getenv would be, and each distinct value
// once.
const char* VOKGetEnv(const char* name) {
  std::string value;
  if (!name || !standalone_host::platform::GetEnvironment(name, value)) return nullptr;
  static std::mutex lock;
  static std::set<std::string>* values = new std::set<std::string>;
  std::lock_guard<std::mutex> guard(lock);
  return values->insert(std::move(value)).first->c_str();
}
