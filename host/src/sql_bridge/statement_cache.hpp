#pragma once

#include "sql_bridge/statement.hpp"

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

struct sqlite3;

namespace nimbo {

// Prepared statements of one connection by SQL text, so that the page's fixed texts are parsed
// once per connection. The least recently used statement goes when the cache is full.
class StatementCache {
public:
    static constexpr std::size_t capacity = 100;

    StatementCache() = default;
    StatementCache(StatementCache const&) = delete;
    StatementCache& operator=(StatementCache const&) = delete;

    // The statement for `sql` on `db`, prepared on first use. The reference stays valid until
    // the cache prepares `capacity` other texts.
    Statement& get(sqlite3* db, std::string const& sql);

private:
    using Entry = std::pair<std::string, std::unique_ptr<Statement>>;

    std::list<Entry> m_entries; // Most recently used first.
    std::unordered_map<std::string, std::list<Entry>::iterator> m_index;
};

}
