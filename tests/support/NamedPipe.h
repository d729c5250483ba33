// A named pipe that nobody writes into, at a path a test hands to a reader:
// a plain open or read of it would wait forever.
#ifndef LUU_TEST_NAMED_PIPE_H
#define LUU_TEST_NAMED_PIPE_H

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <atomic>
#include <string>

#include "TestSupport.h"

namespace luutest {

class NamedPipe {
 public:
  /** On Windows a pipe of the pipe namespace, one instance waiting for a client, kept while this
   * lives; elsewhere a FIFO in `dir`. */
  explicit NamedPipe(const TempDir& dir) {
#ifdef _WIN32
    (void)dir;
    static std::atomic<int> count{0};
    _path = "\\\\.\\pipe\\luutest-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(count++);
    _pipe = ::CreateNamedPipeA(_path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 2, 0, 0, 0, nullptr);
    _ok = _pipe != INVALID_HANDLE_VALUE;
#else
    _path = dir / "pipe";
    _ok = ::mkfifo(_path.c_str(), 0600) == 0;
#endif
  }
  ~NamedPipe() {
#ifdef _WIN32
    if (_ok) ::CloseHandle(_pipe);
#endif
  }
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;

  bool ok() const { return _ok; }
  const std::string& path() const { return _path; }

 private:
  std::string _path;
  bool _ok = false;
#ifdef _WIN32
  HANDLE _pipe = INVALID_HANDLE_VALUE;
#endif
};

/** A character device every system has ("NUL" on Windows, "/dev/null" elsewhere): reading it
 * gives nothing, or forever for some devices, and it is no file. */
inline std::string NullDevice() { return OnWindows() ? "NUL" : "/dev/null"; }

}  // namespace luutest

#endif
