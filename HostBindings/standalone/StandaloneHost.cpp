#include "StandaloneHost.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include "StandaloneInternal.h"
#include "VOKSysTSUnicodeString.h"
#include "WVYSysTSGetArg.h"

namespace vok_standalone {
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
  if (const char* area = std::getenv("LUU_TEMPORARY_AREA"); area && *area) return area;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache) return std::string(cache) + "/luutilities";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.cache/luutilities";
  return "luutilities-cache";
}

}  // namespace

namespace VOKStandalone {

long LiveObjectCount() { return vok_standalone::g_liveObjects.load(); }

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
  const off_t kMostBytes = 1 << 20;
  struct stat info;
  const bool regular = stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  std::ifstream in;
  if (regular) in.open(path);
  if (!regular || !in) {
    error = "cannot read the arguments file '" + path + "'";
    return false;
  }
  if (info.st_size > kMostBytes) {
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

namespace vok_standalone {

bool MakePrivateDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::string partial;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    partial = path.substr(0, slash);
    if (!partial.empty()) {
      // A linked parent (a home or cache directory under a link) is followed; the
      // directory asked for itself must be a real one.
      bool last = slash >= path.size() || path.find_first_not_of('/', slash) == std::string::npos;
      struct stat info;
      if ((last ? lstat(partial.c_str(), &info) : stat(partial.c_str(), &info)) != 0) {
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
      } else if (!S_ISDIR(info.st_mode)) {
        return false;
      }
    }
    start = slash + 1;
  }
  return true;
}

namespace {

struct AreaError {
  std::mutex lock;
  std::string reason;
};

AreaError& TheAreaError() {
  static AreaError* error = new AreaError;
  return *error;
}

// Makes the directories of `path` that are missing, following links: the parents of the area
// are the user's own business (a home or cache directory under a link).
bool MakeParents(const std::string& path) {
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string partial = path.substr(0, slash);
    if (!partial.empty() && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    start = slash + 1;
  }
  return true;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace

void SetTemporaryAreaError(const std::string& reason) {
  AreaError& e = TheAreaError();
  std::lock_guard<std::mutex> guard(e.lock);
  e.reason = reason;
}

bool OpenTemporaryArea(int& fd, std::string& path) {
  fd = -1;
  path.clear();
  const std::string setting = VOKStandalone::TemporaryArea();
  // The path as a whole: "." and empty components say nothing, so "area/." is "area" and is
  // checked as such; the last real component is the area itself.
  std::string parent = setting.empty() || setting[0] != '/' ? "" : "/";
  std::string last;
  size_t start = 0;
  while (start <= setting.size()) {
    size_t slash = setting.find('/', start);
    if (slash == std::string::npos) slash = setting.size();
    std::string component = setting.substr(start, slash - start);
    if (!component.empty() && component != ".") {
      if (!last.empty()) parent += last + "/";
      last = component;
    }
    start = slash + 1;
  }
  if (last.empty() || last == "..") {
    SetTemporaryAreaError("the temporary area " + Quoted(setting) + " does not name a directory of its own");
    return false;
  }
  path = parent + last;
  if (!parent.empty() && parent != "/" && !MakeParents(parent)) {
    SetTemporaryAreaError("cannot make the parent directories of the temporary area " + Quoted(path));
    path.clear();
    return false;
  }
  int parentFd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) {
    SetTemporaryAreaError("cannot open the parent directory of the temporary area " + Quoted(path));
    path.clear();
    return false;
  }
  bool ok = OpenPrivateDirectoryAt(parentFd, last, true, path, fd);
  ::close(parentFd);
  if (!ok) {
    path.clear();
    return false;
  }
  return true;
}

bool OpenPrivateDirectoryAt(int parentFd, const std::string& name, bool create, const std::string& shownPath, int& fd) {
  fd = -1;
  if (create && ::mkdirat(parentFd, name.c_str(), 0700) != 0 && errno != EEXIST) {
    SetTemporaryAreaError("cannot make the directory " + Quoted(shownPath));
    return false;
  }
  fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat info;
    bool link = ::fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
    SetTemporaryAreaError(link ? Quoted(shownPath) + " is a symbolic link, not a directory"
                          : error == ENOTDIR || error == ELOOP ? Quoted(shownPath) + " is not a directory"
                                                               : "cannot open the directory " + Quoted(shownPath));
    return false;
  }
  struct stat info;
  const char* fault = nullptr;
  if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode))
    fault = " is not a directory";
  else if (info.st_uid != ::geteuid())
    fault = " belongs to another user";
  else if ((info.st_mode & 0077) != 0 && ::fchmod(fd, info.st_mode & 07700) != 0)
    fault = " cannot be made owner-only";
  if (fault) {
    SetTemporaryAreaError(Quoted(shownPath) + fault);
    ::close(fd);
    fd = -1;
    return false;
  }
  return true;
}

bool EnsureTemporaryArea(std::string& area) {
  int fd = -1;
  if (!OpenTemporaryArea(fd, area)) return false;
  ::close(fd);
  return true;
}

bool EnsureAreaDirectory(const std::string& name, std::string& path) {
  std::string area;
  int areaFd = -1;
  path.clear();
  if (!OpenTemporaryArea(areaFd, area)) return false;
  path = area + "/" + name;
  int fd = -1;
  bool ok = OpenPrivateDirectoryAt(areaFd, name, true, path, fd);
  if (fd >= 0) ::close(fd);
  ::close(areaFd);
  return ok;
}

bool EnsurePrivateSubdirectory(const std::string& parent, const std::string& name) {
  if (!MakeParents(parent)) {
    SetTemporaryAreaError("cannot make the directory " + Quoted(parent));
    return false;
  }
  int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) {
    SetTemporaryAreaError("cannot open the directory " + Quoted(parent));
    return false;
  }
  int fd = -1;
  bool ok = OpenPrivateDirectoryAt(parentFd, name, true, parent + "/" + name, fd);
  if (fd >= 0) ::close(fd);
  ::close(parentFd);
  return ok;
}

// ---- the area's lock ----

namespace {

struct HeldLock {
  std::mutex lock;  // taken while the area is being locked: never the registry's
  int fd = -1;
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
  int areaFd = -1;
  std::string area;
  if (!OpenTemporaryArea(areaFd, area)) return "";
  struct stat info;
  if (::fstat(areaFd, &info) != 0) {
    SetTemporaryAreaError("cannot lock the temporary area " + Quoted(area));
    ::close(areaFd);
    return "";
  }
  const std::string key = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  std::shared_ptr<HeldLock> held = LockOf(key);
  std::lock_guard<std::mutex> guard(held->lock);
  if (held->count == 0) {
    // The lock is on the area directory itself: it was just checked, and the area holds nothing
    // but what the system writes there.
    int locked = -1;
    do locked = ::flock(areaFd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      SetTemporaryAreaError("cannot lock the temporary area " + Quoted(area));
      ::close(areaFd);
      return "";
    }
    held->fd = areaFd;
    ++held->count;
    return key;
  }
  ++held->count;
  ::close(areaFd);
  return key;
}

void UnlockTemporaryArea(const std::string& key) {
  if (key.empty()) return;
  std::shared_ptr<HeldLock> held = LockOf(key);
  std::lock_guard<std::mutex> guard(held->lock);
  if (held->count > 0 && --held->count == 0) {
    ::close(held->fd);  // the lock goes with the descriptor
    held->fd = -1;
  }
}

AreaStepLock::AreaStepLock() : _key(LockTemporaryArea()) {}
AreaStepLock::~AreaStepLock() { UnlockTemporaryArea(_key); }

}  // namespace vok_standalone

namespace VOKStandalone {

std::string TemporaryAreaError() {
  vok_standalone::AreaError& e = vok_standalone::TheAreaError();
  std::lock_guard<std::mutex> guard(e.lock);
  return e.reason;
}

TemporaryAreaLock::TemporaryAreaLock() : _key(vok_standalone::LockTemporaryArea()) {}
TemporaryAreaLock::~TemporaryAreaLock() { vok_standalone::UnlockTemporaryArea(_key); }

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
