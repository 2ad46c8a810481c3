#pragma once

#include "migrations/schema_migration.hpp"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace nimbo {

// Migrations by database URL, kept for the whole process. Every opening of a URL applies its
// list again: the ledger is checked each time and only what is still pending runs, so a load
// that failed on a bad ledger keeps failing until the ledger is mended. Thread-safe.
class MigrationRegistry {
public:
    // What a lookup found, holding the registry's lock while it lives: keep it until the
    // migrations are applied, so that two openings of one URL never apply them at once.
    struct Found {
        std::unique_lock<std::mutex> lock;
        // Null when none are registered for the URL.
        std::vector<SchemaMigration> const* migrations;
    };

    MigrationRegistry() = default;
    MigrationRegistry(MigrationRegistry const&) = delete;
    MigrationRegistry& operator=(MigrationRegistry const&) = delete;

    // Stores `migrations` under `url` in their order, replacing an earlier list.
    void registerMigrations(std::string const& url, std::vector<SchemaMigration> migrations);

    // The list registered under `url`, if any; it stays registered.
    Found migrationsFor(std::string const& url);

private:
    std::mutex m_mutex;
    std::map<std::string, std::vector<SchemaMigration>> m_migrations;
};

}
