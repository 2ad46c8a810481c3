#pragma once

#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace nimbo {

// One prepared statement. Used by one thread at a time, like the connection it belongs to.
class Statement {
public:
    // Prepares the first statement of `sql`. Throws the database error text on failure, and
    // also when `sql` holds no statement or a further one, which would be dropped silently.
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();

    Statement(Statement const&) = delete;
    Statement& operator=(Statement const&) = delete;

    sqlite3_stmt* handle() const { return m_statement; }

    // Advances to the next row. Returns false when the statement has finished.
    bool step();

    // Makes the statement ready for another run with every parameter NULL again. Resetting
    // also ends the read snapshot a half-read query would otherwise keep open.
    void reset();

private:
    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
};

// Resets a statement when a run leaves scope, however it leaves.
class StatementRun {
public:
    explicit StatementRun(Statement& statement)
        : m_statement(statement)
    {
    }
    ~StatementRun() { m_statement.reset(); }

    StatementRun(StatementRun const&) = delete;
    StatementRun& operator=(StatementRun const&) = delete;

private:
    Statement& m_statement;
};

// Binds the exact bytes as text: SQLite keeps them as they are, valid UTF-8 or not.
void bindBytes(Statement& statement, int parameter, std::string_view bytes);

// A column's exact bytes; empty for NULL.
std::string bytesColumn(Statement& statement, int column);

}
