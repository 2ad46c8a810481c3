/*
 * Wraps one SQLite prepared statement. The constructor compiles the text and refuses more or less
 * than one statement, step() turns result codes into a bool or an exception, and reset() readies
 * the handle for its next run. The free functions move raw bytes into parameters and out of
 * columns.
 */
#include "sql_bridge/statement.hpp"

#include "sql_bridge/database_error.hpp"

#include <sqlite3.h>

#include <stdexcept>

namespace nimbo {

Statement::Statement(sqlite3* db, std::string_view sql)
    : m_db(db)
{
    char const* tail = nullptr;
    if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &m_statement, &tail) != SQLITE_OK)
        throw databaseError(db);
    // Whitespace, comments and semicolons alone prepare to no statement: nothing to run or reset.
    if (!m_statement)
        throw std::runtime_error("query is empty");

    // Only whitespace, comments and semicolons may follow; preparing the rest tells us so.
    std::string_view const rest(tail, sql.data() + sql.size() - tail);
    sqlite3_stmt* next = nullptr;
    int const result = sqlite3_prepare_v2(db, rest.data(), static_cast<int>(rest.size()), &next, nullptr);
    sqlite3_finalize(next);
    if (result != SQLITE_OK || next) {
        // The destructor does not run for an object whose constructor throws, so the handle is
        // released here.
        sqlite3_finalize(m_statement);
        throw std::runtime_error("query must be a single statement");
    }
}

Statement::~Statement()
{
    sqlite3_finalize(m_statement);
}

bool Statement::step()
{
    switch (sqlite3_step(m_statement)) {
    case SQLITE_ROW:
        return true;
    case SQLITE_DONE:
        return false;
    default:
        throw databaseError(m_db);
    }
}

void Statement::reset()
{
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

void bindBytes(Statement& statement, int parameter, std::string_view bytes)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may go
    // before the step.
    sqlite3_bind_text(statement.handle(), parameter, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

std::string bytesColumn(Statement& statement, int column)
{
    auto const* bytes = static_cast<char const*>(sqlite3_column_blob(statement.handle(), column));
    // The pointer is null for a zero-length blob as well as for NULL; both come back as an empty
    // string.
    return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement.handle(), column))) : std::string();
}

}
