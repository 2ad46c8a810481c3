#pragma once

#include "sql_bridge/connection.hpp"

#include <sqlite3.h>

namespace nimbo {

// Rolls back unless committed, so that work which fails leaves none of its statements behind.
class Transaction {
public:
    // `begin` is "BEGIN", or "BEGIN IMMEDIATE" to take the write lock at once.
    explicit Transaction(Connection& connection, char const* begin = "BEGIN")
        : m_connection(connection)
    {
        m_connection.executeScript(begin);
    }

    ~Transaction()
    {
        // SQLite may already have rolled back by itself after some errors.
        if (!m_committed && !sqlite3_get_autocommit(m_connection.handle()))
            sqlite3_exec(m_connection.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }

    Transaction(Transaction const&) = delete;
    Transaction& operator=(Transaction const&) = delete;

    void commit()
    {
        m_connection.executeScript("COMMIT");
        m_committed = true;
    }

private:
    Connection& m_connection;
    bool m_committed = false;
};

}
