// The temporary area's lock as another run takes it: its own descriptor of the area directory
// (flock), or on Windows its own handle of the area's file "area.lock" (a byte-range lock), so
// that a test can hold the area, or see whether it is held, from outside the host's holds.
#ifndef LUU_TEST_AREA_LOCKS_H
#define LUU_TEST_AREA_LOCKS_H

#include <string>

namespace luutest {

/** Holds the lock of the area directory `area` (made when missing) while it lives, tried without
 * waiting. */
class ForeignAreaLock {
 public:
  explicit ForeignAreaLock(const std::string& area);
  ~ForeignAreaLock();
  ForeignAreaLock(const ForeignAreaLock&) = delete;
  ForeignAreaLock& operator=(const ForeignAreaLock&) = delete;
  /** True when the lock was taken. */
  bool Held() const { return _held; }
  /** Gives the lock up (nothing when not held). */
  void Release();

 private:
  long long _native = -1;  // the descriptor or handle
  bool _held = false;
};

/** Whether some hold has the lock of the area directory `area` now (the host's, of this process or
 * another): the lock cannot be taken without waiting. */
bool AreaLockedElsewhere(const std::string& area);

}  // namespace luutest

#endif
