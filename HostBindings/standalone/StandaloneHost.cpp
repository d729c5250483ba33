#include "StandaloneHost.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include "VOKSysTSUnicodeString.h"
#include "WVYSysTSGetArg.h"
#include "common/StandaloneInternal.h"
#include "platform/Platform.h"

namespace standalone_host {
extern std::atomic<long> g_liveObjects;
}

namespace {

struct Arguments {
  std::mutex lock;
  std::map<std::string, std::string> values;
};

Arguments& TheArguments() {
  static Arguments* arguments = new Arguments;
  return *arguments;
}

struct TemporaryAreaSetting {
  std::mutex lock;
  std::string directory;
  bool chosen = false;
};

TemporaryAreaSetting& TheTemporaryArea() {
  static TemporaryAreaSetting* setting = new TemporaryAreaSetting;
  return *setting;
}

std::string DefaultTemporaryArea() {
  namespace platform = standalone_host::platform;
  if (std::string area; platform::GetEnvironment("LUU_TEMPORARY_AREA", area) && !area.empty()) return area;
  if (std::string cache; platform::UserCacheDirectory(cache)) return cache + VOK_PATH_SEPARATOR "luutilities";
  return "luutilities-cache";
}

}  // namespace

namespace VOKStandalone {

long LiveObjectCount() { return standalone_host::g_liveObjects.load(); }

void SetStartupArgument(const std::string& name, const std::string& value) {
  Arguments& a = TheArguments();
  std::lock_guard<std::mutex> guard(a.lock);
  a.values[name] = value;
}

void RemoveStartupArgument(const std::string& name) {
  Arguments& a = TheArguments();
  std::lock_guard<std::mutex> guard(a.lock);
  a.values.erase(name);
}

void ClearStartupArguments() {
  Arguments& a = TheArguments();
  std::lock_guard<std::mutex> guard(a.lock);
  a.values.clear();
}

bool SetStartupArguments(const std::vector<std::string>& words, std::string& error) {
  for (const std::string& word : words) {
    size_t equal = word.find('=');
    if (equal == std::string::npos || equal == 0) {
      // Never echo the word: it may hold a ticket.
      error = "start-up argument without NAME=: expected NAME=VALUE";
      return false;
    }
  }
  for (const std::string& word : words) {
    size_t equal = word.find('=');
    SetStartupArgument(word.substr(0, equal), word.substr(equal + 1));
  }
  return true;
}

bool LoadStartupArgumentsFile(const std::string& path, std::string& error) {
  // Only a regular file: a directory reads as an empty file, a pipe waits for a writer, a device
  // may never end. A few NAME=VALUE lines fit well below the size bound.
  const std::uintmax_t kMostBytes = 1 << 20;
  std::ifstream in;
  std::uintmax_t size = 0;
  try {
    // The name is UTF-8 text on every system.
    const std::filesystem::path name = std::filesystem::u8path(path);
    std::error_code status;
    const bool regular = std::filesystem::is_regular_file(name, status);
    if (regular) size = std::filesystem::file_size(name, status);
    if (regular && !status) in.open(name);
  } catch (const std::exception&) {
    in.setstate(std::ios::failbit);  // a name that is not text
  }
  if (!in.is_open() || !in) {
    error = "cannot read the arguments file '" + path + "'";
    return false;
  }
  if (size > kMostBytes) {
    error = "the arguments file '" + path + "' is larger than 1 MiB";
    return false;
  }
  std::vector<std::string> words;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t equal = line.find('=');
    if (equal == std::string::npos || equal == 0) {
      error = "line " + std::to_string(number) + " of '" + path + "' is not NAME=VALUE";
      return false;
    }
    words.push_back(line);
  }
  if (in.bad()) {
    error = "cannot read the arguments file '" + path + "'";
    return false;
  }
  return SetStartupArguments(words, error);
}

std::string TemporaryArea() {
  TemporaryAreaSetting& t = TheTemporaryArea();
  std::lock_guard<std::mutex> guard(t.lock);
  if (!t.chosen) {
    t.directory = DefaultTemporaryArea();
    t.chosen = true;
  }
  return t.directory;
}

void SetTemporaryArea(const std::string& directory) {
  TemporaryAreaSetting& t = TheTemporaryArea();
  std::lock_guard<std::mutex> guard(t.lock);
  t.directory = directory;
  t.chosen = true;
}

}  // namespace VOKStandalone

namespace standalone_host {

namespace {

struct AreaError {
  std::mutex lock;
  std::string reason;
};

AreaError& TheAreaError() {
  static AreaError* error = new AreaError;
  return *error;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace

void SetTemporaryAreaError(const std::string& reason) {
  AreaError& e = TheAreaError();
  std::lock_guard<std::mutex> guard(e.lock);
  e.reason = reason;
}

bool OpenTemporaryArea(AreaHandle& fd, std::string& path) {
  fd = kNoAreaHandle;
  path.clear();
  const std::string setting = VOKStandalone::TemporaryArea();
  // The path as a whole: "." and empty components say nothing, so "area/." is "area" and is
  // checked as such; the last real component is the area itself.
  const std::string root = RootOf(setting);
  std::string parent = root;
  std::string last;
  char lastSeparator = kAreaSeparator;  // the one written after `last`
  size_t start = root.size();
  while (start <= setting.size()) {
    size_t slash = start;
    while (slash < setting.size() && !IsSeparator(setting[slash])) ++slash;
    std::string component = setting.substr(start, slash - start);
    if (!component.empty() && component != ".") {
      if (!last.empty()) parent += last + lastSeparator;
      last = component;
      lastSeparator = slash < setting.size() ? setting[slash] : kAreaSeparator;
    }
    start = slash + 1;
  }
  if (last.empty() || last == "..") {
    SetTemporaryAreaError("the temporary area " + Quoted(setting) + " does not name a directory of its own");
    return false;
  }
  path = parent + last;
  if (parent.size() > root.size() && !MakeParents(parent)) {
    SetTemporaryAreaError("cannot make the parent directories of the temporary area " + Quoted(path));
    path.clear();
    return false;
  }
  AreaHandle parentFd = kNoAreaHandle;
  if (!OpenParentDirectory(parent, parentFd)) {
    SetTemporaryAreaError("cannot open the parent directory of the temporary area " + Quoted(path));
    path.clear();
    return false;
  }
  bool ok = OpenPrivateDirectoryAt(parentFd, last, true, path, fd);
  CloseAreaHandle(parentFd);
  if (!ok) {
    path.clear();
    return false;
  }
  return true;
}

bool EnsureTemporaryArea(std::string& area) {
  AreaHandle fd = kNoAreaHandle;
  if (!OpenTemporaryArea(fd, area)) return false;
  CloseAreaHandle(fd);
  return true;
}

bool EnsureAreaDirectory(const std::string& name, std::string& path) {
  std::string area;
  AreaHandle areaFd = kNoAreaHandle;
  path.clear();
  if (!OpenTemporaryArea(areaFd, area)) return false;
  path = area + kAreaSeparator + name;
  AreaHandle fd = kNoAreaHandle;
  bool ok = OpenPrivateDirectoryAt(areaFd, name, true, path, fd);
  CloseAreaHandle(fd);
  CloseAreaHandle(areaFd);
  return ok;
}

bool EnsurePrivateSubdirectory(const std::string& parent, const std::string& name) {
  if (!MakeParents(parent)) {
    SetTemporaryAreaError("cannot make the directory " + Quoted(parent));
    return false;
  }
  AreaHandle parentFd = kNoAreaHandle;
  if (parent.empty() || !OpenParentDirectory(parent, parentFd)) {
    SetTemporaryAreaError("cannot open the directory " + Quoted(parent));
    return false;
  }
  AreaHandle fd = kNoAreaHandle;
  bool ok = OpenPrivateDirectoryAt(parentFd, name, true, parent + kAreaSeparator + name, fd);
  CloseAreaHandle(fd);
  CloseAreaHandle(parentFd);
  return ok;
}

// ---- the area's lock ----

namespace {

struct HeldLock {
  std::mutex lock;  // taken while the area is being locked: never the registry's
  AreaHandle held = kNoAreaHandle;
  long count = 0;
};

struct LockRegistry {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<HeldLock>> areas;
};

LockRegistry& TheLocks() {
  static LockRegistry* registry = new LockRegistry;
  return *registry;
}

std::shared_ptr<HeldLock> LockOf(const std::string& key) {
  LockRegistry& r = TheLocks();
  std::lock_guard<std::mutex> guard(r.lock);
  std::shared_ptr<HeldLock>& held = r.areas[key];
  if (!held) held = std::make_shared<HeldLock>();
  return held;
}

}  // namespace

// Gives the key of the held lock (the area directory's identity, whatever path reached it), or
// empty.
std::string LockTemporaryArea() {
  AreaHandle areaFd = kNoAreaHandle;
  std::string area;
  if (!OpenTemporaryArea(areaFd, area)) return "";
  std::string key;
  if (!AreaIdentity(areaFd, key)) {
    SetTemporaryAreaError("cannot lock the temporary area " + Quoted(area));
    CloseAreaHandle(areaFd);
    return "";
  }
  std::shared_ptr<HeldLock> held = LockOf(key);
  std::lock_guard<std::mutex> guard(held->lock);
  if (held->count == 0) {
    if (!TakeAreaLock(areaFd, area, held->held)) return "";
    ++held->count;
    return key;
  }
  ++held->count;
  CloseAreaHandle(areaFd);
  return key;
}

void UnlockTemporaryArea(const std::string& key) {
  if (key.empty()) return;
  std::shared_ptr<HeldLock> held = LockOf(key);
  std::lock_guard<std::mutex> guard(held->lock);
  if (held->count > 0 && --held->count == 0) {
    ReleaseAreaLock(held->held);
    held->held = kNoAreaHandle;
  }
}

AreaStepLock::AreaStepLock() : _key(LockTemporaryArea()) {}
AreaStepLock::~AreaStepLock() { UnlockTemporaryArea(_key); }

}  // namespace standalone_host

namespace VOKStandalone {

std::string TemporaryAreaError() {
  standalone_host::AreaError& e = standalone_host::TheAreaError();
  std::lock_guard<std::mutex> guard(e.lock);
  return e.reason;
}

TemporaryAreaLock::TemporaryAreaLock() : _key(standalone_host::LockTemporaryArea()) {}
TemporaryAreaLock::~TemporaryAreaLock() { standalone_host::UnlockTemporaryArea(_key); }

}  // namespace VOKStandalone

long WVYSysTSGetArg(const char* name, int&, int&, VOKSysTSUnicodeString& value) {
  if (!name) return -1;
  Arguments& a = TheArguments();
  std::lock_guard<std::mutex> guard(a.lock);
  auto it = a.values.find(name);
  if (it == a.values.end()) return -1;
  value = it->second.c_str();
  return 0;
}
