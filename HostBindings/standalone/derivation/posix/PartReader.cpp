#include "derivation/PartReader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "derivation/PartReaderRun.h"

extern char** environ;

#if defined(__SANITIZE_ADDRESS__)
#define LUU_HOST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUU_HOST_UNDER_ASAN 1
#endif
#endif

namespace standalone_host {

namespace {

#ifndef LUU_PART_READER_FROM_LIBDIR
#define LUU_PART_READER_FROM_LIBDIR "../libexec/luutilities/luu-part-reader"
#endif

using part_reader::kReaderName;
using part_reader::Refuse;

bool IsProgram(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A descriptor at 10 or above, close-on-exec, in place of `fd`: clear of the reader's 0 to 3.
bool Raise(int& fd) {
  int raised = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  fd = raised;
  return raised >= 0;
}

// The environment of the reader: the host's, and under AddressSanitizer the memory limit as
// the sanitizer's allocation bound (an address-space limit cannot hold its shadow memory).
std::vector<std::string> ReaderEnvironment(unsigned long memoryMb) {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) entries.push_back(*e);
#ifdef LUU_HOST_UNDER_ASAN
  std::string options = "ASAN_OPTIONS=";
  for (auto it = entries.begin(); it != entries.end(); ++it)
    if (it->compare(0, options.size(), options) == 0) {
      options = *it + ":";
      entries.erase(it);
      break;
    }
  options += "detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=" + std::to_string(memoryMb);
  entries.push_back(options);
#else
  (void)memoryMb;
#endif
  return entries;
}

struct Child {
  pid_t pid = -1;
  bool reaped = false;
  int status = 0;
  struct rusage usage = {};
};

// Waits for the reader until `deadline`; false when it is still running then.
bool Reap(Child& child, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    pid_t done = wait4(child.pid, &child.status, WNOHANG, &child.usage);
    if (done == child.pid || (done < 0 && errno != EINTR)) {
      child.reaped = true;
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    struct timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
  }
}

void Kill(Child& child) {
  if (child.reaped) return;
  kill(child.pid, SIGKILL);
  while (waitpid(child.pid, &child.status, 0) < 0 && errno == EINTR) {
  }
  child.reaped = true;
}

}  // namespace

std::string PartReaderProgram() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&PartReaderProgram), &info) == 0 || !info.dli_fname) return "";
  std::string library = info.dli_fname;
  size_t slash = library.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : library.substr(0, slash);
  for (const std::string& candidate :
       {directory + "/" + kReaderName, directory + "/" + std::string(LUU_PART_READER_FROM_LIBDIR)})
    if (IsProgram(candidate)) return candidate;
  return "";
}

namespace part_reader {

bool FileIdentity(const std::string& path, std::string& identity) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  identity = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) +
             ":" + std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + ":" +
             std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec);
  return true;
}

}  // namespace part_reader

int DeriveContained(const std::string& path, DerivedPart& part, const DeriveOptions& options,
                    const StopCheck& stopped) {
  PartReaderLimits limits;
  std::string program;
  if (!part_reader::Prepare(limits, program, part)) return kDeriveUnreadable;

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return Refuse(part, "the part reader could not be started (no pipe)");
  int readFd = pipeFds[0], writeFd = pipeFds[1];
  if (!Raise(readFd) || !Raise(writeFd)) {
    if (readFd >= 0) close(readFd);
    if (writeFd >= 0) close(writeFd);
    return Refuse(part, "the part reader could not be started (no pipe)");
  }

  std::vector<std::string> arguments = part_reader::ReaderArguments(limits, path, options);
  arguments.insert(arguments.begin(), program);
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  std::vector<std::string> environment = ReaderEnvironment(limits.memoryMb);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(&e[0]);
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeFd, 3);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&actions, 4);
#endif
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The reader starts with the default signal handling, whatever the host changed.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  Child child;
  const int spawned = posix_spawn(&child.pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(writeFd);
  if (spawned != 0) {
    close(readFd);
    return Refuse(part, "the part reader could not be started (" + std::string(std::strerror(spawned)) + ")");
  }

  const auto deadline = part_reader::Deadline(limits);
  std::string answer;
  part_reader::ReaderEnd end;
  end.answer = part_reader::ReadAnswer(
      [readFd](char* buffer, size_t size, long long waitMs) -> long long {
        struct pollfd watch = {readFd, POLLIN, 0};
        int ready = poll(&watch, 1, static_cast<int>(waitMs));
        if (ready < 0 && errno == EINTR) return -1;
        if (ready < 0) return 0;
        if (ready == 0) return -1;
        ssize_t n = read(readFd, buffer, size);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return -1;
        return n < 0 ? 0 : static_cast<long long>(n);
      },
      deadline, limits, answer, stopped);
  close(readFd);
  if (end.answer == part_reader::AnswerEnd::kComplete && !Reap(child, deadline)) end.timedOut = true;
  Kill(child);

  const int status = child.status;
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const double cpuUsed = static_cast<double>(child.usage.ru_utime.tv_sec + child.usage.ru_stime.tv_sec) +
                           (child.usage.ru_utime.tv_usec + child.usage.ru_stime.tv_usec) / 1e6;
    // The CPU-time limit: SIGXCPU at the soft limit, SIGKILL at the hard one.
    if (signal == SIGXCPU || (signal == SIGKILL && cpuUsed >= static_cast<double>(limits.cpuSeconds)))
      end.cpuLimit = true;
    else
      end.crash = "signal " + std::to_string(signal);
  } else if (!WIFEXITED(status)) {
    end.abnormal = true;
  } else {
    end.exitStatus = WEXITSTATUS(status);
  }
  return part_reader::Conclude(end, answer, limits, part);
}

}  // namespace standalone_host
