#pragma once

#include <cstdint>
#include <string>

namespace nimbo {

enum class MigrationKind {
    Up,
    // Never applied; dropped before a list is applied.
    Down,
};

// One schema step of a database. Its SQL text is stored as a checksum in the database that
// applied it, so a registered text must never change.
struct SchemaMigration {
    std::int64_t version = 0;
    std::string description;
    std::string sql;
    MigrationKind kind = MigrationKind::Up;
    // Runs with foreign keys off, as rebuilding a table that others refer to needs, and commits
    // only when no reference is left dangling.
    bool rebuildsTables = false;
};

}
