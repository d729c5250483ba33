#include "BrowserProcess.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#endif

namespace luutest {

#ifdef _WIN32
// The browser tests run in the Linux build only (BrowserSkipReason): nothing is started here.
DriverProcess::~DriverProcess() = default;

bool DriverProcess::Start(const std::string&, const std::vector<std::string>&, const std::vector<std::string>&,
                          const std::string&, std::string& error) {
  error = "the browser tests start no browser on Windows";
  return false;
}

bool DriverProcess::Running(std::string& status) {
  status = "not started";
  return false;
}

bool DriverProcess::Stop() { return true; }

bool DriverProcess::GroupGone() const { return true; }

void AdoptOrphans() {}

bool ReapProcessGroup(int, std::chrono::milliseconds) { return true; }

void KillProcessGroup(int) {}

bool DriverProcess::Freeze() { return false; }
#else
namespace {

// The guard, in the forked child: only async-signal-safe calls until it ends. It waits until
// the test's end of the pipe is closed (by Stop or by the test process's death), then kills
// its group, itself included.
[[noreturn]] void Guard(int readEnd, int highestDescriptor) {
  // Joins a group of its own, and holds nothing of the test's (sockets, other guards' pipes).
  setpgid(0, 0);
  for (int fd = 0; fd <= highestDescriptor; ++fd)
    if (fd != readEnd) close(fd);
  for (char byte;;) {
    const ssize_t n = read(readEnd, &byte, 1);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  kill(0, SIGKILL);
  _exit(0);
}

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("ended by signal ") + std::to_string(WTERMSIG(status));
  return "ended";
}

}  // namespace

DriverProcess::~DriverProcess() { Stop(); }

void AdoptOrphans() {
#ifdef __linux__
  prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
}

bool ReapProcessGroup(int group, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    int raw = 0;
    while (waitpid(-group, &raw, WNOHANG) > 0) {
    }
    if (kill(-group, 0) != 0 && errno == ESRCH) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void KillProcessGroup(int group) {
  if (group > 0) kill(-group, SIGKILL);
}

bool DriverProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment, const std::string& logPath, std::string& error) {
  // The browser's processes become the test's children when chromedriver ends, so that they are
  // reaped here, whatever the system's first process does with orphans.
  AdoptOrphans();
  // Everything the children need is made before the fork: the guard only closes, reads and kills.
  struct rlimit files {};
  int highest = 1023;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
    highest = static_cast<int>(std::min<rlim_t>(files.rlim_cur, 65536)) - 1;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    error = std::string("cannot make the guard's pipe: ") + std::strerror(errno);
    return false;
  }
  const pid_t guard = fork();
  if (guard < 0) {
    error = std::string("cannot fork the guard: ") + std::strerror(errno);
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  if (guard == 0) Guard(ends[0], highest);
  close(ends[0]);
  // Either of the two calls takes effect first; the group exists once one has.
  setpgid(guard, guard);
  _guard = guard;
  _group = guard;
  _guardPipe = ends[1];

  std::vector<std::string> words{program}, entries = environment;
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv, envp;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  for (std::string& e : entries) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, _group);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    error = "cannot start " + program + ": " + std::strerror(rc);
    Stop();
    return false;
  }
  _driver = pid;
  return true;
}

bool DriverProcess::Running(std::string& status) {
  if (_driver < 0) {
    status = "not started";
    return false;
  }
  if (!_reaped) {
    int raw = 0;
    const pid_t done = waitpid(_driver, &raw, WNOHANG);
    if (done == 0) return true;
    _reaped = true;
    _exitStatus = done == _driver ? Describe(raw) : "ended";
  }
  status = _exitStatus;
  return false;
}

bool DriverProcess::Stop() {
  if (_group <= 0 || _stopped) return true;
  _stopped = true;
  kill(-_group, SIGKILL);
  close(_guardPipe);
  _guardPipe = -1;
  _reaped = true;
  return ReapProcessGroup(_group, std::chrono::seconds(20));
}

bool DriverProcess::GroupGone() const { return _group <= 0 || (kill(-_group, 0) != 0 && errno == ESRCH); }

bool DriverProcess::Freeze() { return _driver > 0 && !_reaped && !_stopped && kill(_driver, SIGSTOP) == 0; }
#endif

}  // namespace luutest
