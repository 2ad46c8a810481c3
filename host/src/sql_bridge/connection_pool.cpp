#include "sql_bridge/connection_pool.hpp"

#include <stdexcept>
#include <utility>

namespace nimbo {

ConnectionPool::ConnectionPool(std::filesystem::path file, PoolOptions options)
    : m_file(std::move(file))
    , m_options(options)
{
    auto const now = Clock::now();
    m_idle.push_back({ std::make_unique<Connection>(m_file, OpenMode::ExistingOnly, m_options.busyTimeout), now, now });
    m_open = 1;
}

ConnectionPool::~ConnectionPool()
{
    close();
}

bool ConnectionPool::expired(Pooled const& pooled, Clock::time_point now) const
{
    return now - pooled.lastUsed >= m_options.idleTimeout || now - pooled.openedAt >= m_options.maxLifetime;
}

ConnectionPool::Lease ConnectionPool::acquire()
{
    auto const deadline = Clock::now() + m_options.acquireTimeout;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_closed)
            throw std::runtime_error("attempted to acquire a connection on a closed pool");

        auto const now = Clock::now();
        // The least recently used wait at the front; reap those past their time first.
        while (!m_idle.empty() && expired(m_idle.front(), now)) {
            m_idle.pop_front();
            --m_open;
        }
        while (!m_idle.empty()) {
            Pooled pooled = std::move(m_idle.back());
            m_idle.pop_back();
            if (expired(pooled, now) || (m_options.testBeforeAcquire && !pooled.connection->isAlive())) {
                --m_open;
                continue;
            }
            ++m_lent;
            m_lentConnections.insert(pooled.connection.get());
            return Lease(*this, std::move(pooled));
        }

        if (m_open < m_options.maxConnections) {
            ++m_open;
            ++m_lent;
            lock.unlock();
            // Opening touches the file; other threads may use the pool meanwhile.
            std::unique_ptr<Connection> opened;
            try {
                opened = std::make_unique<Connection>(m_file, OpenMode::ExistingOnly, m_options.busyTimeout);
            } catch (...) {
                lock.lock();
                --m_open;
                --m_lent;
                m_changed.notify_all();
                throw;
            }
            lock.lock();
            // A close that began meanwhile has interrupted only the connections it could see.
            if (m_closed) {
                --m_open;
                --m_lent;
                m_changed.notify_all();
                lock.unlock();
                throw std::runtime_error("attempted to acquire a connection on a closed pool");
            }
            m_lentConnections.insert(opened.get());
            lock.unlock();
            return Lease(*this, { std::move(opened), now, now });
        }

        bool const available = m_changed.wait_until(lock, deadline, [&] {
            return m_closed || !m_idle.empty() || m_open < m_options.maxConnections;
        });
        if (!available)
            throw std::runtime_error("pool timed out while waiting for an open connection");
    }
}

void ConnectionPool::giveBack(Pooled pooled)
{
    auto const now = Clock::now();
    std::unique_lock lock(m_mutex);
    --m_lent;
    m_lentConnections.erase(pooled.connection.get());
    if (m_closed || now - pooled.openedAt >= m_options.maxLifetime) {
        --m_open;
    } else {
        pooled.lastUsed = now;
        m_idle.push_back(std::move(pooled));
    }
    m_changed.notify_all();
    lock.unlock();
    // A connection not put back closes here, outside the lock: closing may checkpoint the log.
}

void ConnectionPool::close(Interrupt interrupt)
{
    std::unique_lock lock(m_mutex);
    m_closed = true;
    // A lent connection is open until it is given back, and giving back needs this lock.
    if (interrupt == Interrupt::Yes) {
        for (Connection* connection : m_lentConnections)
            connection->interrupt();
    }
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_lent == 0; });
    std::deque<Pooled> idle = std::move(m_idle);
    m_idle.clear();
    m_open -= idle.size();
    lock.unlock();
    // The idle connections close here, outside the lock.
}

ConnectionPool::Lease::~Lease()
{
    if (m_pooled.connection)
        m_pool->giveBack(std::move(m_pooled));
}

}
