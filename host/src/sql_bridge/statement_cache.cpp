/*
 * Pairs a list in order of use with an index of iterators into it; splicing on a hit keeps those
 * iterators valid.
 */
#include "sql_bridge/statement_cache.hpp"

namespace nimbo {

Statement& StatementCache::get(sqlite3* db, std::string const& sql)
{
    if (auto const found = m_index.find(sql); found != m_index.end()) {
        m_entries.splice(m_entries.begin(), m_entries, found->second);
        return *found->second->second;
    }

    // Prepared before the eviction, so a text that fails to prepare costs no cached statement.
    auto statement = std::make_unique<Statement>(db, sql);
    if (m_entries.size() == capacity) {
        m_index.erase(m_entries.back().first);
        m_entries.pop_back();
    }
    m_entries.emplace_front(sql, std::move(statement));
    m_index.emplace(sql, m_entries.begin());
    return *m_entries.front().second;
}

}
