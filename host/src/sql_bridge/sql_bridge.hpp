#pragma once

#include "commands/command.hpp"
#include "sql_bridge/connection_pool.hpp"
#include "sql_bridge/database_file.hpp"
#include "sql_bridge/database_registry.hpp"

#include <optional>
#include <string>
#include <vector>

namespace nimbo {

class MigrationRegistry;

// Opens databases by URL, applies their registered migrations, and runs the page's statements
// on them. Thread-safe: each operation may run on any thread, concurrently with the others.
// Every operation answers with its JSON result or its one error text.
class SqlBridge {
public:
    SqlBridge(ConfigDirProvider configDir, MigrationRegistry& migrations, PoolOptions options = {});

    SqlBridge(SqlBridge const&) = delete;
    SqlBridge& operator=(SqlBridge const&) = delete;

    // Opens the database of `url`, applies the migrations registered for it (each load checks
    // the ledger again), and registers it in place of any earlier pool of the same URL. Answers
    // the URL. A failed load also unregisters the earlier pool.
    Answer load(std::string const& url);

    // Answers [rows changed, last insert id].
    Answer execute(std::string const& url, std::string const& query, std::vector<Json> const& values);

    // Answers the array of row objects.
    Answer select(std::string const& url, std::string const& query, std::vector<Json> const& values);

    // Closes the database of `url`, or every database when there is none, after the statements
    // running on it finish. Answers true.
    Answer close(std::optional<std::string> const& url);

    // Runs `work(connection, writeTurn)` on a connection of the database of `url`; `writeTurn` is
    // held by whoever writes to that file. Throws when the database is not loaded.
    template<typename Work>
    auto withConnection(std::string const& url, Work&& work)
    {
        return m_databases.withPool(url, [&](ConnectionPool& pool) {
            auto const connection = pool.acquire();
            return work(*connection, pool.writeTurn());
        });
    }

    // Opens each URL of settings["preload"] in order. Throws the first failure's text.
    void preload(Json const& settings);

    // At exit: closes every registered database, interrupting statements still running.
    void closeAll();

private:
    ConfigDirProvider const m_configDir;
    MigrationRegistry& m_migrations;
    PoolOptions const m_options;
    DatabaseRegistry m_databases;
};

}
