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
#include "common/StandaloneInternal.h"
#ifdef _WIN32
#include <shlobj.h>

#include "common/windows/StandaloneWindows.h"
#endif
#include "WVYSysTSGetArg.h"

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

#ifdef _WIN32
// The variable's value in UTF-8 (the narrow environment is in the code page, which cannot hold
// every name); empty when unset or not text.
std::string Variable(const wchar_t* name) {
  const wchar_t* value = ::_wgetenv(name);
  std::string text;
  if (!value || !standalone_host::ToUtf8(value, text)) return "";
  return text;
}
#endif

std::string DefaultTemporaryArea() {
#ifdef _WIN32
  if (std::string area = Variable(L"LUU_TEMPORARY_AREA"); !area.empty()) return area;
  // The user's local application data, as the variable names it (as the cache variable is taken
  // on other systems), else as the system knows it.
  if (std::string local = Variable(L"LOCALAPPDATA"); !local.empty()) return local + "\\luutilities";
  PWSTR known = nullptr;
  std::string local;
  const bool found = SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &known)) &&
                     known && standalone_host::ToUtf8(known, local) && !local.empty();
  ::CoTaskMemFree(known);
  if (found) return local + "\\luutilities";
  return "luutilities-cache";
#else
  if (const char* area = std::getenv("LUU_TEMPORARY_AREA"); area && *area) return area;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache) return std::string(cache) + "/luutilities";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.cache/luutilities";
  return "luutilities-cache";
#endif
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

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

std::string RootOf(const std::string& path) {
  // As written: the separators of a path are kept, so that the paths given stay in its spelling.
#ifdef _WIN32
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
    return path.substr(0, path.size() > 2 && IsSeparator(path[2]) ? 3 : 2);
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    // A share (or "\\?\C:\"): the two components after the separators belong to it.
    size_t at = 2;
    for (int component = 0; component < 2 && at < path.size(); ++component) {
      while (at < path.size() && !IsSeparator(path[at])) ++at;
      while (at < path.size() && IsSeparator(path[at])) ++at;
    }
    std::string root = path.substr(0, at);
    if (!IsSeparator(root.back())) root += kAreaSeparator;
    return root;
  }
#endif
  return !path.empty() && IsSeparator(path[0]) ? path.substr(0, 1) : std::string();
}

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
