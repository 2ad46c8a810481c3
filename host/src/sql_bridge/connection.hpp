#pragma once

#include "sql_bridge/statement_cache.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

struct sqlite3;

namespace nimbo {

enum class OpenMode {
    CreateIfMissing,
    ExistingOnly,
};

// One SQLite connection, refused when the file is a symbolic link, with foreign keys enforced,
// a busy timeout (5 s unless given), extended result codes, the text compression functions,
// defensive settings (see makeDefensive) and its own statement cache. Not thread-safe: the pool hands it to one thread
// at a time; only interrupt() may come from another.
class Connection {
public:
    static constexpr std::chrono::milliseconds defaultBusyTimeout = std::chrono::seconds(5);

    Connection(std::filesystem::path const& file, OpenMode mode, std::chrono::milliseconds busyTimeout = defaultBusyTimeout);

    Connection(Connection const&) = delete;
    Connection& operator=(Connection const&) = delete;

    sqlite3* handle() const { return m_db.get(); }

    // Runs every statement of `sql` in order, discarding rows.
    void executeScript(std::string const& sql);

    // The cached prepared statement for `sql`.
    Statement& cached(std::string const& sql) { return m_cache.get(m_db.get(), sql); }

    // Whether the connection still answers a trivial query.
    bool isAlive();

    // From any thread, for good: the running statement stops, later ones stop as they begin,
    // and a wait for another process's lock ends at once (each fails with SQLite's error).
    void interrupt();

private:
    struct Close {
        void operator()(sqlite3* db) const;
    };

    static int waitWhileBusy(void* self, int attempts);
    static int stopIfInterrupted(void* self);

    std::chrono::milliseconds const m_busyTimeout;
    std::chrono::steady_clock::time_point m_busySince;
    std::atomic<bool> m_interrupted = false;

    std::unique_ptr<sqlite3, Close> m_db;
    // Declared after the handle so that its statements are finalised before the handle closes.
    StatementCache m_cache;
};

}
