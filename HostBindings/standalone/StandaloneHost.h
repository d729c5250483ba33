// Controls of the standalone host: what programs and tests use to stage a
// host around the library (start-up arguments, the temporary area, live-object
// counts, and the staging of later services). The library never includes this. It stages no
// failure: the project's own tests make steps fail through stand-ins of their own, outside the host.
#ifndef StandaloneHost_h
#define StandaloneHost_h

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "HostBindingsExport.h"
#include "VOKTypes.h"

namespace VOKStandalone {

// ---- live host objects ----
/** Number of live host objects (reference-counted objects, derivation operators,
 * representations, logon panels): a scenario that released everything it obtained
 * leaves it where it found it. */
HB_API long LiveObjectCount();

// ---- start-up arguments (read by WVYSysTSGetArg) ----
HB_API void SetStartupArgument(const std::string& name, const std::string& value);
HB_API void RemoveStartupArgument(const std::string& name);
HB_API void ClearStartupArguments();
/** Takes words NAME=VALUE; on a word without "=" gives false and names it in `error`. */
HB_API bool SetStartupArguments(const std::vector<std::string>& words, std::string& error);
/** Reads NAME=VALUE lines (blank lines and lines starting with "#" are skipped). */
HB_API bool LoadStartupArgumentsFile(const std::string& path, std::string& error);

// ---- temporary area ----
/** The per-user private directory under which working directories are made.
 * Default: "$LUU_TEMPORARY_AREA", else "$XDG_CACHE_HOME/luutilities", else "$HOME/.cache/luutilities". */
HB_API std::string TemporaryArea();
/** Moves the temporary area (tests give each scenario its own). */
HB_API void SetTemporaryArea(const std::string& directory);
/** Why the temporary area or one of its directories could not be used the last time it failed
 * (one line naming the path at fault), or empty. */
HB_API std::string TemporaryAreaError();

/** Most seconds a hold of the temporary area's lock waits for another run to give it up: the
 * setting "LUU_TEMPORARY_AREA_WAIT_SECONDS" (0.001 to 86400, decimals allowed), else 30, unless
 * SetTemporaryAreaWait chose another. */
HB_API double TemporaryAreaWaitSeconds();
/** Chooses the wait of TemporaryAreaWaitSeconds for this process; 0 or less: back to the
 * environment's or the default. */
HB_API void SetTemporaryAreaWait(double seconds);

/** Holds the temporary area's exclusive lock while it lives, so that the flows of several runs of
 * the user in one area (an import, a query) never see each other's files: an advisory lock on the
 * area directory itself (flock; on Windows a byte-range lock on its file "area.lock", which no one
 * may delete while it is open). The wait is bounded (TemporaryAreaWaitSeconds): a run that holds
 * the area longer (a stopped one among them) makes the hold fail as Busy, and TemporaryAreaError
 * says in one line that the area is in use by another run. Once taken, the lock is checked to be
 * that of the directory still at the area's path (device and inode, or the file identity): an area
 * removed and made again meanwhile is locked anew.
 *
 * A hold belongs to the thread that took it: holds nested on that thread share its lock (whatever
 * path reaches the area, so nesting never waits on itself), and every other thread and process
 * waits. The host's own steps in the area (making a working directory, writing an archive,
 * writing a derived part and zipping the repository) take such a hold themselves, one step at a
 * time, and fail when it cannot be had; a program holds one around each group of steps that
 * must see the area unchanged, and none while it does work outside the area. */
class HB_API TemporaryAreaLock {
 public:
  /** How a hold starts. */
  enum Start {
    kNow,         // waits for the lock at once
    kAtFirstStep  // holds nothing at first: the first step of the host in the area on this thread
                  // takes the lock (a hold of the program's own is no such step), and this hold
                  // keeps it from then on (a derivation reads and meshes the part outside the
                  // area, then writes and reads its derived data)
  };
  /** Takes the lock of the current temporary area (made when missing), as `start` says. */
  explicit TemporaryAreaLock(Start start = kNow);
  ~TemporaryAreaLock();
  TemporaryAreaLock(const TemporaryAreaLock&) = delete;
  TemporaryAreaLock& operator=(const TemporaryAreaLock&) = delete;
  /** True while the lock is held (kAtFirstStep: from the first step on). False when the area
   * could not be used or locked; TemporaryAreaError says why. */
  bool Held() const;
  /** True when the lock was not had because another run held the area for the whole wait. */
  bool Busy() const;
  /** Gives the lock up before the end of the hold's life (nothing when not held). */
  void Release();

 private:
  unsigned long long _hold = 0;   // the registry's hold this one shares, 0 when none
  unsigned long long _await = 0;  // kAtFirstStep: the registry's entry awaiting the first step
  bool _busy = false;
};

/** Copies the directory tree `from` (a directory of the temporary area that the caller holds, an
 * extraction directory for instance) into the existing directory `to`: every directory made
 * owner-only from its parent's handle and every regular file written whole as a new owner-only
 * file, never through a link on either side, with one directory open on each side whatever the
 * depth. Anything but regular files and directories (a link, a pipe) fails the copy. On failure
 * false and `error`, one line naming the path at fault; what was copied stays. */
HB_API bool CopyDirectoryTree(const std::string& from, const std::string& to, std::string& error);

// ---- derivation operator (DerIntentConfig) ----
/** The cause of the last failed DerIntentConfig::run in this process, one line naming what
 * failed ("not a part file (a UTF-16 text)", "the derived data cannot be written to '...'");
 * empty when the last run succeeded or none ran. */
HB_API std::string LastDerivationFailure();

/** Reads parts ahead of their derivation. While it lives, up to `readers` part readers run at a
 * time, each on the next path added, so that a program that derives many parts one after the
 * other on one thread (the library is single-threaded) finds each part read when
 * DerIntentConfig::run asks for it, under the same limits. A derivation takes the reading of its
 * document's path (the same text as added) once, and only when the file still is the one read:
 * the same device, file number, size, modification and change times before the reading, after it
 * and at the derivation; otherwise it reads the file itself. A derivation of a path not yet started
 * reads it on the derivation's thread; of one being read, waits for it.
 *
 * The caller bounds how far ahead it adds (each finished reading holds the part's meshes until
 * its derivation). Once `stop` is set (a signal handler may set it), every running reader is ended
 * and every derivation of a path added fails at once ("the part's reading was stopped"). One lives
 * in a process at a time: another made meanwhile reads nothing ahead (Active() is false). */
class HB_API PartReadAhead {
 public:
  explicit PartReadAhead(int readers, const std::atomic<bool>* stop = nullptr);
  /** Ends the readers still running and drops the readings not taken. */
  ~PartReadAhead();
  PartReadAhead(const PartReadAhead&) = delete;
  PartReadAhead& operator=(const PartReadAhead&) = delete;

  /** Whether this one reads ahead (no other lives). */
  bool Active() const;
  /** Queues the reading of `path` (once: a path waiting for its derivation is not queued again). */
  void Add(const std::string& path);
  /** The readings finished and not yet taken by a derivation. */
  size_t Finished() const;

 private:
  struct Pool;
  Pool* _pool;  // null when not active
};

// ---- connected PLM providers (read by VOKAdpConnectionServices::GetConnectedProviders) ----
/** The names of the connected providers, in order; none at first. */
HB_API void SetConnectedProviders(const std::vector<std::string>& providers);
HB_API void ClearConnectedProviders();

// ---- HTTP client (VOKHttpClient) ----
/** Connect and overall time limits of every request, in milliseconds. Default: the settings
 * "LUU_HTTP_CONNECT_TIMEOUT" and "LUU_HTTP_TIMEOUT" (seconds), else 10 and 60 seconds. Settings
 * (LUU_* environment variables) are read once per process by one rule: a decimal number within the
 * setting's range, anything else (0 among them) leaves the default. */
HB_API void SetHttpTimeouts(long connectMilliseconds, long totalMilliseconds);
/** Back to the limits of the environment or the defaults. */
HB_API void ResetHttpTimeouts();
HB_API long HttpConnectTimeoutMilliseconds();
HB_API long HttpTimeoutMilliseconds();
/** Most bytes a response body may hold; a larger body is not received, and reading it fails.
 * The setting "LUU_HTTP_MAX_BYTES" (1 to 2147483647), else 64 MiB. */
HB_API unsigned long long HttpMaxBodyBytes();

}  // namespace VOKStandalone

// ---- product structure, current selection and load modes ----
class VOKBaseUnknown;

namespace VOKStandalone {

// A staged product is made of host objects that the staging functions create
// and keep: the pointers they give are borrowed and stay valid until
// ClearProduct, which releases the whole product, the editor and its selection.

/** A representation staged under an occurrence. */
struct StagedRepresentation {
  std::string typeName = "VOKPart";  // type name of its representation reference
  unsigned char shapeByte = 1;       // the reference's 3D-shape answer
  std::string partPath;              // part file of its loaded data (a VOKDocument); empty: not loaded
};

/** A PLM object (a reference or instance of the product) with attribute values and a PLM id;
 * it offers VOKIPLMNavEntity and VOKIPLMComponent. */
HB_API VOKBaseUnknown* StagePLMObject(
    const std::string& plmId, const std::vector<std::pair<std::string, std::vector<std::string>>>& attributes = {});
/** An occurrence (VOKIPLMNavOccurrence) whose PLM object has the "V_usage" values `usage`
 * (none: no such attribute) and the id `plmId`. */
HB_API VOKBaseUnknown* StageOccurrence(const std::vector<std::string>& usage, const std::string& plmId);
/** The PLM object of a staged occurrence, or null. */
HB_API VOKBaseUnknown* PLMObjectOf(VOKBaseUnknown* occurrence);
/** A representation occurrence (VOKIPLMNavRepOccurrence) appended to the occurrence's list (when
 * `occurrence` is a staged one; null stages it on its own), with its instance and reference. */
HB_API VOKBaseUnknown* StageRepOccurrence(VOKBaseUnknown* occurrence, const StagedRepresentation& representation);
/** An object that offers no navigation interface (a picked face, an object of another kind). */
HB_API VOKBaseUnknown* StagePlainObject();

/** The current editor selects the paths (each from the root to the picked object); element 1 is the first. */
HB_API bool SelectPaths(const std::vector<std::vector<VOKBaseUnknown*>>& paths);
HB_API bool SelectPath(const std::vector<VOKBaseUnknown*>& rootToLeaf);
/** A current editor whose selection is empty. */
HB_API void SelectNothing();
/** A current editor whose selection holds one null element. */
HB_API void SelectNullElement();
/** A current editor without a selection. */
HB_API void RemoveSelection();
/** No current editor. */
HB_API void RemoveEditor();

/** The load mode of a staged representation occurrence, or -1. */
HB_API int LoadModeOf(VOKBaseUnknown* repOccurrence);

/** A one-part product: a root, an occurrence of a "3DPart" whose representation ("VOKPart", a 3D
 * shape) holds the part file `partPath`, selected in the main viewer down to a picked face.
 * Replaces any staged product; gives the representation occurrence, or null. */
HB_API VOKBaseUnknown* StageSinglePartProduct(const std::string& partPath);
/** Releases the staged product, the editor and its selection. */
HB_API void ClearProduct();

// ---- XML documents and the debug view of metadata files ----
/** Largest XML file the host's DOM parser reads, in bytes (0 restores the default, 64 MiB).
 * It also bounds, per document, what entity references may add to attribute values. */
HB_API void SetXMLMaxFileSize(size_t bytes);
HB_API size_t XMLMaxFileSize();
/** While set, VOKOpenWithDefaultApplication hands the path (UTF-8) to `observer` instead of
 * starting the desktop's opener; an empty function restores the opener. */
HB_API void SetDefaultApplicationObserver(std::function<void(const std::string& path)> observer);

// ---- zip extraction (VOKSysZipFile::ExtractAll) ----
/** Caps on what one extraction may unpack: the sum of the entries' sizes in bytes and the
 * number of entries. Defaults: the settings "LUU_ZIP_MAX_BYTES" (else 4 GiB) and
 * "LUU_ZIP_MAX_ENTRIES" (else 100000). */
HB_API void SetZipExtractionLimits(unsigned long long maxBytes, unsigned long long maxEntries);
/** Caps on each entry's name, once cleaned of "." and empty components: the number of its
 * components and its length in bytes. Defaults: the settings "LUU_ZIP_MAX_DEPTH" (1 to 4096,
 * else 256) and "LUU_ZIP_MAX_NAME_BYTES" (1 to 65535, else 4096). Whatever the caps, a name is
 * also refused when a component is longer than the platform allows or the path below the
 * extraction directory reaches the platform's path limit. */
HB_API void SetZipNameLimits(unsigned long long maxDepth, unsigned long long maxNameBytes);
/** Back to the defaults above (both kinds of caps). */
HB_API void ResetZipExtractionLimits();
HB_API unsigned long long ZipMaxBytes();
HB_API unsigned long long ZipMaxEntries();
HB_API unsigned long long ZipMaxDepth();
HB_API unsigned long long ZipMaxNameBytes();
/** Number of threads that write an archive's files: 0 (the default) chooses from the
 * archive and the machine, 1 writes everything on the calling thread. */
HB_API void SetZipExtractionThreads(int threads);

}  // namespace VOKStandalone

#endif
