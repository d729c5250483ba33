/*
 * Keeps the process-wide state of the standalone host: the start-up arguments, the place of the
 * temporary area, the reason it last failed, and the registry of locks held on it. Each state sits
 * behind its own mutex and is reached through an accessor function. A lock request resolves the
 * area's path, opens or makes the directory, waits for its lock with no registry mutex held, and
 * then records a counted hold for the calling thread. Later requests of that thread share the
 * hold, and the last release gives the lock back. Failures come back as false or 0, with a reason
 * for TemporaryAreaError.
 */
#include "StandaloneHost.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "VOKSysTSUnicodeString.h"
#include "objects/HostSettings.h"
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
  // Allocated once and not deleted, so the mutex and the map stay usable for code that runs during
  // static destruction. The other accessors of shared state below do the same.
  static Arguments* arguments = new Arguments;
  return *arguments;
}

struct TemporaryAreaSetting {
  std::mutex lock;
  std::string directory;
  // Set by the first TemporaryArea call or by SetTemporaryArea; from then on the environment is
  // not consulted again.
  bool chosen = false;
};

TemporaryAreaSetting& TheTemporaryArea() {
  static TemporaryAreaSetting* setting = new TemporaryAreaSetting;
  return *setting;
}

std::string DefaultTemporaryArea() {
  namespace platform = standalone_host::platform;
  // A variable that is set but empty counts as unset. The last fallback is a relative name, so it
  // depends on the current directory.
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

// Checks every word before storing the first, so a bad word leaves the arguments as they were. On
// success the words are added to those already set, and the later of two equal names wins.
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
    // Only the first "=" separates: "A=b=c" stores "b=c" under "A", and "A=" stores an empty
    // value.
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
    // The overloads with an error code report through `status` instead of throwing. The file is
    // opened only when both the type and the size could be read, so `size` is meaningful below
    // whenever the stream is open.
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
  // A file of exactly 1048576 bytes is still accepted.
  if (size > kMostBytes) {
    error = "the arguments file '" + path + "' is larger than 1 MiB";
    return false;
  }
  std::vector<std::string> words;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Skipped lines are counted too, so the number in the error is the line's place in the file.
    ++number;
    // Drops the CR of a CRLF ending, which would otherwise become part of the value or make a
    // blank line look filled.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // The same test as in SetStartupArguments, made here because only here is the line number
    // known.
    size_t equal = line.find('=');
    if (equal == std::string::npos || equal == 0) {
      error = "line " + std::to_string(number) + " of '" + path + "' is not NAME=VALUE";
      return false;
    }
    words.push_back(line);
  }
  // The loop also ends on a read error; without this test the part read so far would be applied as
  // if it were the whole file.
  if (in.bad()) {
    error = "cannot read the arguments file '" + path + "'";
    return false;
  }
  return SetStartupArguments(words, error);
}

// Resolves the default on first use and keeps it, so later calls agree even when the environment
// changes in between.
std::string TemporaryArea() {
  TemporaryAreaSetting& t = TheTemporaryArea();
  std::lock_guard<std::mutex> guard(t.lock);
  if (!t.chosen) {
    t.directory = DefaultTemporaryArea();
    t.chosen = true;
  }
  return t.directory;
}

// Affects later openings only: holds already in the registry keep the directory they locked.
void SetTemporaryArea(const std::string& directory) {
  TemporaryAreaSetting& t = TheTemporaryArea();
  std::lock_guard<std::mutex> guard(t.lock);
  t.directory = directory;
  t.chosen = true;
}

}  // namespace VOKStandalone

namespace standalone_host {

namespace {

// One reason for the whole process: a later failure on any thread replaces it, so it should be
// read soon after the call that failed.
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

// On success the caller owns `fd` and must close it, and `path` is the plain spelling; on failure
// `path` is empty. With the root "/", "/home/u/./cache//area/." gives the parent "/home/u/cache/",
// the last component "area" and the path "/home/u/cache/area".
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
  // "<=" allows one round with `start` at the end of the text; its component is empty and is
  // skipped.
  while (start <= setting.size()) {
    size_t slash = start;
    while (slash < setting.size() && !IsSeparator(setting[slash])) ++slash;
    std::string component = setting.substr(start, slash - start);
    if (!component.empty() && component != ".") {
      // A component moves into the parent only once another real one follows, which leaves the
      // final one in `last`. A ".." in the middle is kept as written, not resolved.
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
  // Without a directory between the root and the area there is nothing to make: for a plain "area"
  // with an empty root, `parent` stays empty and goes on to OpenParentDirectory as such.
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

// Makes sure that the area exists and can be opened, without taking its lock.
bool EnsureTemporaryArea(std::string& area) {
  AreaHandle fd = kNoAreaHandle;
  if (!OpenTemporaryArea(fd, area)) return false;
  CloseAreaHandle(fd);
  return true;
}

// Opens `name` from the area's handle rather than by its full path. When that last step fails,
// `path` still holds the spelling of the directory, so callers must test the result and not
// `path`.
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
  // An empty parent is refused before anything is opened, since joining it with `name` would give
  // a path starting with the separator.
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

constexpr double kDefaultAreaWaitSeconds = 30;
// One day; it bounds both the environment's setting and the value given to SetTemporaryAreaWait.
constexpr double kMostAreaWaitSeconds = 86400;

struct AreaWait {
  std::mutex lock;
  double chosen = 0;  // 0: the environment's or the default
};

AreaWait& TheAreaWait() {
  static AreaWait* wait = new AreaWait;
  return *wait;
}

double EnvironmentAreaWait() {
  // Read once per process; a change of the variable after the first use has no effect.
  static const double seconds = standalone_host::DecimalSetting("LUU_TEMPORARY_AREA_WAIT_SECONDS",
                                                                kDefaultAreaWaitSeconds, 0.001, kMostAreaWaitSeconds);
  return seconds;
}

std::string Seconds(double seconds) {
  char text[32];
  // "%g" leaves out trailing zeros, so 30.0 reads "30" and 0.5 reads "0.5" in the message.
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// One thread's hold of one area directory, shared by the holds nested on that thread.
struct Hold {
  // Drawn from the registry's counter, which starts at 1, so 0 can mean "no hold". It stays the
  // same when the hold moves to a new directory.
  unsigned long long id = 0;
  std::thread::id owner;
  std::string key;   // the identity of the locked directory
  std::string path;  // the area's path (plain spelling) when it was locked
  AreaHandle lock = kNoAreaHandle;
  // The number of users sharing the lock: nested holds, steps in progress and awaiting holds that
  // joined. The lock is released when it reaches 0.
  long count = 0;
};

// A hold that starts at the first step of its thread in the area.
struct Awaiting {
  unsigned long long id = 0;
  std::thread::id owner;
  unsigned long long hold = 0;  // the hold it joined, 0 while none
  // A step gave up after the full wait; it no longer matters once `hold` is set.
  bool busy = false;
};

// The mutex guards the lists and is not kept while waiting for a directory's lock, so other
// threads can nest and release meanwhile. Pointers into `holds` are good only while it is held,
// because adding or erasing moves the elements.
struct LockRegistry {
  std::mutex lock;
  unsigned long long next = 1;
  std::vector<Hold> holds;
  std::vector<Awaiting> awaiting;
};

LockRegistry& TheLocks() {
  static LockRegistry* registry = new LockRegistry;
  return *registry;
}

// With the registry locked: the hold `id`, or null.
Hold* FindHold(LockRegistry& r, unsigned long long id) {
  for (Hold& hold : r.holds)
    if (hold.id == id) return &hold;
  return nullptr;
}

// With the registry locked: every hold of the thread waiting for its first step joins `hold`.
void JoinAwaiting(LockRegistry& r, Hold& hold) {
  for (Awaiting& a : r.awaiting)
    if (a.owner == hold.owner && a.hold == 0) {
      a.hold = hold.id;
      // Each joined hold counts for itself, so the lock outlasts the step: a step with one
      // awaiting hold makes 2, and the step's end leaves 1.
      ++hold.count;
    }
}

// Tries the lock until it is taken or the deadline has passed (one last try then).
LockAttempt WaitForAreaLock(AreaHandle lock, std::chrono::steady_clock::time_point deadline) {
  // The pauses grow 1, 2, 4, 8 and then stay at 10 ms, each cut to the time left, so the last try
  // comes right after the deadline.
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const LockAttempt attempt = TryAreaLock(lock);
    const auto now = std::chrono::steady_clock::now();
    if (attempt != LockAttempt::Busy || now >= deadline) return attempt;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(10));
  }
}

}  // namespace

// Gives the id of a hold, to be passed to UnlockTemporaryArea once for each successful call, or 0
// on failure. `busy` tells a wait that ran out from other failures. With `step` set, the thread's
// awaiting holds join the hold.
unsigned long long LockTemporaryArea(bool* busy, bool step) {
  if (busy) *busy = false;
  const double wait = VOKStandalone::TemporaryAreaWaitSeconds();
  // Fixed before the loop, so all rounds together share one wait. The steady clock keeps it
  // independent of changes to the system time.
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(wait));
  const std::thread::id self = std::this_thread::get_id();
  LockRegistry& r = TheLocks();
  for (;;) {
    AreaHandle areaFd = kNoAreaHandle;
    std::string area, key;
    if (!OpenTemporaryArea(areaFd, area)) return 0;
    if (!AreaIdentity(areaFd, key)) {
      SetTemporaryAreaError("cannot lock the temporary area " + Quoted(area));
      CloseAreaHandle(areaFd);
      return 0;
    }
    // This thread's hold of this directory (whatever path reached it) is shared; its hold of
    // another directory at the same path is of an area removed and made again meanwhile, which
    // it must now lock anew to keep the rest of its work apart from other runs.
    unsigned long long replaced = 0;
    {
      // This must come before the wait: a thread that asked again for a directory it has locked
      // would otherwise wait for itself until the deadline.
      std::lock_guard<std::mutex> guard(r.lock);
      for (Hold& hold : r.holds) {
        if (hold.owner != self) continue;
        if (hold.key == key) {
          ++hold.count;
          if (step) JoinAwaiting(r, hold);
          CloseAreaHandle(areaFd);
          return hold.id;
        }
        if (hold.path == area) replaced = hold.id;
      }
    }
    AreaHandle lock = kNoAreaHandle;
    if (!OpenAreaLock(areaFd, area, lock)) return 0;
    const LockAttempt attempt = WaitForAreaLock(lock, deadline);
    if (attempt != LockAttempt::Taken) {
      ReleaseAreaLock(lock);
      if (attempt == LockAttempt::Failed) {
        SetTemporaryAreaError("cannot lock the temporary area " + Quoted(area));
        return 0;
      }
      SetTemporaryAreaError("the temporary area " + Quoted(area) + " is in use by another run (waited " +
                            Seconds(wait) + " s)");
      std::lock_guard<std::mutex> guard(r.lock);
      // Lets TemporaryAreaLock::Busy answer for holds that start at the first step, as they did
      // not make this call themselves. Those that already joined a hold are left alone.
      for (Awaiting& a : r.awaiting)
        if (step && a.owner == self && a.hold == 0) a.busy = true;
      if (busy) *busy = true;
      return 0;
    }
    // The lock is the directory's that was opened: it must still be the one at the area's path,
    // else it excludes nobody who comes now.
    AreaHandle check = kNoAreaHandle;
    std::string again, checkKey;
    // Opening makes a missing area anew, so an area removed during the wait shows up here as a
    // different identity. Without this check, this run would hold the removed directory's lock
    // while a newcomer locks the new one, and both would go on.
    const bool opened = OpenTemporaryArea(check, again);
    const bool same = opened && AreaIdentity(check, checkKey) && checkKey == key;
    CloseAreaHandle(check);
    if (!opened) {
      ReleaseAreaLock(lock);
      return 0;
    }
    if (!same) {
      ReleaseAreaLock(lock);
      // An identity that could not be read counts as a mismatch as well. The next round starts
      // from the path again and may find a hold this thread can share.
      if (std::chrono::steady_clock::now() < deadline) continue;  // the new directory's lock, within the wait
      SetTemporaryAreaError("the temporary area " + Quoted(area) + " is in use by another run (waited " +
                            Seconds(wait) + " s)");
      if (busy) *busy = true;
      return 0;
    }
    AreaHandle given = kNoAreaHandle;
    unsigned long long id = 0;
    {
      std::lock_guard<std::mutex> guard(r.lock);
      // Looked up again by id, because the list may have changed while the mutex was free. If the
      // hold is gone, a new one is made.
      Hold* moved = replaced ? FindHold(r, replaced) : nullptr;
      if (moved) {
        given = moved->lock;
        // The hold keeps its id and its count, so the outer holds that store the id now stand for
        // the new directory's lock. With 2 users before, the count becomes 3.
        moved->lock = lock;
        moved->key = key;
        ++moved->count;
        if (step) JoinAwaiting(r, *moved);
        id = moved->id;
      } else {
        Hold hold;
        hold.id = r.next++;
        hold.owner = self;
        hold.key = key;
        hold.path = area;
        hold.lock = lock;
        hold.count = 1;
        r.holds.push_back(hold);
        // The stored element must be passed, not the local copy, or the added counts would be
        // lost.
        if (step) JoinAwaiting(r, r.holds.back());
        id = hold.id;
      }
    }
    ReleaseAreaLock(given);  // the replaced directory's, which nothing needs any more
    return id;
  }
}

// Gives up one use of the hold. An id of 0 does nothing, so the result of a failed lock can be
// passed without a test.
void UnlockTemporaryArea(unsigned long long id) {
  if (id == 0) return;
  AreaHandle release = kNoAreaHandle;
  {
    LockRegistry& r = TheLocks();
    std::lock_guard<std::mutex> guard(r.lock);
    for (size_t i = 0; i < r.holds.size(); ++i) {
      if (r.holds[i].id != id) continue;
      if (--r.holds[i].count == 0) {
        release = r.holds[i].lock;
        r.holds.erase(r.holds.begin() + static_cast<std::ptrdiff_t>(i));
      }
      break;
    }
  }
  // Done after the mutex is free; `release` was set only if this was the last use.
  ReleaseAreaLock(release);
}

// A step inside a hold of the same thread only raises its count. The destructor gives back this
// one use, and awaiting holds that joined keep the lock.
AreaStepLock::AreaStepLock() : _hold(LockTemporaryArea(&_busy, true)) {}
AreaStepLock::~AreaStepLock() { UnlockTemporaryArea(_hold); }

}  // namespace standalone_host

namespace VOKStandalone {

std::string TemporaryAreaError() {
  standalone_host::AreaError& e = standalone_host::TheAreaError();
  std::lock_guard<std::mutex> guard(e.lock);
  return e.reason;
}

double TemporaryAreaWaitSeconds() {
  standalone_host::AreaWait& w = standalone_host::TheAreaWait();
  {
    std::lock_guard<std::mutex> guard(w.lock);
    // The mutex is let go before the environment is read; a chosen value wins over it.
    if (w.chosen > 0) return w.chosen;
  }
  return standalone_host::EnvironmentAreaWait();
}

void SetTemporaryAreaWait(double seconds) {
  standalone_host::AreaWait& w = standalone_host::TheAreaWait();
  std::lock_guard<std::mutex> guard(w.lock);
  // 100000 becomes 86400, and 0, a negative number or NaN clears the choice. A wait already under
  // way keeps its deadline.
  w.chosen = seconds > 0 ? std::min(seconds, standalone_host::kMostAreaWaitSeconds) : 0;
}

// A failure is not thrown: callers must ask Held(). With kAtFirstStep only an entry is registered,
// bound to the constructing thread, so steps on other threads do not start this hold.
TemporaryAreaLock::TemporaryAreaLock(Start start) {
  if (start == kNow) {
    _hold = standalone_host::LockTemporaryArea(&_busy, false);
    return;
  }
  standalone_host::LockRegistry& r = standalone_host::TheLocks();
  std::lock_guard<std::mutex> guard(r.lock);
  standalone_host::Awaiting awaiting;
  awaiting.id = r.next++;
  awaiting.owner = std::this_thread::get_id();
  r.awaiting.push_back(awaiting);
  _await = awaiting.id;
}

TemporaryAreaLock::~TemporaryAreaLock() { Release(); }

void TemporaryAreaLock::Release() {
  if (_await != 0) {
    standalone_host::LockRegistry& r = standalone_host::TheLocks();
    {
      std::lock_guard<std::mutex> guard(r.lock);
      for (size_t i = 0; i < r.awaiting.size(); ++i) {
        if (r.awaiting[i].id != _await) continue;
        _hold = r.awaiting[i].hold;
        r.awaiting.erase(r.awaiting.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    _await = 0;
  }
  standalone_host::UnlockTemporaryArea(_hold);
  // Cleared so that a second call, such as the destructor's after an explicit Release, does not
  // give up somebody else's use.
  _hold = 0;
}

bool TemporaryAreaLock::Held() const {
  // Without an awaiting entry the member itself is the answer; otherwise the registry knows
  // whether a step has taken the lock yet.
  if (_await == 0) return _hold != 0;
  standalone_host::LockRegistry& r = standalone_host::TheLocks();
  std::lock_guard<std::mutex> guard(r.lock);
  for (const standalone_host::Awaiting& a : r.awaiting)
    if (a.id == _await) return a.hold != 0;
  return false;
}

bool TemporaryAreaLock::Busy() const {
  if (_await == 0) return _busy;
  standalone_host::LockRegistry& r = standalone_host::TheLocks();
  std::lock_guard<std::mutex> guard(r.lock);
  for (const standalone_host::Awaiting& a : r.awaiting)
    if (a.id == _await) return a.busy && a.hold == 0;
  return false;
}

}  // namespace VOKStandalone

// Gives 0 when the argument is set, even to an empty value, and -1 for a null or unknown name,
// leaving `value` untouched. The two integer parameters are not used.
long WVYSysTSGetArg(const char* name, int&, int&, VOKSysTSUnicodeString& value) {
  if (!name) return -1;
  Arguments& a = TheArguments();
  std::lock_guard<std::mutex> guard(a.lock);
  auto it = a.values.find(name);
  if (it == a.values.end()) return -1;
  // The mutex is still held here because the pointer leads into the map's own string, which
  // another thread could replace. Passed as a C string, the value ends at its first NUL.
  value = it->second.c_str();
  return 0;
}
