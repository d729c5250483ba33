#include "StandaloneHost.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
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
  // A directory opens like a file and reads as an empty one: refuse it rather than run without arguments.
  struct stat info;
  bool isDirectory = stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  std::ifstream in(path);
  if (isDirectory || !in) {
    error = "cannot read the arguments file '" + path + "'";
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

bool EnsureTemporaryArea(std::string& area) {
  area = VOKStandalone::TemporaryArea();
  if (!MakePrivateDirectories(area)) return false;
  // The area itself is owner-only, whatever made it.
  struct stat info;
  if (lstat(area.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return false;
  if ((info.st_mode & 0077) != 0 && chmod(area.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace vok_standalone

long WVYSysTSGetArg(const char* name, int&, int&, VOKSysTSUnicodeString& value) {
  if (!name) return -1;
  Arguments& a = TheArguments();
  std::lock_guard<std::mutex> guard(a.lock);
  auto it = a.values.find(name);
  if (it == a.values.end()) return -1;
  value = it->second.c_str();
  return 0;
}
