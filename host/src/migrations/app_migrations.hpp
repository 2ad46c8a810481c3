#pragma once

#include "migrations/schema_migration.hpp"

#include <vector>

namespace nimbo {

// The database URL the application's migrations belong to.
inline constexpr char const appDatabaseUrl[] = "sqlite:app.db";

// The schema of the application database, in version order. These texts are checksummed into
// every user's database: never change a byte of them, add a new version instead.
std::vector<SchemaMigration> appMigrations();

}
