// Parts read ahead of their derivation: part readers run on threads of the
// host while the program's one thread goes on deriving what was read before.
// A reading stands for its file only while the file stays the one read.
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "StandaloneHost.h"
#include "derivation/PartReader.h"
#include "derivation/PartReaderRun.h"

namespace standalone_host {

namespace {

struct Reading {
  enum class State { kQueued, kRunning, kFinished };
  std::string path;
  State state = State::kQueued;
  bool sameFile = false;  // the file had one identity before and after the reading
  std::string identity;
  int code = kDeriveUnreadable;
  DerivedPart part;
};

struct State {
  explicit State(const std::atomic<bool>* stop) : stop(stop) {}
  bool Stopped() const { return ending.load() || (stop && stop->load()); }

  const std::atomic<bool>* stop;
  std::atomic<bool> ending{false};
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::shared_ptr<Reading>> queue;
  std::map<std::string, std::shared_ptr<Reading>> readings;  // added and not yet taken
  size_t finished = 0;
};

// The process's read-ahead, if one lives.
std::mutex s_activeLock;
std::shared_ptr<State> s_active;

std::shared_ptr<State> Active() {
  std::lock_guard<std::mutex> guard(s_activeLock);
  return s_active;
}

void Read(State& state, Reading& reading) {
  try {
    std::string before, after;
    const bool known = part_reader::FileIdentity(reading.path, before);
    reading.code = DeriveContained(reading.path, reading.part, [&state] { return state.Stopped(); });
    reading.sameFile = known && part_reader::FileIdentity(reading.path, after) && before == after;
    reading.identity = before;
  } catch (const std::exception&) {
    reading.sameFile = false;  // derived again, on the derivation's own thread
  }
}

void Work(const std::shared_ptr<State>& state) {
  std::unique_lock<std::mutex> held(state->lock);
  for (;;) {
    state->changed.wait(held, [&state] { return state->ending.load() || !state->queue.empty(); });
    if (state->ending.load()) return;
    std::shared_ptr<Reading> reading = state->queue.front();
    state->queue.pop_front();
    reading->state = Reading::State::kRunning;
    held.unlock();
    Read(*state, *reading);
    held.lock();
    reading->state = Reading::State::kFinished;
    ++state->finished;
    state->changed.notify_all();
  }
}

}  // namespace

int DeriveReadAhead(const std::string& path, DerivedPart& part) {
  std::shared_ptr<State> state = Active();
  if (!state) return DeriveContained(path, part);
  const auto stopped = [&state] { return state->Stopped(); };
  std::shared_ptr<Reading> reading;
  {
    std::unique_lock<std::mutex> held(state->lock);
    auto found = state->readings.find(path);
    if (found == state->readings.end()) {
      held.unlock();
      return DeriveContained(path, part, stopped);
    }
    reading = found->second;
    state->readings.erase(found);
    if (reading->state == Reading::State::kQueued) {
      // Not started: read here rather than wait behind the readings of later paths.
      for (auto it = state->queue.begin(); it != state->queue.end(); ++it)
        if (*it == reading) {
          state->queue.erase(it);
          break;
        }
      held.unlock();
      Read(*state, *reading);
    } else {
      state->changed.wait(held, [&reading] { return reading->state == Reading::State::kFinished; });
      --state->finished;
    }
  }
  std::string now;
  if (!reading->sameFile || !part_reader::FileIdentity(path, now) || now != reading->identity)
    return DeriveContained(path, part, stopped);  // the file changed since: never a stale reading
  part = std::move(reading->part);
  return reading->code;
}

}  // namespace standalone_host

namespace VOKStandalone {

using standalone_host::s_active;
using standalone_host::s_activeLock;
using standalone_host::State;

struct PartReadAhead::Pool {
  std::shared_ptr<State> state;
  std::vector<std::thread> workers;
};

PartReadAhead::PartReadAhead(int readers, const std::atomic<bool>* stop) : _pool(nullptr) {
  try {
    std::unique_ptr<Pool> pool(new Pool);
    pool->state = std::make_shared<State>(stop);
    {
      std::lock_guard<std::mutex> guard(s_activeLock);
      if (s_active) return;
      s_active = pool->state;
    }
    _pool = pool.release();
    for (int i = 0; i < (readers < 1 ? 1 : readers); ++i)
      _pool->workers.emplace_back(standalone_host::Work, _pool->state);
  } catch (const std::exception&) {
    // Fewer readers (none: each derivation reads its part itself).
  }
}

PartReadAhead::~PartReadAhead() {
  if (!_pool) return;
  {
    std::lock_guard<std::mutex> guard(_pool->state->lock);
    _pool->state->ending = true;
    _pool->state->queue.clear();
    _pool->state->readings.clear();
  }
  _pool->state->changed.notify_all();
  for (std::thread& worker : _pool->workers) worker.join();
  {
    std::lock_guard<std::mutex> guard(s_activeLock);
    s_active.reset();
  }
  delete _pool;
}

bool PartReadAhead::Active() const { return _pool != nullptr; }

void PartReadAhead::Add(const std::string& path) {
  if (!_pool) return;
  State& state = *_pool->state;
  try {
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.ending.load() || state.readings.count(path)) return;
    std::shared_ptr<standalone_host::Reading> reading = std::make_shared<standalone_host::Reading>();
    reading->path = path;
    state.readings[path] = reading;
    state.queue.push_back(reading);
  } catch (const std::exception&) {
    return;  // not read ahead: its derivation reads it
  }
  state.changed.notify_all();  // the workers and a derivation wait on it alike
}

size_t PartReadAhead::Finished() const {
  if (!_pool) return 0;
  std::lock_guard<std::mutex> guard(_pool->state->lock);
  return _pool->state->finished;
}

}  // namespace VOKStandalone
