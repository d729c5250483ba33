// The part reader on POSIX systems: its answer on descriptor 3, and its own
// confinement before it opens the part, since the host's posix_spawn can set no
// limit on it. The host puts it in a process group of its own and kills that
// group on every outcome; here the reader ties its end to the host's, takes its
// CPU, memory, core and file-size limits, and installs a seccomp filter that
// refuses every new process (fork, vfork, a clone that is no thread, execve)
// and every opening of a file for writing, so that nothing it (or a library it
// loads) does outlives the run or writes a file.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <malloc.h>
#include <sched.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <cstring>

#include "ReaderPlatform.h"
#include "derivation/ReaderStatus.h"

#if defined(__SANITIZE_ADDRESS__)
#define LUU_READER_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUU_READER_UNDER_ASAN 1
#endif
#endif

// The architectures whose system calls the filter names; elsewhere the reader runs without it.
#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__)) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define LUU_READER_FILTER 1
#endif

namespace standalone_host {
namespace reader_platform {

namespace {

const int kAnswerDescriptor = 3;

bool Limit(int resource, rlim_t soft, rlim_t hard) {
  struct rlimit limit;
  limit.rlim_cur = soft;
  limit.rlim_max = hard;
  return setrlimit(resource, &limit) == 0;
}

#ifndef LUU_READER_UNDER_ASAN

// The address space the reader may use, for its abort handler.
unsigned long long gMemoryBytes = 0;

// The reader's peak address space in bytes, from the system's count (VmPeak), read with calls
// that are safe in a signal handler; 0 when it cannot be read.
unsigned long long PeakAddressSpace() {
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[4096];
  size_t got = 0;
  for (;;) {
    const ssize_t n = read(fd, text + got, sizeof text - 1 - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    if (got == sizeof text - 1) break;
  }
  close(fd);
  text[got] = '\0';
  const char* at = std::strstr(text, "VmPeak:");
  if (!at) return 0;
  at += 7;
  while (*at == ' ' || *at == '\t') ++at;
  unsigned long long kib = 0;
  for (; *at >= '0' && *at <= '9'; ++at) kib = kib * 10 + static_cast<unsigned long long>(*at - '0');
  return kib * 1024;
}

// The part kernel may fail in any way once an allocation is refused, an abort among them (it frees
// what it never got): an abort of a reader whose address space reached three quarters of its limit
// is that limit. Otherwise the abort goes on as it would.
void OnAbort(int) {
  if (gMemoryBytes > 0 && PeakAddressSpace() >= gMemoryBytes / 4 * 3) _exit(kReaderOutOfMemory);
}

#endif

#ifdef LUU_READER_FILTER

#if defined(__x86_64__)
const unsigned kArchitecture = AUDIT_ARCH_X86_64;
#else
const unsigned kArchitecture = AUDIT_ARCH_AARCH64;
#endif

// Flags that open a file for writing, or make or empty one.
const unsigned kWritingFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC;

sock_filter Statement(unsigned short code, unsigned value) { return BPF_STMT(code, value); }
sock_filter Jump(unsigned short code, unsigned value, unsigned char yes, unsigned char no) {
  return BPF_JUMP(code, value, yes, no);
}

const unsigned kAllow = SECCOMP_RET_ALLOW;
const unsigned kRefuse = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
// glibc then falls back on clone, whose flags the filter can see (clone3 takes them in memory).
const unsigned kUnknown = SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA);

// The low half of a system call's argument (little-endian).
unsigned Argument(int index) {
  return static_cast<unsigned>(offsetof(seccomp_data, args) + static_cast<size_t>(index) * sizeof(__u64));
}

void Refuse(std::vector<sock_filter>& program, int call, unsigned answer) {
  program.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1));
  program.push_back(Statement(BPF_RET | BPF_K, answer));
}

// `call` with `flagsArgument` holding any of `flags` is refused; the call itself is then allowed.
void RefuseWithFlags(std::vector<sock_filter>& program, int call, int flagsArgument, unsigned flags, unsigned refusal,
                     bool any) {
  program.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 4));
  program.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, Argument(flagsArgument)));
  program.push_back(Jump(BPF_JMP | BPF_JSET | BPF_K, flags, any ? 0 : 1, any ? 1 : 0));
  program.push_back(Statement(BPF_RET | BPF_K, refusal));
  program.push_back(Statement(BPF_RET | BPF_K, kAllow));
}

// Reading the call's number and architecture, then one test a refused call: anything of another
// architecture (or the x32 calls of x86-64) ends the process.
bool InstallFilter() {
  std::vector<sock_filter> program;
  program.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  program.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0));
  program.push_back(Statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
  program.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
#if defined(__x86_64__)
  program.push_back(Jump(BPF_JMP | BPF_JGE | BPF_K, __X32_SYSCALL_BIT, 0, 1));
  program.push_back(Statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
  Refuse(program, __NR_fork, kRefuse);
  Refuse(program, __NR_vfork, kRefuse);
  Refuse(program, __NR_creat, kRefuse);
  RefuseWithFlags(program, __NR_open, 1, kWritingFlags, kRefuse, true);
#endif
  Refuse(program, __NR_execve, kRefuse);
  Refuse(program, __NR_execveat, kRefuse);
  Refuse(program, __NR_clone3, kUnknown);
  Refuse(program, __NR_openat2, kUnknown);
  // A clone is a thread of this process (the meshing's) or refused.
  RefuseWithFlags(program, __NR_clone, 0, CLONE_THREAD, kRefuse, false);
  RefuseWithFlags(program, __NR_openat, 2, kWritingFlags, kRefuse, true);
  program.push_back(Statement(BPF_RET | BPF_K, kAllow));

  sock_fprog filter;
  filter.len = static_cast<unsigned short>(program.size());
  filter.filter = program.data();
  // Without new privileges an unprivileged process may install a filter; every thread takes it.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &filter) == 0;
}

#endif

}  // namespace

bool TakeAnswerOutput() { return fcntl(kAnswerDescriptor, F_GETFD) >= 0; }

bool Arguments(int argc, char** argv, std::vector<std::string>& arguments) {
  for (int i = 0; i < argc; ++i) arguments.push_back(argv[i]);
  return true;
}

int Confine(const Confinement& confinement) {
#ifdef __linux__
  // Killed when the host ends (on Linux when the host's thread that started it ends: it waits for
  // the reader). The host may have ended before this line: then the reader has another parent
  // already, and ends at once.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return kReaderNotConfined;
  if (confinement.parent > 0 && static_cast<long long>(getppid()) != confinement.parent) return kReaderOrphaned;
#endif
  // No core file; CPU time past the limit ends in SIGXCPU, one second later in SIGKILL; no file
  // grows (a write past its end fails rather than ending the reader).
  const rlim_t cpu = static_cast<rlim_t>(confinement.cpuSeconds);
  if (!Limit(RLIMIT_CORE, 0, 0) || !Limit(RLIMIT_CPU, cpu, cpu + 1) || !Limit(RLIMIT_FSIZE, 0, 0) ||
      signal(SIGXFSZ, SIG_IGN) == SIG_ERR)
    return kReaderBadUsage;
#ifndef LUU_READER_UNDER_ASAN
  // Under AddressSanitizer the shadow memory alone exceeds any address-space limit: the host
  // then bounds allocations through the sanitizer's options instead.
  const rlim_t memory = static_cast<rlim_t>(confinement.memoryMb) << 20;
  if (!Limit(RLIMIT_AS, memory, memory)) return kReaderBadUsage;
  gMemoryBytes = static_cast<unsigned long long>(memory);
  struct sigaction onAbort;
  std::memset(&onAbort, 0, sizeof onAbort);
  onAbort.sa_handler = OnAbort;
  sigemptyset(&onAbort.sa_mask);
  if (sigaction(SIGABRT, &onAbort, nullptr) != 0) return kReaderBadUsage;
#endif
#ifdef M_ARENA_MAX
  // Meshing runs on one thread per core: a heap arena of its own for each would reserve tens of
  // megabytes of address space per core, counted against the limit whether used or not.
  mallopt(M_ARENA_MAX, 2);
#endif
#ifdef LUU_READER_FILTER
  if (!InstallFilter()) return kReaderNotConfined;
#endif
  return kReaderAnswered;
}

bool WriteAnswer(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(kAnswerDescriptor, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return close(kAnswerDescriptor) == 0;
}

}  // namespace reader_platform
}  // namespace standalone_host
