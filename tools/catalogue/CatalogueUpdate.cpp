// The index's update from its folders: a walk, the files that changed told
// from those that did not, and the derivation of the changed ones one after
// the other on this thread while the host reads the next ones ahead. Writes go
// in transactions of a second or so: an update stopped or killed leaves the
// parts committed before it, never a part half written.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "CatalogueFiles.h"
#include "CatalogueIndex.h"
#include "CatalogueIndexInternal.h"
#include "CatalogueStatement.h"
#include "StandaloneHost.h"

namespace catalogue {

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool SameState(const files::FileState& a, const files::FileState& b) {
  return a.size == b.size && a.modified == b.modified && a.fileId == b.fileId;
}

std::string NameOf(const std::string& path) {
  size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// What the index held for a path before this run.
struct Stored {
  long long id = 0;
  files::FileState state;
  std::string digest;
  bool sameDerivation = false;
  bool failed = false;
};

// The writes of the run: each part in a transaction of its own, committed before the next part
// is derived (the index is in write-ahead mode without a sync at each commit: a commit costs little),
// so that a stop or a kill keeps every part finished before and nothing half written.
class Batch {
 public:
  explicit Batch(sqlite3* db) : _db(db) {}
  ~Batch() {
    if (_open) Exec(_db, "ROLLBACK");
  }
  bool Begin() {
    if (_open) return true;
    if (!Exec(_db, "BEGIN IMMEDIATE")) return false;
    _open = true;
    return true;
  }
  bool Commit() {
    if (!_open) return true;
    if (!Exec(_db, "COMMIT")) return false;
    _open = false;
    return true;
  }

 private:
  sqlite3* _db;
  bool _open = false;
};

// A file of the run whose size, time or derivation changed (or that is new).
struct Todo {
  files::FoundFile found;
  const Stored* stored = nullptr;
};

// A file waiting for its derivation, read ahead meanwhile.
struct Pending {
  const Todo* todo;
  std::string digest;
  files::FileState state;  // while it was digested: the derivation must have read that file
  bool sameAsEarlier;      // the content of a file before it in the queue: its derivation serves
};

class Updater {
 public:
  Updater(sqlite3* db, const std::string& path, const UpdateOptions& options, UpdateReport& report, std::string& error)
      : _db(db), _path(path), _options(options), _report(report), _error(error), _batch(db) {}

  bool Stopped() const { return _options.stop && _options.stop->load(); }

  bool Run(const std::vector<std::string>& roots) {
    _start = Clock::now();
    std::vector<files::FoundFile> found;
    if (!WalkAll(roots, found)) {
      _report.stopped = true;
      return true;
    }
    std::map<std::string, Stored> stored;
    if (!ReadStored(roots, stored)) return false;
    if (!DropRemoved(found, stored)) return false;

    std::vector<Todo> todo;
    for (const files::FoundFile& file : found) {
      auto it = stored.find(file.path);
      if (it != stored.end() && it->second.sameDerivation && SameState(it->second.state, file.state)) {
        ++(it->second.failed ? _report.failedBefore : _report.unchanged);
        continue;
      }
      todo.push_back(Todo{file, it == stored.end() ? nullptr : &it->second});
    }
    _progress.phase = UpdateProgress::Phase::kIndexing;
    _progress.total = todo.size();
    Report();
    if (!Derive(todo)) return false;
    if (!_batch.Commit()) return Fail("written");
    _report.stopped = Stopped();
    return true;
  }

 private:
  bool Fail(const std::string& what) {
    _error = DatabaseFailure(_db, _path, what);
    return false;
  }

  void Report() {
    _progress.seconds = Since(_start);
    if (_options.progress) _options.progress(_progress);
  }

  bool WalkAll(const std::vector<std::string>& roots, std::vector<files::FoundFile>& found) {
    files::WalkEvents events;
    events.incomplete = [this](const std::string& folder, const std::string& line) {
      _incomplete.push_back(folder);
      ++_report.incomplete;
      if (_options.warning) _options.warning(line);
    };
    events.stopped = [this] { return Stopped(); };
    size_t before = 0;
    events.found = [this, &before](size_t count) {
      _progress.found = before + count;
      if (_progress.found % 256 == 0) Report();
    };
    for (const std::string& root : roots) {
      before = found.size();
      if (!files::Walk(root, files::WalkLimits(), events, found)) return false;
    }
    _progress.found = found.size();
    std::sort(found.begin(), found.end(),
              [](const files::FoundFile& a, const files::FoundFile& b) { return a.path < b.path; });
    found.erase(std::unique(found.begin(), found.end(),
                            [](const files::FoundFile& a, const files::FoundFile& b) { return a.path == b.path; }),
                found.end());
    return !Stopped();
  }

  bool Under(const std::string& path, const std::vector<std::string>& folders) const {
    for (const std::string& folder : folders)
      if (files::IsUnder(path, folder)) return true;
    return false;
  }

  bool ReadStored(const std::vector<std::string>& roots, std::map<std::string, Stored>& stored) {
    Statement rows(_db,
                   "SELECT id, path, size, modified, file_id, digest, derivation = ?1, failure IS NOT NULL FROM parts");
    rows.Bind(1, _options.derivation);
    int result;
    while ((result = rows.Step()) == SQLITE_ROW) {
      std::string path = rows.Text(1);
      if (!Under(path, roots)) continue;
      Stored& s = stored[path];
      s.id = rows.Integer(0);
      s.state.size = rows.Integer(2);
      s.state.modified = rows.Integer(3);
      s.state.fileId = rows.Text(4);
      s.digest = rows.Text(5);
      s.sameDerivation = rows.Integer(6) != 0;
      s.failed = rows.Integer(7) != 0;
    }
    return result == SQLITE_DONE || Fail("read");
  }

  // Entries of files that are gone from folders read whole.
  bool DropRemoved(const std::vector<files::FoundFile>& found, std::map<std::string, Stored>& stored) {
    std::vector<std::string> gone;
    size_t at = 0;
    for (const auto& entry : stored) {
      while (at < found.size() && found[at].path < entry.first) ++at;
      if (at < found.size() && found[at].path == entry.first) continue;
      if (Under(entry.first, _incomplete)) continue;
      gone.push_back(entry.first);
    }
    if (gone.empty()) return true;
    Statement drop(_db, "DELETE FROM parts WHERE id = ?1");
    if (!_batch.Begin()) return Fail("written");
    for (const std::string& path : gone) {
      drop.Reset();
      drop.Bind(1, stored[path].id);
      if (!drop.Run()) return Fail("written");
      if (!stored[path].failed) ++_report.removed;
      stored.erase(path);
    }
    return _batch.Commit() || Fail("written");
  }

  bool Write(const std::string& path, const std::string& digest, const files::FileState& state,
             const PartRecord* record, const std::string* failure) {
    if (!_batch.Begin()) return Fail("written");
    Statement upsert(_db,
                     "INSERT INTO parts (path, name, size, modified, file_id, digest, derivation, failure, specs,"
                     " signature, features, box_x, box_y, box_z, holes, preview)"
                     " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, NULL)"
                     " ON CONFLICT (path) DO UPDATE SET name = excluded.name, size = excluded.size,"
                     " modified = excluded.modified, file_id = excluded.file_id, digest = excluded.digest,"
                     " derivation = excluded.derivation, failure = excluded.failure, specs = excluded.specs,"
                     " signature = excluded.signature, features = excluded.features, box_x = excluded.box_x,"
                     " box_y = excluded.box_y, box_z = excluded.box_z, holes = excluded.holes, preview = NULL");
    const PartRecord none;
    const PartRecord& r = record ? *record : none;
    upsert.Bind(1, path);
    upsert.Bind(2, NameOf(path));
    upsert.Bind(3, state.size);
    upsert.Bind(4, state.modified);
    upsert.Bind(5, state.fileId);
    upsert.Bind(6, digest);
    upsert.Bind(7, _options.derivation);
    if (failure)
      upsert.Bind(8, *failure);
    else
      upsert.BindNull(8);
    upsert.Bind(9, r.specs);
    upsert.Bind(10, r.signature);
    upsert.BindBlob(11, r.features);
    for (int k = 0; k < 3; ++k) upsert.Bind(12 + k, r.box[k]);
    upsert.Bind(15, r.holes);
    if (!upsert.Run()) return Fail("written");
    return _batch.Commit() || Fail("written");
  }

  // The file's new state, when its content is what the index holds for it already.
  bool Touch(long long id, const files::FileState& state) {
    if (!_batch.Begin()) return Fail("written");
    Statement touch(_db, "UPDATE parts SET size = ?1, modified = ?2, file_id = ?3 WHERE id = ?4");
    touch.Bind(1, state.size);
    touch.Bind(2, state.modified);
    touch.Bind(3, state.fileId);
    touch.Bind(4, id);
    if (!touch.Run()) return Fail("written");
    return _batch.Commit() || Fail("written");
  }

  // What the same content elsewhere in the index was derived into, by the same derivation.
  bool Copy(const std::string& digest, const std::string& path, PartRecord& record, bool& found) {
    Statement row(_db,
                  "SELECT specs, signature, features, box_x, box_y, box_z, holes FROM parts"
                  " WHERE digest = ?1 AND derivation = ?2 AND failure IS NULL AND path <> ?3 LIMIT 1");
    row.Bind(1, digest);
    row.Bind(2, _options.derivation);
    row.Bind(3, path);
    const int result = row.Step();
    found = result == SQLITE_ROW;
    if (found) {
      record.specs = row.Text(0);
      record.signature = row.Text(1);
      record.features = row.Text(2);
      for (int k = 0; k < 3; ++k) record.box[k] = row.Real(3 + k);
      record.holes = row.Integer(6);
    }
    return result == SQLITE_ROW || result == SQLITE_DONE || Fail("read");
  }

  void Count(const Todo& todo, bool failed) {
    if (failed)
      ++_report.failed;
    else
      ++(todo.stored ? _report.changed : _report.added);
  }

  // Looks at the next file: settles it at once when its content says so, else queues its derivation.
  bool Prepare(const Todo& todo, std::deque<Pending>& pending, VOKStandalone::PartReadAhead& ahead) {
    const std::string& path = todo.found.path;
    Pending p{&todo, std::string(), files::FileState(), false};
    std::string reason;
    if (!files::Digest(path, p.digest, p.state, reason)) {
      if (!files::Look(path, p.state, reason)) return Done();  // gone since the walk: dropped next time
      const Failure failure{path, "cannot read the part file " + files::Quoted(path) + ": " + reason};
      Count(todo, true);
      if (_options.failed) _options.failed(failure);
      return Write(path, "", p.state, nullptr, &failure.cause) && Done();
    }
    const Stored* s = todo.stored;
    if (s && s->sameDerivation && s->digest == p.digest) {
      ++(s->failed ? _report.failedBefore : _report.unchanged);
      return Touch(s->id, p.state) && Done();
    }
    PartRecord copied;
    bool found = false;
    if (!Copy(p.digest, path, copied, found)) return false;
    if (found) {
      Count(todo, false);
      return Write(path, p.digest, p.state, &copied, nullptr) && Done();
    }
    for (const Pending& earlier : pending)
      if (earlier.digest == p.digest) p.sameAsEarlier = true;
    if (!p.sameAsEarlier) ahead.Add(path);
    pending.push_back(std::move(p));
    return true;
  }

  bool Done() {
    ++_progress.done;
    Report();
    return true;
  }

  bool Derive(const std::vector<Todo>& todo) {
    int readers = _options.readers;
    if (readers <= 0) readers = std::max(1, std::min(8, static_cast<int>(std::thread::hardware_concurrency())));
    VOKStandalone::PartReadAhead ahead(readers, _options.stop);
    // Two readings a reader ahead: the readers never wait for the derivations, and the parts held
    // meanwhile stay few.
    const size_t window = static_cast<size_t>(readers) * 2;
    std::deque<Pending> pending;
    size_t next = 0;
    while (!Stopped()) {
      while (pending.size() < window && next < todo.size() && !Stopped())
        if (!Prepare(todo[next++], pending, ahead)) return false;
      if (pending.empty() || Stopped()) break;
      Pending p = std::move(pending.front());
      pending.pop_front();
      const std::string& path = p.todo->found.path;
      _progress.current = path;
      Report();
      PartRecord record;
      std::string cause;
      bool copied = false;
      if (p.sameAsEarlier && !Copy(p.digest, path, record, copied)) return false;
      // A copy needs no reading: what it was copied from was read when it was derived.
      const bool derived = copied || _options.derive(path, record, cause);
      _progress.current.clear();
      if (Stopped()) break;  // the part being derived when the stop came is dropped
      files::FileState now;
      std::string reason;
      if (!files::Look(path, now, reason) || !SameState(now, p.state)) {
        ++_report.skipped;  // changed while it was derived: the next run derives it anew
        Done();
        continue;
      }
      Count(*p.todo, !derived);
      if (!derived && _options.failed) _options.failed(Failure{path, cause});
      if (!Write(path, p.digest, p.state, derived ? &record : nullptr, derived ? nullptr : &cause)) return false;
      Done();
    }
    return true;
  }

  sqlite3* _db;
  const std::string& _path;
  const UpdateOptions& _options;
  UpdateReport& _report;
  std::string& _error;
  Batch _batch;
  Clock::time_point _start;
  UpdateProgress _progress;
  std::vector<std::string> _incomplete;
};

}  // namespace

bool Index::Update(const std::vector<std::string>& folders, const UpdateOptions& options, UpdateReport& report,
                   std::string& error) {
  report = UpdateReport();
  const Clock::time_point start = Clock::now();
  if (_readOnly) {
    error = "the catalogue index " + files::Quoted(_path) + " is open for reading only";
    return false;
  }
  if (!options.derive) {
    error = "nothing derives the parts of the catalogue index";
    return false;
  }
  // Each folder once, named as the derivation names parts; a folder inside another is walked with it.
  std::vector<std::string> roots;
  for (const std::string& folder : folders) {
    std::string reason;
    const std::string absolute = files::AbsolutePath(folder);
    if (!files::IsFolder(absolute, reason)) {
      error = "cannot index " + files::Quoted(folder) + ": " + reason;
      return false;
    }
    roots.push_back(absolute);
  }
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  std::vector<std::string> outer;
  for (const std::string& root : roots) {
    bool inside = false;
    for (const std::string& other : roots)
      if (files::IsUnder(root, other)) inside = true;
    if (!inside) outer.push_back(root);
  }
  Updater updater(_db, _path, options, report, error);
  const bool ok = updater.Run(outer);
  report.seconds = Since(start);
  return ok;
}

}  // namespace catalogue
