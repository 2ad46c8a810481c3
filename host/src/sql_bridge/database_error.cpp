#include "sql_bridge/database_error.hpp"

#include "commands/command.hpp"

#include <sqlite3.h>

#include <string>

namespace nimbo {

namespace {

// SQLite quotes parts of the statement or its data in its messages, and those may be any bytes
// ("bad JSON path: '\xff'"). The page gets text: invalid bytes become U+FFFD.
std::string validUtf8(std::string const& text)
{
    return Json::parse(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace)).get<std::string>();
}

}

std::runtime_error databaseError(sqlite3* db)
{
    char const* message = db ? sqlite3_errmsg(db) : nullptr;
    int const code = db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM;
    return std::runtime_error("error returned from database: (code: " + std::to_string(code) + ") "
        + validUtf8(message ? message : "<error message unavailable>"));
}

}
