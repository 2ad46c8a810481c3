#include "sql_bridge/defensive.hpp"

#include "sql_bridge/database_error.hpp"

#include <sqlite3.h>

namespace nimbo {

namespace {

// Pragmas the page may read but not set: those that let SQL rewrite the schema or trust what it
// finds there, take the file out of write-ahead logging for good, or move SQLite's own files.
bool setsARefusedPragma(char const* pragma, char const* value)
{
    if (!value)
        return false;
    // WAL is what every file is kept in (prepareDatabaseFile sets it through this authorizer).
    if (sqlite3_stricmp(pragma, "journal_mode") == 0)
        return sqlite3_stricmp(value, "wal") != 0;
    for (char const* name : { "writable_schema", "schema_version", "trusted_schema", "temp_store_directory", "data_store_directory" }) {
        if (sqlite3_stricmp(pragma, name) == 0)
            return true;
    }
    return false;
}

int authorize(void*, int action, char const* first, char const* second, char const*, char const*)
{
    switch (action) {
    case SQLITE_ATTACH:
        // VACUUM attaches "" (a private temporary database); VACUUM INTO attaches its target.
        return first && *first == '\0' ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_DETACH:
        return SQLITE_DENY;
    case SQLITE_PRAGMA:
        return setsARefusedPragma(first, second) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_FUNCTION:
        return sqlite3_stricmp(second, "load_extension") == 0 ? SQLITE_DENY : SQLITE_OK;
    default:
        return SQLITE_OK;
    }
}

}

void makeDefensive(sqlite3* db)
{
    int applied = 0;
    if (sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &applied) != SQLITE_OK || applied != 1
        || sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &applied) != SQLITE_OK
        || sqlite3_set_authorizer(db, authorize, nullptr) != SQLITE_OK)
        throw databaseError(db);
}

}
