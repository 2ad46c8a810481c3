#include "sql_bridge/database_registry.hpp"

#include <utility>

namespace nimbo {

void DatabaseRegistry::insert(std::string const& url, std::unique_ptr<ConnectionPool> pool)
{
    {
        std::unique_lock const lock(m_mutex);
        m_pools[url].swap(pool);
    }
    // `pool` now holds the replaced one, if any; it closes here, after the write lock is gone.
}

void DatabaseRegistry::remove(std::string const& url)
{
    std::unique_ptr<ConnectionPool> removed;
    {
        std::unique_lock const lock(m_mutex);
        if (auto node = m_pools.extract(url))
            removed = std::move(node.mapped());
    }
    // Closed here, after the write lock is gone.
}

void DatabaseRegistry::closeAll(ConnectionPool::Interrupt interrupt)
{
    std::shared_lock const lock(m_mutex);
    for (auto const& [url, pool] : m_pools)
        pool->close(interrupt);
}

}
