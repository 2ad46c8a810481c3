/*
 * Stores and looks up migration lists by URL under one mutex.
 */
#include "migrations/migration_registry.hpp"

#include <utility>

namespace nimbo {

void MigrationRegistry::registerMigrations(std::string const& url, std::vector<SchemaMigration> migrations)
{
    std::lock_guard const lock(m_mutex);
    m_migrations[url] = std::move(migrations);
}

MigrationRegistry::Found MigrationRegistry::migrationsFor(std::string const& url)
{
    // Locks before searching; the lock leaves with the result, so its holder must not call the
    // registry again.
    Found found { std::unique_lock(m_mutex), nullptr };
    if (auto const entry = m_migrations.find(url); entry != m_migrations.end())
        found.migrations = &entry->second;
    return found;
}

}
