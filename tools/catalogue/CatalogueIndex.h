// The catalogue index: one SQLite file holding, for every part file of the
// folders indexed, its identity (path, size, modification time, content
// digest) and what the search's derivation made of it (light specs, signature
// query, the ranking's compact features), with an optional preview. Updated
// incrementally from the folders; read by lusearch similar and serve.
//
// An Index is used from one thread. Errors are results: a false return comes
// with one line saying what failed, naming the file.
#ifndef CATALOGUE_INDEX_H
#define CATALOGUE_INDEX_H

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace catalogue {

/** What the search's derivation of one part file gives the index. */
struct PartRecord {
  std::string specs;          // JSON text: box, orientation, holes, sections (as `lusearch query --json` shows them)
  std::string signature;      // the signature query, JSON text as the signature component gave it
  std::string features;       // the ranking's compact features (bytes); empty when there are none
  double box[3] = {0, 0, 0};  // the box's dimensions
  long long holes = 0;        // the number of holes; -1 when they cannot be known (a mesh)
};

/** One part of the index. */
struct Entry {
  long long id = 0;  // never reused, kept while the file stays at its path (changed or not)
  std::string path;  // absolute
  std::string name;  // the file's name
  long long size = 0;
  long long modified = 0;  // nanoseconds since 1970-01-01 UTC
  std::string digest;      // SHA-256 of the content, 64 lower-case hexadecimal digits
  PartRecord record;
  bool hasPreview = false;
};

/** A page of the index's parts, in order of name (then path). */
struct ListQuery {
  std::string nameContains;  // empty: every part; else the name holds it (ASCII letters in any case)
  long long offset = 0;
  long long limit = 100;  // at most 1000
};

/** A part that could not be derived, with its one-line cause. */
struct Failure {
  std::string path;
  std::string cause;
};

/** Where the update stands, for a progress line. */
struct UpdateProgress {
  enum class Phase { kLooking, kIndexing } phase = Phase::kLooking;
  size_t found = 0;     // part files met by the walk so far
  size_t done = 0;      // files of this run looked at (derived, failed or found unchanged)
  size_t total = 0;     // files of this run to look at: new ones, and those whose size or time changed
  double seconds = 0;   // since the indexing began
  std::string current;  // the file being derived
};

/** Derives one part file as the search does; false with a one-line cause. Called on the thread
 * of the update, one file at a time. */
using Deriver = std::function<bool(const std::string& path, PartRecord& record, std::string& cause)>;

struct UpdateOptions {
  Deriver derive;
  /** What derives: parts indexed by another derivation (an older signature) are derived again. */
  std::string derivation;
  /** Part readers run at a time (the parts are read ahead of their derivation); 0: one per
   * processor, at most 8. */
  int readers = 0;
  /** Once set (a signal handler may set it), the update ends as soon as it can, keeping every part
   * finished before; the part being derived is dropped, never stored half done. */
  const std::atomic<bool>* stop = nullptr;
  /** Called on the update's thread as it goes (often: the callee decides what to show). */
  std::function<void(const UpdateProgress&)> progress;
  /** Each part that fails in this run, as it fails. */
  std::function<void(const Failure&)> failed;
  /** A folder whose content could not be wholly read (its parts already indexed are kept), with
   * the reason: "cannot read the folder '...': Permission denied". */
  std::function<void(const std::string& line)> warning;
};

struct UpdateReport {
  size_t added = 0;         // new files indexed
  size_t changed = 0;       // files derived again (their content or the derivation changed)
  size_t unchanged = 0;     // files found as they were
  size_t removed = 0;       // entries of files that are gone
  size_t failed = 0;        // files that failed in this run
  size_t failedBefore = 0;  // files unchanged since they failed in an earlier run (not derived again)
  size_t skipped = 0;       // files that changed while they were derived: left for the next run
  size_t incomplete = 0;    // folders not wholly read (see UpdateOptions::warning)
  bool stopped = false;     // the stop flag ended the run
  double seconds = 0;
};

class Index {
 public:
  enum class Mode {
    kCreate,    // read and write; the file is made (owner-only) when missing
    kExisting,  // read and write; the file must exist
    kReadOnly   // read only; the file must exist
  };

  /** Opens the index file at `path`. A file that is not an index (another program's SQLite
   * database, any other content) or is damaged is refused and left as it is; so is anything but a
   * regular file (a symbolic link, a directory). An empty file is made an index. */
  static std::unique_ptr<Index> Open(const std::string& path, Mode mode, std::string& error);

  /** The default index file: "Catalogue/index.sqlite" in the temporary area (the user's cache
   * folder unless LUU_TEMPORARY_AREA moves it), its folder made owner-only when missing. */
  static bool DefaultPath(std::string& path, std::string& error);

  ~Index();
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  const std::string& Path() const { return _path; }

  /** Brings the index up to date with the part files (".stp", ".step", ".stl", any letter case)
   * under `folders`: derives new files and changed ones (size, time or file changed, and content
   * with it), drops the entries of files gone from folders read whole, and keeps everything
   * else, entries under other folders included. Symbolic links are never followed (neither to
   * folders nor to files; a named folder may itself be one), each folder is read once, and the
   * walk goes at most 128 folders deep, enters at most 1,000,000 folders and lists at most 5,000,000
   * files under each named folder. False, with nothing
   * changed, when a named folder is not a folder; false too when the index cannot be written (what
   * was committed stays). */
  bool Update(const std::vector<std::string>& folders, const UpdateOptions& options, UpdateReport& report,
              std::string& error);

  /** The number of indexed parts (failures not counted). */
  bool Count(long long& count, std::string& error);
  /** A page of indexed parts, without their signature and features; `total` is the number of parts
   * the filter keeps. */
  bool List(const ListQuery& query, std::vector<Entry>& entries, long long& total, std::string& error);
  /** The part `id`, whole; `found` is false when there is none. */
  bool Get(long long id, Entry& entry, bool& found, std::string& error);
  /** The indexed part at `path` (absolute, as stored), whole; `found` false when there is none. */
  bool Find(const std::string& path, Entry& entry, bool& found, std::string& error);
  /** Calls `each` for every indexed part with its id and record, in order of id; `each` gives
   * false to stop. */
  bool ForEach(const std::function<bool(long long id, const Entry& entry)>& each, std::string& error);
  /** Calls `each` for every indexed part with its id and features alone (what a ranking held in
   * memory needs), in order of id; `each` gives false to stop. */
  bool ForEachFeatures(const std::function<bool(long long id, const std::string& features)>& each, std::string& error);
  /** The files under the index's folders that failed, with their causes, in order of path. */
  bool Failures(std::vector<Failure>& failures, std::string& error);

  /** The part's preview (binary glTF), or none. Setting fails when there is no such part; an empty
   * `preview` removes it. A preview is dropped when its part is derived again. */
  bool SetPreview(long long id, const std::string& preview, std::string& error);
  bool GetPreview(long long id, std::string& preview, bool& present, std::string& error);

 private:
  Index(sqlite3* db, std::string path, bool readOnly);
  std::string Failed(const std::string& what) const;
  bool Writable(std::string& error);

  sqlite3* _db;
  std::string _path;
  bool _readOnly;
};

}  // namespace catalogue

#endif
