#include "sql_bridge/database_error.hpp"

#include <sqlite3.h>

#include <string>

namespace nimbo {

std::runtime_error databaseError(sqlite3* db)
{
    char const* message = db ? sqlite3_errmsg(db) : nullptr;
    int const code = db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM;
    return std::runtime_error("error returned from database: (code: " + std::to_string(code) + ") "
        + (message ? message : "<error message unavailable>"));
}

}
