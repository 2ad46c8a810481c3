#pragma once

#include "sql_bridge/connection_pool.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>

namespace nimbo {

// Open databases by URL. Thread-safe. Work on a pool runs under the read lock from lookup to
// its end, so replacing a pool (under the write lock) waits for the statements running on it.
class DatabaseRegistry {
public:
    DatabaseRegistry() = default;
    DatabaseRegistry(DatabaseRegistry const&) = delete;
    DatabaseRegistry& operator=(DatabaseRegistry const&) = delete;

    // Registers `pool` under `url`, replacing and closing the pool registered there before.
    void insert(std::string const& url, std::unique_ptr<ConnectionPool> pool);

    // Unregisters and closes the pool registered under `url`, if any, once the statements
    // running on it finish.
    void remove(std::string const& url);

    // Runs `work` on the pool registered under `url`. Throws when there is none.
    template<typename Work>
    auto withPool(std::string const& url, Work&& work)
    {
        std::shared_lock const lock(m_mutex);
        auto const found = m_pools.find(url);
        if (found == m_pools.end())
            throw std::runtime_error("database " + url + " not loaded");
        return work(*found->second);
    }

    // Closes every registered pool, one after the other; entries stay registered.
    void closeAll(ConnectionPool::Interrupt interrupt);

private:
    std::shared_mutex m_mutex;
    std::map<std::string, std::unique_ptr<ConnectionPool>> m_pools;
};

}
