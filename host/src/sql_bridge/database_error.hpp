#pragma once

#include <stdexcept>

struct sqlite3;

namespace nimbo {

// The error text the page receives for any failure that SQLite reports on `db`: the extended
// result code and SQLite's own message.
std::runtime_error databaseError(sqlite3* db);

}
