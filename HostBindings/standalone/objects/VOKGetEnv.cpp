#include "VOKGetEnv.h"

#include <cstdlib>

#ifdef _WIN32
#include <mutex>
#include <set>
#include <string>

#include "common/windows/StandaloneWindows.h"

// Windows keeps the environment in UTF-16; the host bindings speak UTF-8. The values handed out
// are kept for the life of the process, as a pointer from getenv would be.
const char* VOKGetEnv(const char* name) {
  std::wstring wideName;
  if (!name || !standalone_host::ToWide(name, wideName) || wideName.empty()) return nullptr;
  const wchar_t* value = ::_wgetenv(wideName.c_str());
  if (!value) return nullptr;
  std::string text;
  if (!standalone_host::ToUtf8(value, text)) return nullptr;  // an unpaired surrogate is no text
  static std::mutex lock;
  static std::set<std::string> values;
  std::lock_guard<std::mutex> guard(lock);
  return values.insert(text).first->c_str();
}
#else
const char* VOKGetEnv(const char* name) { return name ? std::getenv(name) : nullptr; }
#endif
