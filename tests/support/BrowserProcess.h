// The process side of the browser tests: chromedriver started as a child of the test, with
// everything it starts (chromium and its helpers) in one process group that ends with it.
#ifndef LUU_TEST_BROWSER_PROCESS_H
#define LUU_TEST_BROWSER_PROCESS_H

#include <chrono>
#include <string>
#include <vector>

namespace luutest {

/** A chromedriver and the processes it started. On POSIX systems they share a new process
 * group with a guard, a forked child of the test that waits on a pipe only the test holds: when
 * the test process ends in any way (a crash, a signal, a timeout's kill), the pipe closes and
 * the guard kills the whole group, so no browser outlives its test. */
class DriverProcess {
 public:
  DriverProcess() = default;
  ~DriverProcess();
  DriverProcess(const DriverProcess&) = delete;
  DriverProcess& operator=(const DriverProcess&) = delete;

  /** Starts `program` with `arguments` and `environment` (NAME=VALUE entries), standard input
   * on the null device and standard output and error into `logPath`; false with `error`. */
  bool Start(const std::string& program, const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment, const std::string& logPath, std::string& error);
  /** True while the driver has not exited; when it has, `status` says how it ended. */
  bool Running(std::string& status);
  /** Kills the driver and everything of its group, reaps its children, and waits (bounded)
   * until no process of the group is left: false when some outlived the wait. Does nothing
   * (true) when nothing runs. */
  bool Stop();
  /** The driver's process id (-1 when none), and that of its process group. */
  int pid() const { return _driver; }
  int group() const { return _group; }
  /** True when no process of the group is left (after Stop). */
  bool GroupGone() const;
  /** Stops the driver's processes without ending them (SIGSTOP), for a test of a driver that
   * no longer answers; false where that cannot be done. */
  bool Freeze();

 private:
  int _driver = -1;
  int _guard = -1;
  int _group = -1;
  int _guardPipe = -1;  // the write end, held by the test alone
  bool _reaped = false;
  bool _stopped = false;
  std::string _exitStatus;
};

/** Makes the processes that lose their parent below this one (the browser's, when chromedriver
 * ends) children of this process, so that it can reap them (Linux; nothing elsewhere). */
void AdoptOrphans();

/** Reaps this process's children of the process group `group` until none of the group is left
 * (true) or `deadline` has passed (false). */
bool ReapProcessGroup(int group, std::chrono::milliseconds deadline);

/** Kills every process of the group `group` (nothing on Windows). */
void KillProcessGroup(int group);

}  // namespace luutest

#endif
