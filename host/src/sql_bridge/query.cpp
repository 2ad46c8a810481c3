/*
 * Runs one SQL statement to its end and returns its change count and row id, or its rows as JSON.
 * Both paths fetch the cached statement, take the write turn if needed, then bind and step.
 */
#include "sql_bridge/query.hpp"

#include "sql_bridge/connection.hpp"
#include "sql_bridge/values.hpp"

#include <sqlite3.h>

namespace nimbo {

namespace {

std::unique_lock<std::mutex> turnIfWriting(Statement const& statement, std::mutex& writeTurn)
{
    // An empty lock owns no mutex, so readers never wait here.
    return sqlite3_stmt_readonly(statement.handle()) ? std::unique_lock<std::mutex>() : std::unique_lock(writeTurn);
}

}

ExecuteResult executeStatement(Connection& connection, std::mutex& writeTurn, std::string const& query, std::vector<Json> const& values)
{
    Statement& statement = connection.cached(query);
    auto const turn = turnIfWriting(statement, writeTurn);
    // Declared after the turn, so it ends before the next writer may start.
    StatementRun const run(statement);
    bindValues(statement, values);
    sqlite3* const db = connection.handle();
    auto const totalBefore = sqlite3_total_changes64(db);
    while (statement.step()) { }
    // SQLite keeps reporting the previous INSERT, UPDATE or DELETE after any other statement;
    // a statement that changed nothing at all changed no rows.
    bool const changedAnything = sqlite3_total_changes64(db) != totalBefore;
    // Rows changed by triggers raise the total but not this count; the row id may come from an
    // earlier insert.
    return { changedAnything ? static_cast<std::uint64_t>(sqlite3_changes64(db)) : 0, sqlite3_last_insert_rowid(db) };
}

Json selectRows(Connection& connection, std::mutex& writeTurn, std::string const& query, std::vector<Json> const& values)
{
    Statement& statement = connection.cached(query);
    auto const turn = turnIfWriting(statement, writeTurn);
    StatementRun const run(statement);
    bindValues(statement, values);
    Json rows = Json::array();
    while (statement.step())
        rows.push_back(readRow(statement));
    return rows;
}

}
