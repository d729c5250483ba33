// Helpers shared by the standalone host's sources; not part of any interface.
#ifndef StandaloneInternal_h
#define StandaloneInternal_h

#include <unistd.h>

#include <cerrno>
#include <string>

namespace vok_standalone {

/** Makes `path` and its missing parents with owner-only permissions; never follows into a non-directory. */
bool MakePrivateDirectories(const std::string& path);
/** Makes sure the temporary area exists, is ours and is owner-only; gives its path. */
bool EnsureTemporaryArea(std::string& area);

/** Opens the temporary area, made when missing: the path is taken as a whole, whatever its
 * spelling ("area/.", "area/", "area//"), its last component must be a directory of the user and
 * never a link (its parents may be links), and it is made owner-only. Gives a descriptor that the
 * caller closes and the path in its plain spelling; on failure false, and the reason is recorded
 * (VOKStandalone::TemporaryAreaError). */
bool OpenTemporaryArea(int& fd, std::string& path);

/** Opens the directory `name` (one plain component) of the directory `parentFd`, made owner-only
 * when missing and `create`, without following a link: it must be a real directory owned by the
 * user and writable by nobody else (group and others lose their access). Gives a descriptor that
 * the caller closes; on failure false, and the reason, naming `shownPath`, is recorded. */
bool OpenPrivateDirectoryAt(int parentFd, const std::string& name, bool create, const std::string& shownPath, int& fd);

/** The working directory `name` (one plain component) of the temporary area, made when missing
 * and checked as OpenPrivateDirectoryAt does. Gives its path; on failure false, with `path` the
 * path tried when the area itself was usable, else empty. */
bool EnsureAreaDirectory(const std::string& name, std::string& path);

/** The directory `name` of the directory `parent`, made when missing and checked as
 * OpenPrivateDirectoryAt does (the parent itself is the caller's choice: made when missing, and
 * may be reached through links). */
bool EnsurePrivateSubdirectory(const std::string& parent, const std::string& name);

/** Records why the temporary area could not be used (one line). */
void SetTemporaryAreaError(const std::string& reason);

/** The area's exclusive lock for one step of the host that reads or writes the area, when the
 * program does not hold it for a whole flow (VOKStandalone::TemporaryAreaLock): a step never
 * sees another process's half-done work. Nested and repeated holds in one process share one lock. */
class AreaStepLock {
 public:
  AreaStepLock();
  ~AreaStepLock();
  AreaStepLock(const AreaStepLock&) = delete;
  AreaStepLock& operator=(const AreaStepLock&) = delete;

 private:
  std::string _key;  // empty: not held
};

/** Waits for and takes the exclusive lock of the temporary area (flock on the area directory;
 * counted per process and per directory, whatever path reaches it). Gives the key of the held
 * lock, or empty when the area cannot be locked. */
std::string LockTemporaryArea();
/** Gives up one hold taken by LockTemporaryArea (empty key: nothing). */
void UnlockTemporaryArea(const std::string& key);

}  // namespace vok_standalone

#endif
