#pragma once

#include "temp_dir.hpp"

#include "commands/command.hpp"
#include "migrations/migration_registry.hpp"
#include "sql_bridge/sql_bridge.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

inline nimbo::Json ok(nimbo::Answer const& answer)
{
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    return answer.value;
}

inline std::string failure(nimbo::Answer const& answer)
{
    EXPECT_FALSE(answer.ok) << answer.value.dump();
    return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
}

// A pragma's value read over a separate plain connection, outside the bridge.
inline std::string pragma(std::filesystem::path const& file, char const* name)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, (std::string("PRAGMA ") + name).c_str(), -1, &statement, nullptr);
    std::string value = sqlite3_step(statement) == SQLITE_ROW ? reinterpret_cast<char const*>(sqlite3_column_text(statement, 0)) : "";
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

inline std::string const loaded = "sqlite:test.db";

// A bridge over a fresh configuration folder, with `sqlite:test.db` loaded (no migrations).
// One class for every file that uses it: GoogleTest refuses one suite name on two fixtures.
class SqlBridgeTest : public ::testing::Test {
protected:
    void SetUp() override { ok(m_bridge.load(loaded)); }

    std::filesystem::path databaseDir() const { return m_dir.path() / "config" / "com.app.nimbo"; }

    nimbo::Json select(std::string const& query, std::vector<nimbo::Json> const& values = {}) { return ok(m_bridge.select(loaded, query, values)); }
    nimbo::Json execute(std::string const& query, std::vector<nimbo::Json> const& values = {}) { return ok(m_bridge.execute(loaded, query, values)); }

    TempDir m_dir;
    nimbo::MigrationRegistry m_migrations;
    nimbo::SqlBridge m_bridge { [this] { return std::optional(m_dir.path() / "config"); }, m_migrations };
};
