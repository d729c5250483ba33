// lusearch's needs of the operating system on POSIX systems.
#include "../Platform.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

// Gives lusearch its operating system services through POSIX calls: streams, directories, file
// replacement, random bytes, stop signals and the opening of an address. Functions that can fail
// return false or a null stream, and several put the system's message in reason. Stop requests can
// be taken in two ways: StopOnInterrupt sets a flag from a signal handler, while CatchStopRequests
// blocks the signals and gives them to one waiting thread. OpenAddress resets that signal state
// for the program it starts, and passes it the environment declared here.
extern char** environ;

namespace lusearch {
namespace platform {

namespace {

// write may take fewer bytes than asked, so the loop goes on from what was taken: if 4 of 10 bytes
// went out, the next call offers 6. On failure errno holds the reason for the caller.
bool WriteAll(int fd, const std::string& content) {
  size_t written = 0;
  while (written < content.size()) {
    ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of 0 does not set errno, so an error is put there for the caller to report.
      if (n == 0) errno = EIO;
      return false;
    }
    written += static_cast<size_t>(n);
  }
  return true;
}

// A signal handler receives only the signal's number, so it reaches the flag through this pointer.
std::atomic<bool>* s_stopFlag = nullptr;

void OnInterrupt(int) { s_stopFlag->store(true); }

}  // namespace

bool EndsDirectoryPart(char c) { return c == '/'; }

std::vector<std::string> Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

bool SetEnvironment(const char* name, const char* value) { return setenv(name, value, 1) == 0; }

bool StartAgain(char** argv) {
  // execv returns only when it fails. The new run keeps the current environment, so a variable set
  // by SetEnvironment reaches it; argv must end with a null pointer.
  execv("/proc/self/exe", argv);
  return false;
}

std::FILE* MoveStandardOutputAside() {
  // The lowest number allowed for the copy is 3, so it cannot land on a standard stream that
  // happens to be closed. It is not passed on to programs started later.
  int saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved < 0) return nullptr;  // no standard output to save: writes fail and are reported
  std::FILE* out = fdopen(saved, "w");
  if (!out) {
    close(saved);
    return nullptr;
  }
  // From here on, whatever writes to descriptor 1 reaches standard error; only the returned stream
  // leads to the original output.
  if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::fclose(out);
    return nullptr;
  }
  return out;
}

void WriteStandardError(const char* text, size_t size) {
  // Written directly, without stdio buffers or allocation, because the terminate handler in main
  // relies on it.
  if (write(STDERR_FILENO, text, size) < 0) {
    // nothing more can be said
  }
}

void StopOnInterrupt(std::atomic<bool>* flag) {
  // Must come before the handlers are installed: a signal arriving earlier would make OnInterrupt
  // follow a null pointer.
  s_stopFlag = flag;
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;  // the second one has the default effect: the program ends
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool TemporaryDirectory(std::string& directory, std::string& variable, std::string& value, std::string& reason) {
  std::error_code fsError;
  directory = std::filesystem::temp_directory_path(fsError).string();
  if (!fsError) return true;
  const char* set = std::getenv("TMPDIR");
  variable = "TMPDIR";
  value = set ? set : "";
  reason = fsError.message();
  return false;
}

bool MakePrivateDirectory(const std::string& under, const std::string& prefix, std::string& made, std::string& reason) {
  std::string base = under + "/" + prefix + "XXXXXX";
  // mkdtemp replaces the six X characters in place, so it needs a writable copy that ends in a
  // zero byte. The directory it makes is open to its owner only.
  std::vector<char> buffer(base.begin(), base.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) {
    reason = std::strerror(errno);
    return false;
  }
  made = buffer.data();
  return true;
}

bool MakeDirectories(const std::string& path, std::string& reason) {
  std::error_code error;
  std::filesystem::create_directories(Path(path), error);
  if (error) reason = error.message();
  return !error;
}

InputKind CheckInputFile(const std::string& path, std::string& reason) {
  struct stat info;
  // stat follows links, so a link to a regular file is accepted. A directory gives kNotRegular and
  // leaves reason untouched.
  if (stat(path.c_str(), &info) != 0) {
    reason = std::strerror(errno);
    return InputKind::kUnreadable;
  }
  if (!S_ISREG(info.st_mode)) return InputKind::kNotRegular;
  if (access(path.c_str(), R_OK) != 0) {
    reason = std::strerror(errno);
    return InputKind::kUnreadable;
  }
  return InputKind::kReadableFile;
}

// The content goes to a new file that is then renamed over path, so a reader finds the old content
// or the new, never a part of it. freshName must give names on the file system of path, since
// rename cannot cross to another.
bool ReplaceWithNewFile(const std::string& path, const std::string& content,
                        const std::function<std::string()>& freshName, std::string& reason) {
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = freshName();
    // O_EXCL refuses a name that exists, even as a link. Only that case tries another name; other
    // errors end the loop.
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  // Owner-only whatever the creation mask. Not forced to the disk: the query makes it again.
  bool written = fchmod(fd, 0600) == 0 && WriteAll(fd, content);
  // Saved at once, since close and unlink may change errno. An error from close is taken only if
  // the steps before it worked, so the first failure is the one reported.
  int writeError = errno;
  if (close(fd) != 0 && written) {
    written = false;
    writeError = errno;
  }
  if (written && rename(temporary.c_str(), path.c_str()) != 0) {
    written = false;
    writeError = errno;
  }
  if (!written) {
    unlink(temporary.c_str());
    reason = std::strerror(writeError);
    return false;
  }
  return true;
}

bool RandomBytes(unsigned char* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    // getrandom may give fewer bytes than asked, or be interrupted. On failure the buffer may be
    // partly filled.
    ssize_t n = getrandom(bytes + done, size - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Call it before other threads start: a thread already running keeps its own mask and could still
// be ended by one of these signals.
bool CatchStopRequests(std::function<void()> onStop) {
  // The signals are blocked in every thread (those started later inherit the mask) and taken
  // by one thread with sigwait, where anything may be done; a second one ends the program at once.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  if (pthread_sigmask(SIG_BLOCK, &stops, nullptr) != 0) return false;
  // A peer that closes its connection early must not end the program.
  signal(SIGPIPE, SIG_IGN);
  try {
    // The thread is detached and outlives this call, so it holds its own copies of the signal set
    // and of onStop.
    std::thread([stops, onStop] {
      int taken = 0;
      if (sigwait(&stops, &taken) != 0) return;
      onStop();
      // The status follows the shell's custom: SIGINT, number 2, gives 130. _exit runs no
      // destructors or exit handlers, so a stuck onStop cannot delay the end.
      if (sigwait(&stops, &taken) == 0) _exit(128 + taken);
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

bool OpenAddress(const std::string& url, std::string& reason) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The opener gets the default signal handling, not the mask of the signal-taking threads.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // Ignored signals stay ignored in a started program, so without this the opener would inherit
  // the ignored SIGPIPE.
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // The argument list takes writable characters, hence the copies. No shell is involved: the
  // address arrives as one argument, whatever characters it holds.
  std::string program = "xdg-open", address = url;
  char* argv[] = {&program[0], &address[0], nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "xdg-open", &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawnp returns the error number itself, so errno is not read here.
  if (spawned != 0) {
    reason = std::strerror(spawned);
    return false;
  }
  // Not waited for, but reaped when it ends.
  try {
    // An ended child stays in the process table until it is waited for. If the thread cannot
    // start, the opener is already running, so the call still succeeds.
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
  return true;
}

}  // namespace platform
}  // namespace lusearch
