// The child process on POSIX systems: posix_spawn (no shell), its streams set
// up by the spawn's file actions, every other descriptor closed, the default
// signal handling, and with ownGroup a process group of its own that is killed
// as a whole. A child is only ever signalled while it is ours and unreaped, so
// its process id (and its group's) cannot have been taken by another process.
#include "process/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace standalone_host {

namespace {

// How long one look at the output may wait before the child's end is looked at again.
const int kSliceMs = 50;

long long MillisecondsUntil(ChildProcess::Clock::time_point deadline) {
  const auto now = ChildProcess::Clock::now();
  if (now >= deadline) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
}

void CloseDescriptor(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A descriptor at `lowest` or above, close-on-exec, in place of `fd`: clear of the child's own
// descriptors, which the file actions set up by number.
bool Raise(int& fd, int lowest) {
  const int raised = fcntl(fd, F_DUPFD_CLOEXEC, lowest);
  close(fd);
  fd = raised;
  return raised >= 0;
}

// Reaps `pid` whenever it ends, on a thread of its own; a zombie until the process ends when no
// thread can be had.
void ReapInTheBackground(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
  }
}

struct FileActions {
  FileActions() { ok = posix_spawn_file_actions_init(&actions) == 0; }
  ~FileActions() {
    if (ok) posix_spawn_file_actions_destroy(&actions);
  }
  posix_spawn_file_actions_t actions;
  bool ok;
};

struct SpawnAttributes {
  SpawnAttributes() { ok = posix_spawnattr_init(&attributes) == 0; }
  ~SpawnAttributes() {
    if (ok) posix_spawnattr_destroy(&attributes);
  }
  posix_spawnattr_t attributes;
  bool ok;
};

}  // namespace

struct ChildProcess::State {
  pid_t pid = -1;
  bool ownGroup = false;
  Limits limits;
  int output = -1;  // the parent's end of the kToParent pipe
  int input = -1;   // the parent's end of the kFromParent pipe
  bool reaped = false;
  Ending ending;

  // True once the child has ended (it may still be unreaped).
  bool Ended() {
    if (reaped) return true;
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    for (;;) {
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid;
      if (errno != EINTR) return true;  // reaped elsewhere (SIGCHLD ignored)
    }
  }

  // Reaps the ended child, killing its group first: the zombie still holds the group's id.
  void Reap() {
    if (reaped) return;
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    int known = -1;
    while ((known = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT)) < 0 && errno == EINTR) {
    }
    if (known == 0 && info.si_pid == pid && ownGroup) kill(-pid, SIGKILL);
    int status = 0;
    struct rusage usage;
    std::memset(&usage, 0, sizeof usage);
    pid_t done = -1;
    while ((done = wait4(pid, &status, 0, &usage)) < 0 && errno == EINTR) {
    }
    reaped = true;
    ending = Ending();
    if (done != pid) return;  // reaped elsewhere: how it ended is not known
    ending.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (WIFEXITED(status)) {
      ending.exited = true;
      ending.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      ending.signal = WTERMSIG(status);
      ending.crash = "signal " + std::to_string(ending.signal);
      // The CPU-time limit: SIGXCPU at the soft limit, SIGKILL at the hard one.
      ending.cpuLimit = limits.cpuSeconds > 0 &&
                        (ending.signal == SIGXCPU ||
                         (ending.signal == SIGKILL && ending.cpuSeconds >= static_cast<double>(limits.cpuSeconds)));
    }
  }
};

ChildProcess::ChildProcess() : _state(new State) {}

ChildProcess::~ChildProcess() {
  if (!_state) return;
  if (_state->pid > 0 && !_state->reaped) {
    Ending ignored;
    KillAndWait(kKilledGrace, ignored);
  }
  CloseDescriptor(_state->output);
  CloseDescriptor(_state->input);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : _state(std::move(other._state)) {
  other._state.reset(new State);
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    ChildProcess gone(std::move(*this));
    _state = std::move(other._state);
    other._state.reset(new State);
  }
  return *this;
}

bool ChildProcess::Start(const Options& options, std::string& reason) {
  if (_state->pid > 0) return reason = "already started", false;
  std::vector<Stream> streams = options.streams;
  if (streams.size() < 3) streams.resize(3);
  const int count = static_cast<int>(streams.size());
  int toParent = -1, fromParent = -1;
  for (int fd = 0; fd < count; ++fd) {
    const Stream::Kind kind = streams[fd].kind;
    if (kind == Stream::Kind::kInherit && fd > 2) return reason = "only a standard stream can be inherited", false;
    if (kind == Stream::Kind::kToParent) {
      if (toParent >= 0) return reason = "more than one output", false;
      toParent = fd;
    }
    if (kind == Stream::Kind::kFromParent) {
      if (fromParent >= 0) return reason = "more than one input", false;
      fromParent = fd;
    }
  }

  // The pipes: the child's ends are numbered by the file actions, the parent's stay clear of them.
  const int lowest = std::max(10, count);
  int outputPipe[2] = {-1, -1}, inputPipe[2] = {-1, -1};
  auto closePipes = [&] {
    for (int* fd : {&outputPipe[0], &outputPipe[1], &inputPipe[0], &inputPipe[1]}) CloseDescriptor(*fd);
  };
  if ((toParent >= 0 &&
       (pipe2(outputPipe, O_CLOEXEC) != 0 || !Raise(outputPipe[0], lowest) || !Raise(outputPipe[1], lowest))) ||
      (fromParent >= 0 &&
       (pipe2(inputPipe, O_CLOEXEC) != 0 || !Raise(inputPipe[0], lowest) || !Raise(inputPipe[1], lowest)))) {
    reason = std::strerror(errno);
    closePipes();
    return false;
  }

  FileActions actions;
  SpawnAttributes attributes;
  if (!actions.ok || !attributes.ok) {
    closePipes();
    return reason = "no memory", false;
  }
  int failed = 0;
  for (int fd = 0; fd < count && failed == 0; ++fd) {
    const Stream& stream = streams[fd];
    switch (stream.kind) {
      case Stream::Kind::kNull:
        failed = posix_spawn_file_actions_addopen(&actions.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        break;
      case Stream::Kind::kInherit:
        break;
      case Stream::Kind::kFile:
        failed = posix_spawn_file_actions_addopen(&actions.actions, fd, stream.path.c_str(), stream.flags, 0600);
        break;
      case Stream::Kind::kToParent:
        failed = posix_spawn_file_actions_adddup2(&actions.actions, outputPipe[1], fd);
        break;
      case Stream::Kind::kFromParent:
        failed = posix_spawn_file_actions_adddup2(&actions.actions, inputPipe[0], fd);
        break;
    }
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Whatever the parent holds without close-on-exec stays with it.
  if (failed == 0) failed = posix_spawn_file_actions_addclosefrom_np(&actions.actions, count);
#endif
  // The child starts with the default signal handling (unless asked otherwise); with ownGroup in
  // a process group of its own.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  short flags = options.defaultSignals ? POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK : 0;
  if (options.ownGroup) flags |= POSIX_SPAWN_SETPGROUP;
  if (failed == 0 && options.defaultSignals) failed = posix_spawnattr_setsigdefault(&attributes.attributes, &all);
  if (failed == 0 && options.defaultSignals) failed = posix_spawnattr_setsigmask(&attributes.attributes, &none);
  if (failed == 0 && options.ownGroup) failed = posix_spawnattr_setpgroup(&attributes.attributes, 0);
  if (failed == 0) failed = posix_spawnattr_setflags(&attributes.attributes, flags);
  if (failed != 0) {
    closePipes();
    return reason = std::strerror(failed), false;
  }

  std::vector<std::string> words;
  words.reserve(options.arguments.size() + 1);
  words.push_back(options.program);
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  std::vector<std::string> entries = options.environment;
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(&entry[0]);
  envp.push_back(nullptr);
  char** environment = options.inheritEnvironment ? environ : envp.data();

  pid_t pid = -1;
  const int spawned = options.searchPath ? posix_spawnp(&pid, options.program.c_str(), &actions.actions,
                                                        &attributes.attributes, argv.data(), environment)
                                         : posix_spawn(&pid, options.program.c_str(), &actions.actions,
                                                       &attributes.attributes, argv.data(), environment);
  CloseDescriptor(outputPipe[1]);
  CloseDescriptor(inputPipe[0]);
  if (spawned != 0) {
    closePipes();
    return reason = std::strerror(spawned), false;
  }
  _state->pid = pid;
  _state->ownGroup = options.ownGroup;
  _state->limits = options.limits;
  _state->output = outputPipe[0];
  _state->input = inputPipe[1];
  return true;
}

long long ChildProcess::Id() const { return _state->pid; }

long long ChildProcess::SelfId() { return static_cast<long long>(getpid()); }

long long ChildProcess::Read(char* buffer, size_t size, Clock::time_point deadline) {
  if (_state->output < 0) return 0;
  for (;;) {
    // Once the child has ended, what the pipe holds is all there is: a copy of its write end in
    // another process must not keep the output open.
    const bool ended = _state->pid <= 0 || _state->Ended();
    const long long left = MillisecondsUntil(deadline);
    struct pollfd watch = {_state->output, POLLIN, 0};
    const int ready = poll(&watch, 1, ended ? 0 : static_cast<int>(std::min<long long>(left, kSliceMs)));
    if (ready < 0 && errno != EINTR) return 0;
    if (ready > 0) {
      const ssize_t n = read(_state->output, buffer, size);
      if (n >= 0) return static_cast<long long>(n);
      if (errno != EINTR && errno != EAGAIN) return 0;
      continue;
    }
    if (ended && ready == 0) return 0;
    if (left == 0) return -1;
  }
}

bool ChildProcess::Write(const char* data, size_t size) {
  if (_state->input < 0) return false;
  // A child that no longer reads must not end the parent with SIGPIPE: the signal is held back on
  // this thread and taken back if the write raised it.
  sigset_t pipeSignal, previous, pending;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  if (pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous) != 0) return false;
  sigemptyset(&pending);
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  bool ok = true;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(_state->input, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (!ok && !wasPending) {
    const struct timespec none = {0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return ok;
}

void ChildProcess::CloseInput() { CloseDescriptor(_state->input); }

bool ChildProcess::Wait(Clock::time_point deadline, Ending& ending) {
  if (_state->pid <= 0) return false;
  long pauseMs = 1;
  while (!_state->reaped) {
    if (_state->Ended()) {
      _state->Reap();
      break;
    }
    const long long left = MillisecondsUntil(deadline);
    if (left == 0) return false;
    const long long pause = std::min<long long>(left, pauseMs);
    const struct timespec interval = {static_cast<time_t>(pause / 1000), static_cast<long>(pause % 1000) * 1000000};
    nanosleep(&interval, nullptr);
    pauseMs = std::min(pauseMs * 2, 20L);
  }
  ending = _state->ending;
  return true;
}

void ChildProcess::Kill() {
  if (_state->pid <= 0 || _state->reaped) return;
  kill(_state->ownGroup ? -_state->pid : _state->pid, SIGKILL);
}

bool ChildProcess::KillAndWait(std::chrono::milliseconds grace, Ending& ending) {
  Kill();
  if (Wait(Clock::now() + grace, ending)) return true;
  Detach();
  return false;
}

void ChildProcess::Detach() {
  if (_state->pid > 0 && !_state->reaped) ReapInTheBackground(_state->pid);
  CloseDescriptor(_state->output);
  CloseDescriptor(_state->input);
  _state->pid = -1;
  _state->reaped = false;
}

}  // namespace standalone_host
