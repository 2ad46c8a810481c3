#pragma once

#include "migrations/schema_migration.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nimbo {

// Migrations by database URL, each list taken by the first opening of its URL. Thread-safe.
class MigrationRegistry {
public:
    // What a take found, holding the registry's lock while it lives: keep it until the
    // migrations are applied, so a concurrent opening of the same URL finds nothing to apply.
    struct Taken {
        std::unique_lock<std::mutex> lock;
        std::optional<std::vector<SchemaMigration>> migrations;
    };

    MigrationRegistry() = default;
    MigrationRegistry(MigrationRegistry const&) = delete;
    MigrationRegistry& operator=(MigrationRegistry const&) = delete;

    // Stores `migrations` under `url` in their order, replacing an earlier list.
    void registerMigrations(std::string const& url, std::vector<SchemaMigration> migrations);

    // Removes and returns the list registered under `url`, if any.
    Taken takeMigrations(std::string const& url);

private:
    std::mutex m_mutex;
    std::map<std::string, std::vector<SchemaMigration>> m_migrations;
};

}
