/*
 * Derives a part by running a separate reader program on its file, so that a crash, a hang or
 * runaway memory use ends that process and not the host. DeriveContained finds the program, spawns
 * it with the limits as arguments, and collects its answer from a pipe that the reader sees as
 * descriptor 3. The pipe is drained first, then the child is reaped, and only then are its exit
 * status, its answer and the resulting box judged, in that order. A single deadline covers both
 * draining and reaping. Failures found here go through Refuse, which clears the part and leaves
 * one cause.
 */
#include "PartReader.h"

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
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "PartWire.h"

extern char** environ;

#if defined(__SANITIZE_ADDRESS__)
#define LUU_HOST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUU_HOST_UNDER_ASAN 1
#endif
#endif

namespace vok_standalone {

namespace {

const char kReaderName[] = "luu-part-reader";
#ifndef LUU_PART_READER_FROM_LIBDIR
// Relative to the directory of the library that holds this code, not to the working directory; a
// build may define its own.
#define LUU_PART_READER_FROM_LIBDIR "../libexec/luutilities/luu-part-reader"
#endif

// Exit statuses of the reader (PartReaderMain.cpp).
const int kReaderOutOfMemory = 65;

// CPU time counts every meshing thread: twice the wall-clock timeout. It also ends a reader whose
// host died before it could time it out.
const unsigned long kDefaultCpuSeconds = 240;
// Besides being passed to the reader, this caps the answer the host will hold: 4096 MB is
// 4294967296 bytes.
const unsigned long kDefaultMemoryMb = 4096;
const double kDefaultTimeoutSeconds = 120;

// Unset, empty, trailing text, zero, negative and above `most` all give the fallback. The test is
// written !(value > 0) so that NaN fails it too; "10s" falls back because parsing stops at the
// "s".
double PositiveSetting(const char* name, double fallback, double most) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value > 0) || value > most) return fallback;
  return value;
}

// A fraction gives the fallback instead of being rounded: "2.5" is refused, "1e3" is 1000. Since
// 0.5 is refused as well, a value taken from the environment is at least 1.
unsigned long WholeSetting(const char* name, unsigned long fallback, unsigned long most) {
  double value = PositiveSetting(name, static_cast<double>(fallback), static_cast<double>(most));
  return value == std::floor(value) ? static_cast<unsigned long>(value) : fallback;
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

bool IsProgram(const std::string& path) {
  struct stat info;
  // Directories often carry the execute bit too, so the regular-file test is needed beside
  // access().
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A descriptor at 10 or above, close-on-exec, in place of `fd`: clear of the reader's 0 to 3.
bool Raise(int& fd) {
  // The old descriptor is closed even when duplication fails, and `fd` then becomes -1, which the
  // caller must test before closing it.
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
      // The host's own options stay in front and the reader's are appended, as later settings
      // override earlier ones: "ASAN_OPTIONS=verbosity=1" becomes
      // "ASAN_OPTIONS=verbosity=1:detect_leaks=0:...". The old entry is removed so that the
      // variable appears once, and the loop must stop there because erase invalidates the
      // iterator.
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

// One line of at most 300 bytes: the cause as the reader gave it.
std::string OneLine(const std::string& text) {
  std::string line;
  for (char c : text.substr(0, 300)) line += (c == '\n' || c == '\r') ? ' ' : c;
  return line;
}

// The part is reset before `cause` is read, so `cause` must not refer to part.failure. The reset
// also drops whatever a failed decode left behind.
int Refuse(DerivedPart& part, const std::string& cause) {
  part = DerivedPart();
  part.failure = cause;
  return kDeriveUnreadable;
}

// `usage` is filled by Reap alone; after Kill it says nothing about the CPU time spent.
struct Child {
  pid_t pid = -1;
  bool reaped = false;
  int status = 0;
  struct rusage usage = {};
};

// Waits for the reader until `deadline`; false when it is still running then.
bool Reap(Child& child, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // The child is checked before the clock, so one that has already ended counts as finished even
    // at the deadline. An error such as ECHILD also ends the wait, since there is nothing left to
    // wait for; `status` then keeps its initial 0.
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

// Call only after a successful spawn: with pid -1, kill() would signal every process the host may
// signal. The `reaped` test matters as well, because a reaped pid can be reused by an unrelated
// process.
void Kill(Child& child) {
  if (child.reaped) return;
  kill(child.pid, SIGKILL);
  while (waitpid(child.pid, &child.status, 0) < 0 && errno == EINTR) {
  }
  child.reaped = true;
}

}  // namespace

PartReaderLimits PartReaderSettings() {
  // Read once per process, at the first call; later changes to the environment have no effect.
  static const PartReaderLimits limits = {
      WholeSetting("LUU_PART_READER_CPU_SECONDS", kDefaultCpuSeconds, 86400),
      WholeSetting("LUU_PART_READER_MEMORY_MB", kDefaultMemoryMb, 1ul << 30),
      PositiveSetting("LUU_PART_READER_TIMEOUT_SECONDS", kDefaultTimeoutSeconds, 86400)};
  return limits;
}

std::string PartReaderProgram() {
  Dl_info info;
  // The address of a function in this library leads to the file it was loaded from. For
  // "/opt/a/lib/libx.so" the candidates are "/opt/a/lib/luu-part-reader" and then the libexec path
  // taken from "/opt/a/lib".
  if (dladdr(reinterpret_cast<void*>(&DeriveContained), &info) == 0 || !info.dli_fname) return "";
  std::string library = info.dli_fname;
  size_t slash = library.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : library.substr(0, slash);
  for (const std::string& candidate :
       {directory + "/" + kReaderName, directory + "/" + std::string(LUU_PART_READER_FROM_LIBDIR)})
    if (IsProgram(candidate)) return candidate;
  return "";
}

int DeriveContained(const std::string& path, DerivedPart& part) {
  part = DerivedPart();
  const PartReaderLimits limits = PartReaderSettings();
  const std::string program = PartReaderProgram();
  if (program.empty()) return Refuse(part, std::string("the part reader (") + kReaderName + ") is not installed");

  int pipeFds[2];
  // Close-on-exec from the start keeps programs spawned by other host threads from inheriting the
  // write end, which would hold back end of file.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return Refuse(part, "the part reader could not be started (no pipe)");
  int readFd = pipeFds[0], writeFd = pipeFds[1];
  if (!Raise(readFd) || !Raise(writeFd)) {
    if (readFd >= 0) close(readFd);
    if (writeFd >= 0) close(writeFd);
    return Refuse(part, "the part reader could not be started (no pipe)");
  }

  const std::string cpu = std::to_string(limits.cpuSeconds), memory = std::to_string(limits.memoryMb);
  std::vector<std::string> arguments = {program, "--cpu-seconds", cpu, "--memory-mb", memory, "--", path};
  std::vector<char*> argv;
  // These pointers reach into the strings of `arguments`, which must stay unchanged until the
  // spawn has returned; the same holds for `environment` and `envp`.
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
  // dup2 yields a descriptor without close-on-exec, so 3 survives the exec. As writeFd is 10 or
  // above, the opens of 0 to 2 cannot overwrite it and it is never 3 itself.
  posix_spawn_file_actions_adddup2(&actions, writeFd, 3);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Host descriptors opened without close-on-exec would otherwise leak into the reader.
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
  // The host must drop its own write end, or read() would never report end of file after the
  // reader exits.
  close(writeFd);
  if (spawned != 0) {
    close(readFd);
    return Refuse(part, "the part reader could not be started (" + std::string(std::strerror(spawned)) + ")");
  }

  // The answer, read as it comes so that the reader never blocks on a full pipe; no answer
  // is larger than the memory the reader may use.
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(limits.timeoutSeconds));
  const size_t mostBytes = static_cast<size_t>(limits.memoryMb) << 20;
  std::string answer;
  bool timedOut = false, tooLarge = false;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      timedOut = true;
      break;
    }
    // The millisecond count is rounded down, so 1 is added: with 0.4 ms left poll waits 1 ms
    // instead of spinning on a zero timeout.
    const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    struct pollfd watch = {readFd, POLLIN, 0};
    int ready = poll(&watch, 1, static_cast<int>(left > 60000 ? 60000 : left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) continue;
    ssize_t n = read(readFd, buffer.data(), buffer.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero is end of file, the normal way out of the loop; whether the answer is complete is left
    // to the exit status and the decoder.
    if (n <= 0) break;
    if (answer.size() + static_cast<size_t>(n) > mostBytes) {
      tooLarge = true;
      break;
    }
    try {
      answer.append(buffer.data(), static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
      tooLarge = true;  // the host cannot hold it: the reader is ended all the same
      break;
    }
  }
  // Closed before waiting, so that a reader still writing gets a broken pipe instead of blocking
  // until the deadline.
  close(readFd);
  if (!timedOut && !tooLarge && !Reap(child, deadline)) timedOut = true;
  Kill(child);

  // Both cases come before the status is examined, because Kill may have ended the reader and its
  // SIGKILL would read as a crash.
  if (timedOut) return Refuse(part, "the part reader took longer than " + Seconds(limits.timeoutSeconds) + " s");
  if (tooLarge) return Refuse(part, "the part reader's answer is larger than " + memory + " MB");
  const int status = child.status;
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    // User and system time together tell the two kinds of SIGKILL apart. With a limit of 240,
    // 200.5 s plus 39.6 s counts as the CPU limit, while a kill after 3 s is reported as a crash.
    const double cpuUsed = static_cast<double>(child.usage.ru_utime.tv_sec + child.usage.ru_stime.tv_sec) +
                           (child.usage.ru_utime.tv_usec + child.usage.ru_stime.tv_usec) / 1e6;
    // The CPU-time limit: SIGXCPU at the soft limit, SIGKILL at the hard one.
    if (signal == SIGXCPU || (signal == SIGKILL && cpuUsed >= static_cast<double>(limits.cpuSeconds)))
      return Refuse(part, "the part reader used more than " + cpu + " s of CPU time");
    return Refuse(part, "the part reader crashed (signal " + std::to_string(signal) + ")");
  }
  if (!WIFEXITED(status)) return Refuse(part, "the part reader ended abnormally");
  if (WEXITSTATUS(status) == kReaderOutOfMemory)
    return Refuse(part, "the part reader needed more than " + memory + " MB of memory");
  if (WEXITSTATUS(status) != 0)
    return Refuse(part, "the part reader failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")");

  int code = 0;
  // An unknown code is refused like an undecodable answer, so callers see only the three known
  // codes.
  if (!DecodeDerivedPart(answer, code, part) ||
      (code != kDeriveOk && code != kDeriveUnreadable && code != kDeriveNoGeometry))
    return Refuse(part, "the part reader's answer is malformed");
  part.failure = OneLine(part.failure);
  if (code != kDeriveOk) {
    // A failing code is returned with a non-empty cause, the reader's own where it gave one.
    if (part.failure.empty())
      part.failure =
          code == kDeriveNoGeometry ? "the part file holds nothing to derive" : "the part file could not be read";
    return code;
  }

  // A box is refused when it has no extent (every point equal) or is not finite (the
  // kernel's placeholder for an empty box is of the order of 1e100).
  bool finite = true, extent = false;
  // One axis with size above 0 is enough: a flat part of 10 by 5 by 0 passes, 0 by 0 by 0 does
  // not. A single bad axis refuses the box, and that is reported ahead of missing extent.
  for (int k = 0; k < 3; ++k) {
    const double low = part.boxOrigin[k], size = part.boxSize[k];
    if (!std::isfinite(low) || !std::isfinite(size) || size < 0 || std::fabs(low) >= 1e99 ||
        std::fabs(low + size) >= 1e99)
      finite = false;
    if (size > 0) extent = true;
  }
  if (!finite) return Refuse(part, "the part has no extent: its box is empty or not finite");
  if (!extent) return Refuse(part, "the part has no extent: all its points are equal");
  return kDeriveOk;
}

}  // namespace vok_standalone
