#include "sql_bridge/connection.hpp"

#include "sql_bridge/database_error.hpp"
#include "sql_bridge/defensive.hpp"
#include "sql_bridge/text_compression.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <exception>
#include <thread>

namespace nimbo {

void Connection::Close::operator()(sqlite3* db) const
{
    sqlite3_close_v2(db);
}

Connection::Connection(std::filesystem::path const& file, OpenMode mode, std::chrono::milliseconds busyTimeout)
    : m_busyTimeout(busyTimeout)
{
    // No link as the file: a dangling one would have SQLite create its target, wherever that is.
    int const flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | (mode == OpenMode::CreateIfMissing ? SQLITE_OPEN_CREATE : 0);
    sqlite3* db = nullptr;
    int const result = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    // SQLite hands out a handle even when opening fails; it carries the error and must be closed.
    m_db.reset(db);
    if (result != SQLITE_OK)
        throw databaseError(db);
    sqlite3_extended_result_codes(db, 1);
    // SQLite's own timeout sleeps on through an interrupt; this wait looks at the flag between naps.
    sqlite3_busy_handler(db, waitWhileBusy, this);
    // An interrupt reaches only statements already running; this stops those begun after it.
    sqlite3_progress_handler(db, 1000, stopIfInterrupted, this);
    executeScript("PRAGMA foreign_keys = ON");
    addTextCompression(db);
    makeDefensive(db);
}

void Connection::executeScript(std::string const& sql)
{
    if (sqlite3_exec(m_db.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw databaseError(m_db.get());
}

int Connection::waitWhileBusy(void* data, int attempts)
{
    auto& self = *static_cast<Connection*>(data);
    auto const now = std::chrono::steady_clock::now();
    if (attempts == 0)
        self.m_busySince = now;
    auto const left = self.m_busyTimeout - std::chrono::duration_cast<std::chrono::milliseconds>(now - self.m_busySince);
    if (self.m_interrupted.load() || left <= std::chrono::milliseconds::zero())
        return 0;
    // SQLite's own steps, so a lock freed soon is taken soon, capped so an interrupt is seen soon.
    constexpr std::array<int, 10> napsMs { 1, 2, 5, 10, 15, 20, 25, 25, 25, 50 };
    auto const nap = std::chrono::milliseconds(napsMs[std::min<std::size_t>(static_cast<std::size_t>(attempts), napsMs.size() - 1)]);
    std::this_thread::sleep_for(std::min(nap, left));
    return 1;
}

int Connection::stopIfInterrupted(void* data)
{
    return static_cast<Connection*>(data)->m_interrupted.load() ? 1 : 0;
}

void Connection::interrupt()
{
    m_interrupted = true;
    sqlite3_interrupt(m_db.get());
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
