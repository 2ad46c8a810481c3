/*
 * Brings a SQLite schema up to date and records each applied step in a ledger table. The up
 * migrations are hashed first; then the ledger is created if absent and read, and a failed or
 * unknown entry stops the run before any migration executes. After that the list is walked in
 * order: a recorded version has its checksum compared, while an unrecorded one runs in a
 * transaction that also writes its ledger row. The error text tells which stage failed.
 */
#include "migrations/apply_migrations.hpp"

#include "migrations/checksum.hpp"
#include "sql_bridge/connection.hpp"
#include "sql_bridge/database_error.hpp"
#include "sql_bridge/transaction.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace nimbo {

namespace {

constexpr char const createLedger[] =
    "CREATE TABLE IF NOT EXISTS _schema_migrations (\n"
    "    version BIGINT PRIMARY KEY,\n"
    "    description TEXT NOT NULL,\n"
    "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    success BOOLEAN NOT NULL,\n"
    "    checksum BLOB NOT NULL,\n"
    "    execution_time BIGINT NOT NULL\n"
    ");";

using StoredChecksums = std::map<std::int64_t, std::vector<unsigned char>>;

// Runs a step that touches the ledger or the transaction, labelling its failure as such.
template<typename Step>
auto ledgerStep(Step&& step)
{
    try {
        return step();
    } catch (std::runtime_error const& error) {
        throw std::runtime_error(std::string("while executing migrations: ") + error.what());
    }
}

// Reads the message from the connection, so call it directly on a bind's result, before another
// SQLite call replaces the error.
void check(Connection& connection, int result)
{
    if (result != SQLITE_OK)
        throw databaseError(connection.handle());
}

std::optional<std::int64_t> lowestFailedVersion(Connection& connection)
{
    Statement query(connection.handle(), "SELECT version FROM _schema_migrations WHERE success = FALSE ORDER BY version LIMIT 1");
    if (!query.step())
        return std::nullopt;
    return sqlite3_column_int64(query.handle(), 0);
}

StoredChecksums storedChecksums(Connection& connection)
{
    Statement query(connection.handle(), "SELECT version, checksum FROM _schema_migrations ORDER BY version");
    StoredChecksums stored;
    while (query.step()) {
        // The blob belongs to SQLite only until the next step, hence the copy. An empty blob gives
        // a null pointer with size 0, which becomes an empty vector.
        auto const* bytes = static_cast<unsigned char const*>(sqlite3_column_blob(query.handle(), 1));
        int const size = sqlite3_column_bytes(query.handle(), 1);
        stored.emplace(sqlite3_column_int64(query.handle(), 0), std::vector<unsigned char>(bytes, bytes + size));
    }
    return stored;
}

// Foreign keys can only be switched outside a transaction: off before it begins, on again
// once it has ended, however it ended.
class ForeignKeysOff {
public:
    explicit ForeignKeysOff(Connection& connection)
        : m_connection(connection)
    {
        m_connection.executeScript("PRAGMA foreign_keys = OFF");
    }

    // Ignores the result, since a destructor must not throw while another error unwinds.
    ~ForeignKeysOff() { sqlite3_exec(m_connection.handle(), "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr); }

    ForeignKeysOff(ForeignKeysOff const&) = delete;
    ForeignKeysOff& operator=(ForeignKeysOff const&) = delete;

private:
    Connection& m_connection;
};

bool hasDanglingReference(Connection& connection)
{
    Statement check(connection.handle(), "PRAGMA foreign_key_check");
    return check.step();
}

void apply(Connection& connection, SchemaMigration const& migration, Checksum const& checksum)
{
    std::optional<ForeignKeysOff> foreignKeysOff;
    if (migration.rebuildsTables)
        ledgerStep([&] { foreignKeysOff.emplace(connection); });
    std::optional<Transaction> transaction;
    ledgerStep([&] { transaction.emplace(connection); });
    auto const start = std::chrono::steady_clock::now();

    try {
        connection.executeScript(migration.sql);
        if (migration.rebuildsTables && hasDanglingReference(connection))
            throw std::runtime_error("a foreign key refers to a row that is gone");
    } catch (std::runtime_error const& error) {
        throw std::runtime_error("while executing migration " + std::to_string(migration.version) + ": " + error.what());
    }

    ledgerStep([&] {
        // Written in the migration's own transaction, so the schema change and its row are
        // committed together or not at all. SQLITE_STATIC makes no copy: the description and
        // checksum must outlive the statement, as the caller's references do.
        Statement insert(connection.handle(),
            "INSERT INTO _schema_migrations (version, description, success, checksum, execution_time) "
            "VALUES (?1, ?2, TRUE, ?3, -1)");
        check(connection, sqlite3_bind_int64(insert.handle(), 1, migration.version));
        check(connection, sqlite3_bind_text64(insert.handle(), 2, migration.description.data(), migration.description.size(), SQLITE_STATIC, SQLITE_UTF8));
        check(connection, sqlite3_bind_blob64(insert.handle(), 3, checksum.data(), checksum.size(), SQLITE_STATIC));
        insert.step();
        transaction->commit();
    });

    // Recorded after the commit, so the time covers the commit too; a crash here leaves -1.
    auto const elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    ledgerStep([&] {
        Statement update(connection.handle(), "UPDATE _schema_migrations SET execution_time = ?1 WHERE version = ?2");
        check(connection, sqlite3_bind_int64(update.handle(), 1, elapsed.count()));
        check(connection, sqlite3_bind_int64(update.handle(), 2, migration.version));
        update.step();
    });
}

}

void applyMigrations(Connection& connection, std::vector<SchemaMigration> const& migrations)
{
    // Points into `migrations`, which must stay unchanged during the run; `checksums` shares its
    // indexes.
    std::vector<SchemaMigration const*> pending;
    std::vector<Checksum> checksums;
    for (auto const& migration : migrations) {
        if (migration.kind == MigrationKind::Up) {
            pending.push_back(&migration);
            checksums.push_back(migrationChecksum(migration.sql));
        }
    }

    ledgerStep([&] { connection.executeScript(createLedger); });

    if (auto const failed = ledgerStep([&] { return lowestFailedVersion(connection); }))
        throw std::runtime_error("migration " + std::to_string(*failed) + " is partially applied; fix and remove row from `_schema_migrations` table");

    auto const stored = ledgerStep([&] { return storedChecksums(connection); });
    // Refuses a database that is ahead of the list: with 1 to 15 recorded and a list ending at 14,
    // version 15 throws here and nothing is applied.
    for (auto const& [version, checksum] : stored) {
        bool const known = std::any_of(pending.begin(), pending.end(), [&](auto const* migration) { return migration->version == version; });
        if (!known)
            throw std::runtime_error("migration " + std::to_string(version) + " was previously applied but is missing in the resolved migrations");
    }

    // Gaps are filled in list order: with 1 and 3 recorded and 1, 2, 3 listed, 1 is compared, 2 is
    // applied and committed, then 3 is compared.
    for (std::size_t i = 0; i < pending.size(); ++i) {
        SchemaMigration const& migration = *pending[i];
        auto const applied = stored.find(migration.version);
        if (applied == stored.end()) {
            apply(connection, migration, checksums[i]);
            continue;
        }
        // The four-iterator form also compares lengths, so a stored checksum that is not 48 bytes
        // long counts as modified.
        if (!std::equal(applied->second.begin(), applied->second.end(), checksums[i].begin(), checksums[i].end()))
            throw std::runtime_error("migration " + std::to_string(migration.version) + " was previously applied but has been modified");
    }
}

}
