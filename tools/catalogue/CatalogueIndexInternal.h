// What the sources of the catalogue index share; not part of its interface.
#ifndef CATALOGUE_INDEX_INTERNAL_H
#define CATALOGUE_INDEX_INTERNAL_H

#include <string>

struct sqlite3;

namespace catalogue {

/** Runs statements that give no rows: true when all succeeded. */
bool Exec(sqlite3* db, const char* sql);

/** The one line for the last failure on `db`: damage named as such ("is damaged (...)"), anything
 * else as "cannot be <what>: <SQLite's message>". */
std::string DatabaseFailure(sqlite3* db, const std::string& path, const std::string& what);

}  // namespace catalogue

#endif
