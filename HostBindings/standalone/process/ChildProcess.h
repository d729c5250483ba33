// A program started as a child process: with given arguments, environment and
// standard streams, its output read with a deadline, waited for with a deadline,
// and killed together with everything it started (its process group on POSIX
// systems, its job on Windows). posix/ChildProcess.cpp and
// windows/ChildProcess.cpp are its two forms; the build takes one. No shell ever
// reads a command line: on Windows the arguments are quoted as the C runtime
// reads them back. Internal to the standalone host (a static library that the
// host, lusearch, the tests and the benchmarks link; nothing of it is exported).
#ifndef ChildProcess_h
#define ChildProcess_h

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace standalone_host {

class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;

  /** Where one of the child's standard streams (or, on POSIX systems, a further descriptor) leads. */
  struct Stream {
    enum class Kind {
      kNull,        // the null device
      kInherit,     // the parent's own (standard streams only; none when the parent has none)
      kFile,        // `path` opened with `flags`
      kToParent,    // a pipe the parent reads (Read); at most one
      kFromParent,  // a pipe the parent writes (Write, CloseInput); at most one
    };
    Kind kind = Kind::kNull;
    std::string path;  // kFile, in UTF-8; "/dev/null" is the null device on every platform
    int flags = 0;     // kFile: O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC ...; a file it makes is owner-only

    static Stream Null() { return Stream(); }
    static Stream Inherit() { return Make(Kind::kInherit); }
    static Stream File(const std::string& path, int flags) {
      Stream stream = Make(Kind::kFile);
      stream.path = path;
      stream.flags = flags;
      return stream;
    }
    static Stream ToParent() { return Make(Kind::kToParent); }
    static Stream FromParent() { return Make(Kind::kFromParent); }

   private:
    static Stream Make(Kind kind) {
      Stream stream;
      stream.kind = kind;
      return stream;
    }
  };

  /** The limits of a child in its own group. On Windows its job holds it to them. A POSIX parent
   * cannot set them for a program it starts (posix_spawn takes none): the program sets its own, and
   * these tell only how it ended (a CPU-time limit ends it by SIGXCPU or, past the hard limit,
   * SIGKILL). 0 (or false) is no limit. */
  struct Limits {
    unsigned long cpuSeconds = 0;        // user time (Windows) or user and system time, all threads
    unsigned long long memoryBytes = 0;  // committed memory (Windows); address space (POSIX)
    bool noProcesses = false;            // it may start no process of its own (Windows)
  };

  struct Options {
    std::string program;                   // the program's path (UTF-8)
    bool searchPath = false;               // `program` is a name, looked up on the search path (POSIX)
    std::vector<std::string> arguments;    // after the program's own name
    bool inheritEnvironment = true;        // the process's own environment, as it is now
    std::vector<std::string> environment;  // NAME=VALUE entries, when not inherited
    // By descriptor: 0, 1 and 2 (missing ones are the null device), and on POSIX systems more.
    std::vector<Stream> streams;
    // Its own process group (POSIX) or job (Windows), killed as a whole by Kill and, once the child
    // has ended, by Wait: nothing it started outlives it. On Windows the job also ends with the
    // parent.
    bool ownGroup = false;
    Limits limits;  // with ownGroup
    // POSIX: the child starts with every signal at its default and none blocked, whatever the parent
    // changed; false leaves them as exec does (an ignored signal stays ignored, the mask is kept).
    bool defaultSignals = true;
  };

  /** How the child ended. */
  struct Ending {
    bool exited = false;       // it ended by itself (exit or return from main), with `exitStatus`
    long long exitStatus = 0;  // (on Windows also the exit code of a crash)
    std::string crash;         // what ended it otherwise: "signal 11", "exception 0xC0000005"
    int signal = 0;            // POSIX: the signal that ended it
    bool cpuLimit = false;     // ended at its CPU-time limit
    bool memoryLimit = false;  // refused memory at its limit (as the platform reports it: Windows)
    std::string notStarted;    // its program could not be loaded ("a DLL it needs is missing")
    double cpuSeconds = 0;     // the CPU time it used (POSIX)
  };

  ChildProcess();
  /** A child still running is killed (its whole group), waited for at most kKilledGrace, and else
   * left to be reaped in the background. */
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  /** Starts the program; false with the system's `reason` when it could not be started. */
  bool Start(const Options& options, std::string& reason);

  /** The child's process id; -1 before it was started. */
  long long Id() const;
  /** This process's id. */
  static long long SelfId();

  /** Reads at most `size` bytes of the child's output (its kToParent stream) into `buffer`, waiting
   * for them until `deadline`: the count read; 0 at the end of the output, which is when no writer
   * is left or when the child has ended and nothing is left to read (another process may have
   * inherited a copy of the pipe: what it writes is not the child's), or when the output cannot be
   * read; -1 when nothing came by the deadline. */
  long long Read(char* buffer, size_t size, Clock::time_point deadline);

  /** Writes `size` bytes to the child's input (its kFromParent stream); false when they could not
   * all be written (the child no longer reads). */
  bool Write(const char* data, size_t size);
  /** Closes the child's input: it reads its end. */
  void CloseInput();

  /** Waits until the child has ended or `deadline` has passed: true with `ending` once it ended
   * (its group is then killed, and the child reaped), false while it still runs. */
  bool Wait(Clock::time_point deadline, Ending& ending);

  /** Ends the child at once: its whole group or job with ownGroup, else the child alone. */
  void Kill();

  /** Kills the child and waits for it at most `grace`: true with `ending` once it ended; false when
   * it did not end in that time (stuck in the kernel): it is then given up on, reaped in the
   * background when it ends (POSIX) or left to the system (Windows). */
  bool KillAndWait(std::chrono::milliseconds grace, Ending& ending);

  /** Gives the child up without waiting for it: it goes on running and is reaped in the background
   * when it ends (POSIX); its handles are closed (Windows). */
  void Detach();

  /** How long a killed child may take to end before it is given up on. */
  static constexpr std::chrono::milliseconds kKilledGrace{5000};

 private:
  struct State;
  std::unique_ptr<State> _state;
};

}  // namespace standalone_host

#endif
