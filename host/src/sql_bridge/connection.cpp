#include "sql_bridge/connection.hpp"

#include "sql_bridge/database_error.hpp"
#include "sql_bridge/defensive.hpp"

#include <sqlite3.h>

#include <exception>

namespace nimbo {

namespace {

constexpr int busyTimeoutMs = 5000;

}

void Connection::Close::operator()(sqlite3* db) const
{
    sqlite3_close_v2(db);
}

Connection::Connection(std::filesystem::path const& file, OpenMode mode)
{
    int const flags = SQLITE_OPEN_READWRITE | (mode == OpenMode::CreateIfMissing ? SQLITE_OPEN_CREATE : 0);
    sqlite3* db = nullptr;
    int const result = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    // SQLite hands out a handle even when opening fails; it carries the error and must be closed.
    m_db.reset(db);
    if (result != SQLITE_OK)
        throw databaseError(db);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyTimeoutMs);
    executeScript("PRAGMA foreign_keys = ON");
    makeDefensive(db);
}

void Connection::executeScript(std::string const& sql)
{
    if (sqlite3_exec(m_db.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw databaseError(m_db.get());
}

bool Connection::isAlive()
{
    try {
        Statement& ping = cached("SELECT 1");
        StatementRun const run(ping);
        return ping.step();
    } catch (std::exception const&) {
        return false;
    }
}

}
