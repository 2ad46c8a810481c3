/*
 * Exercises ConnectionPool on a real SQLite file: lending, waiting, reuse, expiry and closing.
 * Before each test the fixture creates pool.db in WAL mode, because the pool refuses a file that
 * does not exist. A test holds a connection through a lease and gives it back by destroying the
 * lease; calls expected to block run on another thread and are watched through a future or a flag.
 * The lock tests add a connection outside the pool that holds the file's write lock. Errors are
 * compared by their full text, so rewording a message breaks these tests.
 */
#include "temp_dir.hpp"

#include "sql_bridge/connection_pool.hpp"
#include "sql_bridge/statement.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

using namespace nimbo;
using namespace std::chrono_literals;

namespace {

class PoolTest : public ::testing::Test {
protected:
    // The connection is a temporary, gone at the end of the statement, so no test starts with it
    // open. WAL mode is stored in the file and therefore applies to the connections opened later.
    void SetUp() override { Connection(m_file, OpenMode::CreateIfMissing).executeScript("PRAGMA journal_mode=WAL"); }

    // Must be declared before m_file, whose initialiser asks it for the path.
    TempDir m_dir;
    std::filesystem::path m_file = m_dir.path() / "pool.db";
};

std::string acquireError(ConnectionPool& pool)
{
    try {
        // The returned lease is discarded, so on success the connection goes straight back to the
        // pool and the call leaves nothing lent.
        pool.acquire();
    } catch (std::runtime_error const& error) {
        return error.what();
    }
    return "acquired";
}

}

TEST_F(PoolTest, OpensOnlyExistingFiles)
{
    try {
        ConnectionPool pool(m_dir.path() / "missing.db", {});
        FAIL() << "opened a missing file";
    } catch (std::runtime_error const& error) {
        EXPECT_STREQ(error.what(), "error returned from database: (code: 14) unable to open database file");
    }
    // A failed open must not leave an empty file behind either.
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "missing.db"));
}

TEST_F(PoolTest, EveryConnectionEnforcesForeignKeys)
{
    ConnectionPool pool(m_file, {});
    // Both leases are held at once, which forces two separate connections; taken one after the
    // other, the pool could lend the same one twice. SQLite keeps the foreign key setting per
    // connection, not in the file.
    auto const first = pool.acquire();
    auto const second = pool.acquire();
    for (Connection* connection : { &*first, &*second }) {
        Statement foreignKeys(connection->handle(), "PRAGMA foreign_keys");
        ASSERT_TRUE(foreignKeys.step());
        EXPECT_EQ(sqlite3_column_int(foreignKeys.handle(), 0), 1);
    }
}

namespace {

// Another process's connection, holding the file's write lock until released.
class LockHolder {
public:
    explicit LockHolder(std::filesystem::path const& file)
        : m_connection(file, OpenMode::ExistingOnly)
    {
        // IMMEDIATE takes the write lock at once; a plain BEGIN would take none until the first
        // statement that needs it.
        m_connection.executeScript("BEGIN IMMEDIATE");
    }
    void release() { m_connection.executeScript("COMMIT"); }

private:
    Connection m_connection;
};

// Runs a write on another thread, on a connection lent before it starts, and gives the
// connection back when done; answers "written" or the error text.
std::future<std::string> writeAsync(ConnectionPool& pool)
{
    // The capture is evaluated on the calling thread, so the connection is already lent when this
    // function returns. The lambda is mutable because it resets the lease it owns.
    return std::async(std::launch::async, [lease = std::optional(pool.acquire())]() mutable {
        std::string outcome = "written";
        try {
            (*lease)->executeScript("CREATE TABLE IF NOT EXISTS t (x); INSERT INTO t VALUES (1)");
        } catch (std::runtime_error const& error) {
            outcome = error.what();
        }
        // The captured lease lives as long as the lambda, which may outlast the result, so it is
        // given back before the outcome is published.
        lease.reset();
        return outcome;
    });
}

}

TEST_F(PoolTest, AWriteWaitsForAnotherProcesssLockUntilItsTimeout)
{
    struct Case {
        char const* name;
        std::chrono::milliseconds busyTimeout;
        bool releasedMeanwhile;
        char const* outcome;
    };
    // One hour is far longer than the test should take, so the first write can succeed only
    // through the release. In the second row the lock stays held and the 50 ms run out, giving
    // SQLite's busy code 5.
    Case const cases[] = {
        { "lock freed while waiting", 1h, true, "written" },
        { "lock held past the timeout", 50ms, false, "error returned from database: (code: 5) database is locked" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionPool pool(m_file, { .busyTimeout = c.busyTimeout });
        LockHolder holder(m_file);
        auto write = writeAsync(pool);
        if (c.releasedMeanwhile) {
            // Still unfinished after 200 ms: the write is waiting and has not failed at once.
            EXPECT_EQ(write.wait_for(200ms), std::future_status::timeout);
            holder.release();
        }
        EXPECT_EQ(write.get(), c.outcome);
    }
}

TEST_F(PoolTest, ClosingAtExitEndsAWaitForAnotherProcesssLock)
{
    // Without the interrupt this write would wait an hour.
    ConnectionPool pool(m_file, { .busyTimeout = 1h });
    LockHolder holder(m_file);
    auto write = writeAsync(pool);
    EXPECT_EQ(write.wait_for(100ms), std::future_status::timeout);

    // Closing runs on its own thread so that the test can put a limit on how long it takes.
    auto closing = std::async(std::launch::async, [&] { pool.close(ConnectionPool::Interrupt::Yes); });
    // Thirty seconds is far below the busy timeout of an hour, so finishing in time means that the
    // wait was cut short.
    ASSERT_EQ(closing.wait_for(30s), std::future_status::ready) << "closing still waits for the lock";
    EXPECT_EQ(write.get(), "error returned from database: (code: 5) database is locked");
    // The lock is held up to here, so the write cannot have ended because the lock became free.
    holder.release();
}

TEST_F(PoolTest, AnInterruptedConnectionStopsStatementsBegunAfterIt)
{
    ConnectionPool pool(m_file, {});
    auto const lease = pool.acquire();
    // No statement is running yet. SQLite's own sqlite3_interrupt has no effect in that state, so
    // the connection must carry the request over to later statements.
    lease->interrupt();
    try {
        // Counting to a hundred million keeps the query busy long enough for the interruption to
        // be noticed.
        lease->executeScript("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1e8) SELECT count(*) FROM c");
        FAIL() << "the query ran";
    } catch (std::runtime_error const& error) {
        EXPECT_STREQ(error.what(), "error returned from database: (code: 9) interrupted");
    }
}

TEST_F(PoolTest, TimesOutWhenEveryConnectionIsLent)
{
    // With a single connection, a second acquire has to wait while the first lease is held.
    ConnectionPool pool(m_file, { .maxConnections = 1, .acquireTimeout = 50ms });
    {
        auto const held = pool.acquire();
        EXPECT_EQ(acquireError(pool), "pool timed out while waiting for an open connection");
    }
    // The lease ended with the block above, so the same request now succeeds.
    EXPECT_EQ(acquireError(pool), "acquired");
}

TEST_F(PoolTest, WaiterGetsTheConnectionGivenBack)
{
    ConnectionPool pool(m_file, { .maxConnections = 1, .acquireTimeout = 10s });
    // The optional lets the test choose the moment at which the lease is given back.
    std::optional<ConnectionPool::Lease> held(pool.acquire());
    auto waiter = std::async(std::launch::async, [&] { return acquireError(pool); });
    // Confirms that the waiter is blocked before the connection returns; its own limit of 10 s is
    // still far off.
    EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
    held.reset();
    EXPECT_EQ(waiter.get(), "acquired");
}

TEST_F(PoolTest, CloseWaitsForLentConnectionsThenRefuses)
{
    ConnectionPool pool(m_file, {});
    std::optional<ConnectionPool::Lease> held(pool.acquire());
    // Atomic because the closing thread writes it while the test reads it.
    std::atomic<bool> closed = false;
    std::thread closer([&] {
        pool.close();
        closed = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(closed);
    // New requests are refused as soon as closing has begun, even though close() is still waiting
    // for the lease held here.
    EXPECT_EQ(acquireError(pool), "attempted to acquire a connection on a closed pool");
    held.reset();
    closer.join();
    EXPECT_TRUE(closed);
}

TEST_F(PoolTest, ClosingAtExitInterruptsARunningStatement)
{
    ConnectionPool pool(m_file, {});
    std::optional<ConnectionPool::Lease> held(pool.acquire());
    // The query calls started() as it begins, so closing surely meets it running.
    std::promise<void> started;
    // The address of the promise travels as user data, since a lambda passed as a C callback
    // cannot capture. The query calls the function in its non-recursive first row, so set_value
    // runs once; a second call would throw.
    sqlite3_create_function(
        (*held)->handle(), "started", 0, SQLITE_UTF8, &started,
        [](sqlite3_context* context, int, sqlite3_value**) {
            static_cast<std::promise<void>*>(sqlite3_user_data(context))->set_value();
            sqlite3_result_int(context, 1);
        },
        nullptr, nullptr);
    // The recursion has no end condition, so this query can end only with an error.
    auto query = std::async(std::launch::async, [&] {
        try {
            (*held)->executeScript("WITH RECURSIVE c(x) AS (SELECT started() UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c");
            return std::string("finished");
        } catch (std::runtime_error const& error) {
            // close() waits for lent connections, so without this reset the call below would never
            // return.
            held.reset();
            return std::string(error.what());
        }
    });
    started.get_future().wait();
    pool.close(ConnectionPool::Interrupt::Yes);
    EXPECT_EQ(query.get(), "error returned from database: (code: 9) interrupted");
    EXPECT_EQ(acquireError(pool), "attempted to acquire a connection on a closed pool");
}

TEST_F(PoolTest, ConnectionsAreReusedUntilIdleOrOld)
{
    struct Case {
        char const* name;
        PoolOptions options;
        bool reused;
    };
    // With a limit of 0 ms a connection has already expired when it is next asked for, so the pool
    // must open a new one.
    Case const cases[] = {
        { "defaults", {}, true },
        { "idle too long", { .idleTimeout = 0ms }, false },
        { "too old", { .maxLifetime = 0ms }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionPool pool(m_file, c.options);
        // A temporary table lives exactly as long as its connection.
        pool.acquire()->executeScript("CREATE TEMP TABLE marker (x)");
        // The marker's lease was a temporary and is already back, so this acquire may get the same
        // connection: the count is 1 if it does and 0 on a new one.
        auto const again = pool.acquire();
        Statement marker(again->handle(), "SELECT count(*) FROM temp.sqlite_master WHERE name = 'marker'");
        ASSERT_TRUE(marker.step());
        EXPECT_EQ(sqlite3_column_int(marker.handle(), 0), c.reused ? 1 : 0);
    }
}
