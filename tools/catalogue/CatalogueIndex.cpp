// The index file: opening it (and telling an index from anything else), its
// schema, and reading and writing its parts. The update is CatalogueUpdate.cpp.
#include "CatalogueIndex.h"

#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

#include "CatalogueFiles.h"
#include "CatalogueIndexInternal.h"
#include "CatalogueStatement.h"
#include "PLMBasicFileUtilities.h"
#include "VOKUnicodeString.h"

namespace catalogue {

namespace {

// What stands in the file's header for every index ("LUUC"), and the format of its tables.
const int kApplicationId = 0x4C555543;
// Written into the file as user_version and compared by Open, which converts nothing: once this
// number is raised, every index made before is refused.
const int kFormat = 1;

// Run as one text inside Open's transaction. A NULL failure marks a usable part, and the reads
// below filter on it; the defaults let a row exist for a part that gave no specs, box or preview.
// A column added or renamed here must also change in kColumnCheck, and in kEntryColumns when
// entries carry it.
const char kSchema[] =
    "CREATE TABLE parts ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"  // never reused: a page's old link never names another part
    " path TEXT NOT NULL UNIQUE,"
    " name TEXT NOT NULL,"
    " size INTEGER NOT NULL,"
    " modified INTEGER NOT NULL,"
    " file_id TEXT NOT NULL,"
    " digest TEXT NOT NULL,"
    " derivation TEXT NOT NULL,"
    " failure TEXT,"  // the one-line cause when the part could not be derived
    " specs TEXT NOT NULL DEFAULT '',"
    " signature TEXT NOT NULL DEFAULT '',"
    " features BLOB,"
    " box_x REAL NOT NULL DEFAULT 0,"
    " box_y REAL NOT NULL DEFAULT 0,"
    " box_z REAL NOT NULL DEFAULT 0,"
    " holes INTEGER NOT NULL DEFAULT 0,"
    " preview BLOB);"
    "CREATE INDEX parts_digest ON parts(digest);"
    "CREATE INDEX parts_name ON parts(name, path);";

// Every column an index of this format has: a file that lacks one is damaged.
const char kColumnCheck[] =
    "SELECT id, path, name, size, modified, file_id, digest, derivation, failure, specs, signature, features,"
    " box_x, box_y, box_z, holes, preview FROM parts LIMIT 0";

// ReadEntry takes these by position, so their order is a contract: specs is column 6, the box 7 to
// 9, holes 10, the preview flag 11, signature 12, features 13. The preview is reduced to 0 or 1 so
// that a listing does not carry its bytes.
const char kEntryColumns[] =
    "id, path, name, size, modified, digest, specs, box_x, box_y, box_z, holes, preview IS NOT NULL, signature,"
    " features";

// Fills an entry from the row the statement stands on, which must have been selected with
// kEntryColumns. Without `whole`, signature and features stay empty, as List promises.
void ReadEntry(const Statement& row, Entry& entry, bool whole) {
  // ForEach passes the same entry for row after row; the reset keeps values of the previous part
  // from showing through.
  entry = Entry();
  entry.id = row.Integer(0);
  entry.path = row.Text(1);
  entry.name = row.Text(2);
  entry.size = row.Integer(3);
  entry.modified = row.Integer(4);
  entry.digest = row.Text(5);
  entry.record.specs = row.Text(6);
  for (int k = 0; k < 3; ++k) entry.record.box[k] = row.Real(7 + k);
  entry.record.holes = row.Integer(10);
  entry.hasPreview = row.Integer(11) != 0;
  if (whole) {
    entry.record.signature = row.Text(12);
    entry.record.features = row.Text(13);
  }
}

// Extended codes keep the primary code in their low byte: SQLITE_CORRUPT_INDEX is 779, and 779 &
// 0xFF is 11, SQLITE_CORRUPT.
bool IsDamage(int result) {
  const int primary = result & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

}  // namespace

// Words the connection's most recent error, so it must be called before another call on `db`
// replaces that error. `what` completes "cannot be": "read", "written", "opened" or "made".
std::string DatabaseFailure(sqlite3* db, const std::string& path, const std::string& what) {
  const int result = sqlite3_extended_errcode(db);
  // Copied at once, because SQLite owns the message and later calls on the connection may
  // overwrite it.
  const std::string message = sqlite3_errmsg(db);
  if (IsDamage(result))
    return "the catalogue index " + files::Quoted(path) + " is damaged (" + message + "); it is left as it is";
  return "the catalogue index " + files::Quoted(path) + " cannot be " + what + ": " + message;
}

std::string Index::Failed(const std::string& what) const { return DatabaseFailure(_db, _path, what); }

Index::Index(sqlite3* db, std::string path, bool readOnly) : _db(db), _path(std::move(path)), _readOnly(readOnly) {}

// sqlite3_close_v2 accepts null, which matters when opening failed for want of memory and there is
// no connection to close.
Index::~Index() { sqlite3_close_v2(_db); }

bool Index::DefaultPath(std::string& path, std::string& error) {
  VOKUnicodeString directory;
  if (FAILED(PLMBasicFileUtilities::getTemporaryDirectory(VOKUnicodeString("Catalogue"), directory))) {
    // The folder may have been filled in although the call failed; the message names it only when
    // it is not empty.
    const std::string tried = directory.ConvertToChar();
    error =
        "cannot use the folder of the catalogue index" + (tried.empty() ? std::string() : " " + files::Quoted(tried));
    return false;
  }
  path = files::AbsolutePath(std::string(directory.ConvertToChar()) + "/index.sqlite");
  return true;
}

// Goes from the outside in: the file itself, the connection, the header, the format, the columns,
// and last the write settings. Each refusal comes before anything is written to the file, so
// content that is not an index of this format stays untouched.
std::unique_ptr<Index> Index::Open(const std::string& path, Mode mode, std::string& error) {
  const std::string shown = files::Quoted(path);
  files::IndexFile found = files::IndexFile::kMissing;
  std::string reason;
  if (!files::PrepareIndexFile(path, mode == Mode::kCreate, found, reason)) {
    error = "cannot use the catalogue index " + shown + ": " + reason;
    return nullptr;
  }
  if (found == files::IndexFile::kMissing) {
    error = "there is no catalogue index " + shown;
    return nullptr;
  }
  // Only a file without content may receive the schema further down; an existing database, even
  // one without tables, never does.
  const bool fresh = found == files::IndexFile::kMade || found == files::IndexFile::kEmpty;
  if (fresh && mode == Mode::kReadOnly) {
    error = "the catalogue index " + shown + " is empty: no folder was indexed into it";
    return nullptr;
  }

  // SQLITE_OPEN_CREATE is left out on purpose: if the file vanishes after PrepareIndexFile,
  // opening fails instead of making one without the owner-only rights.
  int flags = mode == Mode::kReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
#ifdef SQLITE_OPEN_NOFOLLOW
  flags |= SQLITE_OPEN_NOFOLLOW;  // a link put at the path since it was looked at
#endif
  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  // Owned before the result is tested, since SQLite usually hands out a connection even when
  // opening fails, and it must be closed. Every return below closes it this way too.
  std::unique_ptr<Index> index(new Index(db, path, mode == Mode::kReadOnly));
  if (opened != SQLITE_OK) {
    error = db ? index->Failed("opened") : "cannot open the catalogue index " + shown + ": out of memory";
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 1);
  // Another process (an update, a server) may hold the file for a while.
  sqlite3_busy_timeout(db, 30000);

  // The header tells an index from another program's database; reading it tells a database from
  // any other file.
  long long application = 0, format = 0, tables = 0;
  {
    // One row with three numbers; a file without content gives 0, 0, 0. The block ends the
    // statement's life before the schema is written and the journal mode changed.
    Statement header(db,
                     "SELECT (SELECT application_id FROM pragma_application_id),"
                     " (SELECT user_version FROM pragma_user_version), (SELECT count(*) FROM sqlite_schema)");
    if (header.Step() != SQLITE_ROW) {
      // sqlite3_open_v2 does not read the file's content, so a text file, for example, opens
      // without complaint and is first recognized here as SQLITE_NOTADB.
      const int result = sqlite3_extended_errcode(db);
      if ((result & 0xFF) == SQLITE_NOTADB)
        error = "the file " + shown + " is not a catalogue index or is damaged (" + sqlite3_errmsg(db) +
                "); it is left as it is";
      else
        error = index->Failed("read");
      return nullptr;
    }
    application = header.Integer(0);
    format = header.Integer(1);
    tables = header.Integer(2);
  }
  // The zeros are asked for besides `fresh` because another process may have filled the file since
  // it was looked at; its index then goes through the checks below like any other.
  if (application == 0 && format == 0 && tables == 0 && fresh) {
    if (!Exec(db, "BEGIN IMMEDIATE") ||
        !Exec(db, ("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str()) ||
        !Exec(db, ("PRAGMA user_version = " + std::to_string(kFormat)).c_str()) || !Exec(db, kSchema) ||
        !Exec(db, "COMMIT")) {
      // The message is taken before ROLLBACK, whose own result would replace the error being
      // reported.
      error = index->Failed("made");
      Exec(db, "ROLLBACK");
      return nullptr;
    }
    // Comes after COMMIT because SQLite cannot switch to write-ahead logging inside a transaction.
    return index->Writable(error) ? std::move(index) : nullptr;
  }
  // Tested before the format, since user_version means nothing here in a database of another
  // program.
  if (application != kApplicationId) {
    error = "the file " + shown + " is not a catalogue index (" +
            (application != 0 ? "an SQLite database of another program" : "an SQLite database of other content") +
            "); it is left as it is";
    return nullptr;
  }
  if (format != kFormat) {
    error = "the catalogue index " + shown + " is of format " + std::to_string(format) + ", not " +
            std::to_string(kFormat) + " as this program writes it; it is left as it is";
    return nullptr;
  }
  // A missing table or column already fails when the statement is prepared; with LIMIT 0 an intact
  // table gives SQLITE_DONE at once, without a row.
  Statement columns(db, kColumnCheck);
  if (!columns.Prepared() || columns.Step() != SQLITE_DONE) {
    error = "the catalogue index " + shown + " is damaged (" + sqlite3_errmsg(db) + "); it is left as it is";
    return nullptr;
  }
  // Skipped for reading only, because changing the journal mode writes to the file.
  if (mode != Mode::kReadOnly && !index->Writable(error)) return nullptr;
  return index;
}

// The journal mode is remembered in the file, but synchronous belongs to the connection, so this
// has to run at each opening for writing.
bool Index::Writable(std::string& error) {
  // Write-ahead: readers (a server, lusearch similar) read while an update writes, and a commit
  // needs no sync of its own (the log is synced when it is copied into the file): cheap enough
  // for one transaction per part. What a commit wrote stays, even when the program is killed.
  if (Exec(_db, "PRAGMA journal_mode = WAL") && Exec(_db, "PRAGMA synchronous = NORMAL")) return true;
  error = Failed("written");
  return false;
}

// Runs the statements of `sql` in order, stops at the first that fails and discards any rows. The
// cause stays on the connection for Failed.
bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool Index::Count(long long& count, std::string& error) {
  Statement row(_db, "SELECT count(*) FROM parts WHERE failure IS NULL");
  if (row.Step() != SQLITE_ROW) {
    error = Failed("read");
    return false;
  }
  count = row.Integer(0);
  return true;
}

bool Index::List(const ListQuery& query, std::vector<Entry>& entries, long long& total, std::string& error) {
  entries.clear();
  total = 0;
  // instr, not LIKE: the words are the user's, wildcards included.
  const std::string filter = " FROM parts WHERE failure IS NULL AND (?1 = '' OR instr(lower(name), lower(?1)) > 0)";
  // Shares the filter with the page but not its limits: with 250 matches, offset 200 and limit
  // 100, total is 250 and 50 entries come back.
  Statement count(_db, ("SELECT count(*)" + filter).c_str());
  count.Bind(1, query.nameContains);
  if (count.Step() != SQLITE_ROW) {
    error = Failed("read");
    return false;
  }
  total = count.Integer(0);
  Statement page(_db,
                 ("SELECT " + std::string(kEntryColumns) + filter + " ORDER BY name, path LIMIT ?2 OFFSET ?3").c_str());
  page.Bind(1, query.nameContains);
  // SQLite takes a negative LIMIT as no limit at all, so -1 becomes 0 rather than the whole table;
  // 5000 becomes 1000.
  page.Bind(2, query.limit < 0 ? 0LL : query.limit > 1000 ? 1000LL : query.limit);
  page.Bind(3, query.offset < 0 ? 0LL : query.offset);
  int result;
  while ((result = page.Step()) == SQLITE_ROW) {
    entries.emplace_back();
    ReadEntry(page, entries.back(), false);
  }
  // The loop also ends on an error, and only SQLITE_DONE means the page is complete. After a
  // failure `entries` may hold the rows read until then.
  if (result != SQLITE_DONE) {
    error = Failed("read");
    return false;
  }
  return true;
}

namespace {

// `where` becomes part of the SQL and must be fixed text; the caller's value goes in through
// `bind` as ?1. No matching row is a success with `found` false, and false is returned only for a
// database error.
bool GetOne(sqlite3* db, const char* where, const std::function<void(Statement&)>& bind, Entry& entry, bool& found,
            int& result) {
  Statement row(db,
                ("SELECT " + std::string(kEntryColumns) + " FROM parts WHERE failure IS NULL AND " + where).c_str());
  bind(row);
  result = row.Step();
  found = result == SQLITE_ROW;
  if (found) ReadEntry(row, entry, true);
  return result == SQLITE_ROW || result == SQLITE_DONE;
}

}  // namespace

bool Index::Get(long long id, Entry& entry, bool& found, std::string& error) {
  int result;
  if (GetOne(
          _db, "id = ?1", [id](Statement& s) { s.Bind(1, id); }, entry, found, result))
    return true;
  error = Failed("read");
  return false;
}

bool Index::Find(const std::string& path, Entry& entry, bool& found, std::string& error) {
  int result;
  if (GetOne(
          _db, "path = ?1", [&path](Statement& s) { s.Bind(1, path); }, entry, found, result))
    return true;
  error = Failed("read");
  return false;
}

// The entry is reused for each row, so the reference given to `each` holds only during the call;
// what is to be kept must be copied. Stopping early counts as success.
bool Index::ForEach(const std::function<bool(long long id, const Entry& entry)>& each, std::string& error) {
  Statement rows(_db,
                 ("SELECT " + std::string(kEntryColumns) + " FROM parts WHERE failure IS NULL ORDER BY id").c_str());
  Entry entry;
  int result;
  while ((result = rows.Step()) == SQLITE_ROW) {
    ReadEntry(rows, entry, true);
    if (!each(entry.id, entry)) return true;
  }
  if (result != SQLITE_DONE) {
    error = Failed("read");
    return false;
  }
  return true;
}

// Selects two columns instead of going through ReadEntry, which spares a pass over all parts the
// specs, signatures and paths.
bool Index::ForEachFeatures(const std::function<bool(long long id, const std::string& features)>& each,
                            std::string& error) {
  Statement rows(_db, "SELECT id, features FROM parts WHERE failure IS NULL ORDER BY id");
  int result;
  while ((result = rows.Step()) == SQLITE_ROW)
    if (!each(rows.Integer(0), rows.Text(1))) return true;
  if (result != SQLITE_DONE) {
    error = Failed("read");
    return false;
  }
  return true;
}

bool Index::Failures(std::vector<Failure>& failures, std::string& error) {
  failures.clear();
  Statement rows(_db, "SELECT path, failure FROM parts WHERE failure IS NOT NULL ORDER BY path");
  int result;
  while ((result = rows.Step()) == SQLITE_ROW) failures.push_back(Failure{rows.Text(0), rows.Text(1)});
  if (result != SQLITE_DONE) {
    error = Failed("read");
    return false;
  }
  return true;
}

bool Index::SetPreview(long long id, const std::string& preview, std::string& error) {
  if (_readOnly) {
    error = "the catalogue index " + files::Quoted(_path) + " is open for reading only";
    return false;
  }
  // A part whose derivation failed does not match, so it is reported below as no part.
  Statement update(_db, "UPDATE parts SET preview = ?1 WHERE id = ?2 AND failure IS NULL");
  update.BindBlob(1, preview);
  update.Bind(2, id);
  if (!update.Run()) {
    error = Failed("written");
    return false;
  }
  // An UPDATE that matches no row still succeeds, so the count tells whether the part exists.
  // Matched rows count even when the value stays equal: storing the same preview twice is no
  // error.
  if (sqlite3_changes(_db) == 0) {
    error = "there is no part " + std::to_string(id) + " in the catalogue index " + files::Quoted(_path);
    return false;
  }
  return true;
}

// An unknown id and a part without a preview give the same answer: true, with `present` false and
// `preview` empty.
bool Index::GetPreview(long long id, std::string& preview, bool& present, std::string& error) {
  preview.clear();
  present = false;
  Statement row(_db, "SELECT preview FROM parts WHERE id = ?1 AND failure IS NULL");
  row.Bind(1, id);
  const int result = row.Step();
  if (result == SQLITE_ROW) {
    present = !row.IsNull(0);
    preview = row.Text(0);
    return true;
  }
  if (result == SQLITE_DONE) return true;
  error = Failed("read");
  return false;
}

}  // namespace catalogue
