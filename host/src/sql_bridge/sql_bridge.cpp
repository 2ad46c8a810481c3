#include "sql_bridge/sql_bridge.hpp"

#include "migrations/apply_migrations.hpp"
#include "migrations/migration_registry.hpp"
#include "sql_bridge/query.hpp"

#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

namespace nimbo {

namespace {

// Turns the outcome of `work` into the one answer a command sends, whatever it throws.
template<typename Work>
Answer answer(Work&& work)
{
    try {
        return Answer::success(work());
    } catch (std::exception const& error) {
        return Answer::failure(error.what());
    }
}

}

SqlBridge::SqlBridge(ConfigDirProvider configDir, MigrationRegistry& migrations, PoolOptions options)
    : m_configDir(std::move(configDir))
    , m_migrations(migrations)
    , m_options(options)
{
}

Answer SqlBridge::load(std::string const& url)
{
    Answer loaded = answer([&] {
        auto const file = prepareDatabaseFile(url, m_configDir);
        std::unique_ptr<ConnectionPool> pool;
        try {
            pool = std::make_unique<ConnectionPool>(file, m_options);
            // The migration lock is held until applying ends, and released before the
            // registry's lock is taken below.
            auto const found = m_migrations.migrationsFor(url);
            if (found.migrations) {
                auto const connection = pool->acquire();
                applyMigrations(*connection, *found.migrations);
            }
        } catch (std::runtime_error const& failure) {
            throw std::runtime_error(withUnwritableFolder(failure.what(), file.parent_path()));
        }
        m_databases.insert(url, std::move(pool));
        return Json(url);
    });
    // A failed load leaves nothing open under the URL, not even an earlier pool: what the file
    // holds no longer passed the checks, and later commands must fail as this load did.
    if (!loaded.ok)
        m_databases.remove(url);
    return loaded;
}

Answer SqlBridge::execute(std::string const& url, std::string const& query, std::vector<Json> const& values)
{
    return answer([&] {
        auto const result = m_databases.withPool(url, [&](ConnectionPool& pool) {
            auto const connection = pool.acquire();
            return executeStatement(*connection, pool.writeTurn(), query, values);
        });
        return Json::array({ result.rowsAffected, result.lastInsertId });
    });
}

Answer SqlBridge::select(std::string const& url, std::string const& query, std::vector<Json> const& values)
{
    return answer([&] {
        return m_databases.withPool(url, [&](ConnectionPool& pool) {
            auto const connection = pool.acquire();
            return selectRows(*connection, pool.writeTurn(), query, values);
        });
    });
}

Answer SqlBridge::close(std::optional<std::string> const& url)
{
    return answer([&] {
        if (url)
            m_databases.withPool(*url, [](ConnectionPool& pool) { pool.close(); });
        else
            m_databases.closeAll(ConnectionPool::Interrupt::No);
        return Json(true);
    });
}

void SqlBridge::preload(Json const& settings)
{
    if (!settings.contains("preload"))
        return;
    for (auto const& url : settings.at("preload")) {
        Answer const loaded = load(url.get<std::string>());
        if (!loaded.ok)
            throw std::runtime_error(loaded.value.get<std::string>());
    }
}

void SqlBridge::closeAll()
{
    m_databases.closeAll(ConnectionPool::Interrupt::Yes);
}

}
