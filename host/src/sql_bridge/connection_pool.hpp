#pragma once

#include "sql_bridge/connection.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

namespace nimbo {

struct PoolOptions {
    std::size_t maxConnections = 10;
    std::chrono::milliseconds acquireTimeout = std::chrono::seconds(30);
    std::chrono::milliseconds idleTimeout = std::chrono::minutes(10);
    std::chrono::milliseconds maxLifetime = std::chrono::minutes(30);
    bool testBeforeAcquire = true;
    // How long a statement waits for another process's lock before it fails.
    std::chrono::milliseconds busyTimeout = Connection::defaultBusyTimeout;
};

// Connections to one existing database file. Thread-safe. Each connection is lent to one
// holder at a time; idle and aged connections are closed when the pool next touches them.
// The pool must outlive every lease it hands out.
class ConnectionPool {
public:
    using Clock = std::chrono::steady_clock;

    class Lease;

    // Opens the first connection at once, so a file that cannot be opened fails here.
    ConnectionPool(std::filesystem::path file, PoolOptions options);
    // Closes the pool, waiting for lent connections.
    ~ConnectionPool();

    ConnectionPool(ConnectionPool const&) = delete;
    ConnectionPool& operator=(ConnectionPool const&) = delete;

    // Lends a connection, opening one when none is idle and the limit allows, or waiting for one
    // to be given back. Throws when the pool is closed or the wait times out.
    Lease acquire();

    // Refuses further leases, waits until every lent connection has been given back, then
    // closes all connections. With Interrupt::Yes, lent connections are interrupted first (their
    // statements fail, and so does a wait for another process's lock), so closing never waits on
    // a long query or a lock: the process ends promptly at exit.
    enum class Interrupt { No, Yes };
    void close(Interrupt interrupt = Interrupt::No);

    // Held while a statement that writes runs, so the pool's writers take turns here instead of
    // meeting SQLite's file lock, where a writer that keeps losing gives up after the busy timeout.
    std::mutex& writeTurn() { return m_writeTurn; }

private:
    struct Pooled {
        std::unique_ptr<Connection> connection;
        Clock::time_point openedAt;
        Clock::time_point lastUsed;
    };

    void giveBack(Pooled pooled);
    bool expired(Pooled const& pooled, Clock::time_point now) const;

    std::filesystem::path const m_file;
    PoolOptions const m_options;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Pooled> m_idle; // Most recently used at the back.
    std::set<Connection*> m_lentConnections;
    std::mutex m_writeTurn;
    std::size_t m_open = 0; // Idle, lent, and being opened.
    std::size_t m_lent = 0; // Lent, and being opened for a lease.
    bool m_closed = false;
};

// A connection on loan from the pool; given back when the lease ends.
class ConnectionPool::Lease {
public:
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    Lease(Lease const&) = delete;
    Lease& operator=(Lease const&) = delete;
    ~Lease();

    Connection& operator*() const { return *m_pooled.connection; }
    Connection* operator->() const { return m_pooled.connection.get(); }

private:
    friend class ConnectionPool;

    Lease(ConnectionPool& pool, Pooled pooled)
        : m_pool(&pool)
        , m_pooled(std::move(pooled))
    {
    }

    ConnectionPool* m_pool;
    Pooled m_pooled;
};

}
