// One prepared SQLite statement, finalized with its owner. Internal to the
// catalogue index.
#ifndef CATALOGUE_STATEMENT_H
#define CATALOGUE_STATEMENT_H

#include <sqlite3.h>

#include <string>

namespace catalogue {

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { _result = sqlite3_prepare_v2(db, sql, -1, &_statement, nullptr); }
  ~Statement() { sqlite3_finalize(_statement); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  /** SQLITE_OK once prepared, then the result of the last Step. */
  int Result() const { return _result; }
  bool Prepared() const { return _statement != nullptr; }

  void Bind(int index, long long value) { Note(sqlite3_bind_int64(_statement, index, value)); }
  void Bind(int index, double value) { Note(sqlite3_bind_double(_statement, index, value)); }
  void Bind(int index, const std::string& text) {
    Note(sqlite3_bind_text(_statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
  }
  void BindBlob(int index, const std::string& bytes) {
    if (bytes.empty())
      Note(sqlite3_bind_null(_statement, index));
    else
      Note(sqlite3_bind_blob(_statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
  }
  void BindNull(int index) { Note(sqlite3_bind_null(_statement, index)); }

  /** SQLITE_ROW while there are rows, SQLITE_DONE at the end, else the failure. */
  int Step() {
    if (!_statement || _bindFailed) return _result == SQLITE_OK ? SQLITE_ERROR : _result;
    _result = sqlite3_step(_statement);
    return _result;
  }
  /** Steps a statement that gives no rows: true when it ran to its end. */
  bool Run() { return Step() == SQLITE_DONE; }
  void Reset() {
    sqlite3_reset(_statement);
    sqlite3_clear_bindings(_statement);
    _bindFailed = false;
    _result = SQLITE_OK;
  }

  long long Integer(int column) const { return sqlite3_column_int64(_statement, column); }
  double Real(int column) const { return sqlite3_column_double(_statement, column); }
  bool IsNull(int column) const { return sqlite3_column_type(_statement, column) == SQLITE_NULL; }
  std::string Text(int column) const {
    const void* bytes = sqlite3_column_blob(_statement, column);
    const int size = sqlite3_column_bytes(_statement, column);
    return bytes && size > 0 ? std::string(static_cast<const char*>(bytes), static_cast<size_t>(size)) : std::string();
  }

 private:
  void Note(int result) {
    if (result != SQLITE_OK && !_bindFailed) {
      _bindFailed = true;
      _result = result;
    }
  }

  sqlite3_stmt* _statement = nullptr;
  int _result = SQLITE_OK;
  bool _bindFailed = false;
};

}  // namespace catalogue

#endif
