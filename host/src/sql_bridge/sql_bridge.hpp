#pragma once

#include "commands/command.hpp"
#include "sql_bridge/connection_pool.hpp"
#include "sql_bridge/database_file.hpp"
#include "sql_bridge/database_registry.hpp"

#include <functional>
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

    // Runs `work` on a connection of the loaded database of `url`, for the host's own work on
    // it; with `writes`, in the write turn the page's statements take too. Throws when the
    // database is not loaded.
    void withConnection(std::string const& url, bool writes, std::function<void(Connection&)> const& work);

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
