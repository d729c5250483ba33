// What the tests of the temporary area stage: its lock as another run takes it (its own
// descriptor of the area directory, flock, or on Windows its own handle of the area's file
// "area.lock", a byte-range lock), and a leftover of an earlier import that cannot be removed.
#ifndef LUU_TEST_AREA_FIXTURES_H
#define LUU_TEST_AREA_FIXTURES_H

#include <string>
#include <vector>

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

/** The names of a listing (ListTree) of a directory that holds, below `area` ("" for the area
 * itself), a temporary area that was locked: `names` and what the lock leaves there, on Windows
 * its file "area.lock" (nothing elsewhere), in the listing's order. */
std::vector<std::string> WithAreaLock(std::vector<std::string> names, const std::string& area = "");

/** While it lives, the file `file` cannot be removed, as what an earlier import left can be
 * unremovable: its directory made read-only (POSIX), or the file held open without delete
 * sharing, as an application that loaded the part holds it (Windows). */
class Leftover {
 public:
  explicit Leftover(const std::string& file);
  ~Leftover();
  Leftover(const Leftover&) = delete;
  Leftover& operator=(const Leftover&) = delete;
  /** True when the file was made unremovable. */
  bool Made() const { return _made; }
  /** The file can be removed again. */
  void Free();

 private:
  std::string _path;       // the directory made read-only (POSIX)
  long long _native = -1;  // the file held open (Windows)
  bool _made = false;
};

}  // namespace luutest

#endif
