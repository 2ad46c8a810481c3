#pragma once

#include "migrations/schema_migration.hpp"

#include <vector>

namespace nimbo {

class Connection;

// Brings the database behind `connection` up to date with the up migrations of `migrations`,
// in list order, each in its own transaction and recorded in the `_schema_migrations` ledger.
// Migrations already in the ledger are checked against their checksum, not run again.
// Throws the failure message; steps committed before a failure stay committed.
void applyMigrations(Connection& connection, std::vector<SchemaMigration> const& migrations);

}
