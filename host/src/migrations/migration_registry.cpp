#include "migrations/migration_registry.hpp"

#include <utility>

namespace nimbo {

void MigrationRegistry::registerMigrations(std::string const& url, std::vector<SchemaMigration> migrations)
{
    std::lock_guard const lock(m_mutex);
    m_migrations[url] = std::move(migrations);
}

MigrationRegistry::Taken MigrationRegistry::takeMigrations(std::string const& url)
{
    Taken taken { std::unique_lock(m_mutex), std::nullopt };
    if (auto node = m_migrations.extract(url))
        taken.migrations = std::move(node.mapped());
    return taken;
}

}
