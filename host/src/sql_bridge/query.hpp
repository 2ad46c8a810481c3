#pragma once

#include "commands/command.hpp"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace nimbo {

class Connection;

struct ExecuteResult {
    std::uint64_t rowsAffected = 0;
    std::int64_t lastInsertId = 0;
};

// Runs one statement of the page with its values bound, in autocommit mode unless the page's
// own SQL opened a transaction. Rows it may produce are discarded. A statement that writes runs
// holding `writeTurn`, shared by every connection to the file.
ExecuteResult executeStatement(Connection& connection, std::mutex& writeTurn, std::string const& query, std::vector<Json> const& values);

// Runs one statement of the page and returns every row it produces, in order; holds `writeTurn`
// like executeStatement when the statement writes.
Json selectRows(Connection& connection, std::mutex& writeTurn, std::string const& query, std::vector<Json> const& values);

}
