#pragma once

#include "sql_bridge/connection.hpp"
#include "sql_bridge/statement.hpp"

#include <sqlite3.h>

#include <string>
#include <vector>

namespace nimbo {

// Every row of a query as text, one string per row with columns joined by '|'.
inline std::vector<std::string> rows(Connection& connection, std::string const& sql)
{
    std::vector<std::string> result;
    Statement query(connection.handle(), sql);
    while (query.step()) {
        std::string row;
        for (int column = 0; column < sqlite3_column_count(query.handle()); ++column) {
            if (column)
                row += '|';
            auto const* text = reinterpret_cast<char const*>(sqlite3_column_text(query.handle(), column));
            row += text ? text : "NULL";
        }
        result.push_back(row);
    }
    return result;
}

}
