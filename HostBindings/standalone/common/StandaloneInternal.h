// Helpers shared by the standalone host's sources; not part of any interface.
#ifndef StandaloneInternal_h
#define StandaloneInternal_h

#include <cerrno>
#include <cstdint>
#include <string>

#include "VOKTypes.h"
#include "platform/Platform.h"

namespace standalone_host {

/** An open directory (or the area's lock): the platform's descriptor or handle (each platform's
 * form of the area converts it), kNoAreaHandle when none. */
using AreaHandle = std::intptr_t;
inline constexpr AreaHandle kNoAreaHandle = -1;
/** The separator of the paths the area's functions give. */
inline constexpr char kAreaSeparator = VOK_PATH_SEPARATOR[0];

/** Makes `path` and its missing parents with owner-only permissions; never follows into a non-directory. */
bool MakePrivateDirectories(const std::string& path);
/** Makes sure the temporary area exists, is ours and is owner-only; gives its path. */
bool EnsureTemporaryArea(std::string& area);

/** Opens the temporary area, made when missing: the path is taken as a whole, whatever its
 * spelling ("area/.", "area/", "area//"), its last component must be a directory of the user and
 * never a link (its parents may be links), and it is made owner-only. Gives a descriptor that the
 * caller closes and the path in its plain spelling; on failure false, and the reason is recorded
 * (VOKStandalone::TemporaryAreaError). */
bool OpenTemporaryArea(AreaHandle& fd, std::string& path);

/** Opens the directory `name` (one plain component) of the directory `parentFd`, made owner-only
 * when missing and `create`, without following a link: it must be a real directory owned by the
 * user and writable by nobody else (group and others lose their access). Gives a descriptor that
 * the caller closes; on failure false, and the reason, naming `shownPath`, is recorded. */
bool OpenPrivateDirectoryAt(AreaHandle parentFd, const std::string& name, bool create, const std::string& shownPath,
                            AreaHandle& fd);

/** The working directory `name` (one plain component) of the temporary area, made when missing
 * and checked as OpenPrivateDirectoryAt does. Gives its path; on failure false, with `path` the
 * path tried when the area itself was usable, else empty. */
bool EnsureAreaDirectory(const std::string& name, std::string& path);

/** The directory `name` of the directory `parent`, made when missing and checked as
 * OpenPrivateDirectoryAt does (the parent itself is the caller's choice: made when missing, and
 * may be reached through links). */
bool EnsurePrivateSubdirectory(const std::string& parent, const std::string& name);

/** Whether the directory `name` (one plain component) of the directory `parent` (links followed)
 * is a real directory of the user, never a link; nothing is changed or recorded. */
bool IsOwnDirectoryAt(const std::string& parent, const std::string& name);

/** Records why the temporary area could not be used (one line). */
void SetTemporaryAreaError(const std::string& reason);

// The shape of paths, as the platform layer gives it.
using platform::IsSeparator;
using platform::RootOf;

// What each platform's source of the area (files/posix/ or files/windows/StandaloneArea.cpp) gives the shared part.

/** Makes the directories of `path` that are missing, following links (the parents of the area
 * are the user's own business: a home or cache directory under a link). */
bool MakeParents(const std::string& path);
/** Opens the directory `path` (links followed) for OpenPrivateDirectoryAt; empty: the working
 * directory. */
bool OpenParentDirectory(const std::string& path, AreaHandle& fd);
/** Closes what the area's functions opened (kNoAreaHandle: nothing). */
void CloseAreaHandle(AreaHandle fd);
/** The identity of the open directory `fd`, the same whatever path reached it. */
bool AreaIdentity(AreaHandle fd, std::string& key);
/** How one attempt at the area's lock went. */
enum class LockAttempt { Taken, Busy, Failed };
/** Opens what the area's exclusive lock is taken on for the open area directory `area` (its path
 * `shown`), which it takes over (and closes when it is not itself what is locked): gives it in
 * `lock`; on failure false, with `area` closed and the reason recorded. */
bool OpenAreaLock(AreaHandle area, const std::string& shown, AreaHandle& lock);
/** One attempt at the exclusive lock on `lock`, never waiting: Busy while another hold has it,
 * in this process (another thread's) or in another. */
LockAttempt TryAreaLock(AreaHandle lock);
/** Gives up the lock on `lock`, taken or not, and closes it (kNoAreaHandle: nothing). */
void ReleaseAreaLock(AreaHandle lock);

/** The area's exclusive lock for one step of the host that reads or writes the area
 * (VOKStandalone::TemporaryAreaLock's rules: nested in a hold of the thread it shares it, else it
 * waits a bounded time). A step that cannot have it fails: it never works in an area that another
 * run may be changing. */
class AreaStepLock {
 public:
  AreaStepLock();
  ~AreaStepLock();
  AreaStepLock(const AreaStepLock&) = delete;
  AreaStepLock& operator=(const AreaStepLock&) = delete;
  /** False when the area could not be used or locked (the reason is recorded). */
  bool Held() const { return _hold != 0; }
  /** True when another run held the area for the whole wait. */
  bool Busy() const { return _busy; }

 private:
  bool _busy = false;
  unsigned long long _hold;  // 0: not held
};

/** Takes a hold of the temporary area's lock for this thread (nested in one of its holds of the
 * same directory, else waiting at most VOKStandalone::TemporaryAreaWaitSeconds()). Gives the
 * hold, or 0 when the area cannot be locked (the reason recorded), with `busy` set when another
 * run held it for the whole wait. A hold for a `step` of the host is also where the thread's holds
 * that start at the first step (TemporaryAreaLock::kAtFirstStep) start. */
unsigned long long LockTemporaryArea(bool* busy, bool step);
/** Gives up one hold taken by LockTemporaryArea (0: nothing). */
void UnlockTemporaryArea(unsigned long long hold);

}  // namespace standalone_host

#endif
