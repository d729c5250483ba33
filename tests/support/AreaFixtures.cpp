/*
 * Stages two obstacles for tests: a competing lock on an area directory, and a file that resists
 * removal. Each is set up in a constructor that reports no error, so the caller asks Held() or
 * Made() whether it worked; the destructor undoes it, or an earlier call by hand.
 * AreaLockedElsewhere probes with the same lock object, and WithAreaLock adds to an expected
 * listing the file that the Windows lock leaves.
 */
#include "AreaFixtures.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "TestSupport.h"

namespace luutest {

ForeignAreaLock::ForeignAreaLock(const std::string& area) {
  std::error_code ignored;
  std::filesystem::create_directories(FsPath(area), ignored);
#ifdef _WIN32
  HANDLE file = ::CreateFileW((FsPath(area) / L"area.lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  _native = reinterpret_cast<long long>(file);
  OVERLAPPED at{};
  _held = ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
#else
  // flock belongs to the open file description, so this fresh open conflicts even with a lock that
  // the same process holds through another descriptor.
  const int fd = ::open(area.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  _native = fd;
  _held = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
#endif
}

ForeignAreaLock::~ForeignAreaLock() { Release(); }

void ForeignAreaLock::Release() {
  if (_native == -1) return;
#ifdef _WIN32
  ::CloseHandle(reinterpret_cast<HANDLE>(_native));
#else
  ::close(static_cast<int>(_native));
#endif
  _native = -1;
  _held = false;
}

std::vector<std::string> WithAreaLock(std::vector<std::string> names, const std::string& area) {
  if (OnWindows()) {
    names.push_back(area.empty() ? "area.lock" : area + "/area.lock");
    std::sort(names.begin(), names.end());
  }
  return names;
}

bool AreaLockedElsewhere(const std::string& area) {
  // When the lock is free the probe itself holds it for a moment; the destructor gives it back on
  // return.
  ForeignAreaLock attempt(area);
  return !attempt.Held();
}

Leftover::Leftover(const std::string& file) {
#ifdef _WIN32
  HANDLE held = ::CreateFileW(FsPath(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return;
  _native = reinterpret_cast<long long>(held);
#else
  _path = FsPath(file).parent_path().string();
  // Removing a name needs write permission on its directory, not on the file.
  if (::chmod(_path.c_str(), 0500) != 0) return;
#endif
  _made = true;
}

Leftover::~Leftover() { Free(); }

void Leftover::Free() {
  if (!_made) return;
#ifdef _WIN32
  ::CloseHandle(reinterpret_cast<HANDLE>(_native));
  _native = -1;
#else
  ::chmod(_path.c_str(), 0700);
#endif
  _made = false;
}

}  // namespace luutest
