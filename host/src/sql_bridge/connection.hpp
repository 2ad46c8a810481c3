#pragma once

#include "sql_bridge/statement_cache.hpp"

#include <filesystem>
#include <memory>
#include <string>

struct sqlite3;

namespace nimbo {

enum class OpenMode {
    CreateIfMissing,
    ExistingOnly,
};

// One SQLite connection with foreign keys enforced, a 5 s busy timeout, extended result codes,
// defensive settings (see makeDefensive) and its own statement cache. Not thread-safe: the pool hands it to one thread at a time.
class Connection {
public:
    Connection(std::filesystem::path const& file, OpenMode mode);

    Connection(Connection const&) = delete;
    Connection& operator=(Connection const&) = delete;

    sqlite3* handle() const { return m_db.get(); }

    // Runs every statement of `sql` in order, discarding rows.
    void executeScript(std::string const& sql);

    // The cached prepared statement for `sql`.
    Statement& cached(std::string const& sql) { return m_cache.get(m_db.get(), sql); }

    // Whether the connection still answers a trivial query.
    bool isAlive();

private:
    struct Close {
        void operator()(sqlite3* db) const;
    };

    std::unique_ptr<sqlite3, Close> m_db;
    // Declared after the handle so that its statements are finalised before the handle closes.
    StatementCache m_cache;
};

}
