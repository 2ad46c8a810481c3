/*
 * Checks how query text becomes a prepared statement: one statement per query, parameters cleared
 * between uses, errors that leave the connection usable, and a bounded cache. The first tests go
 * through the bridge, the last one straight to a Connection.
 */
#include "sql_bridge_fixture.hpp"

#include "sql_bridge/connection.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <string>

using namespace nimbo;

TEST_F(SqlBridgeTest, CachedStatementsForgetEarlierValues)
{
    execute("CREATE TABLE pairs (a, b)");
    execute("INSERT INTO pairs VALUES ($1, $2)", { 1, 2 });
    // The same SQL text as before, so the cached statement is used again. SQLite keeps bound
    // values across a reset; unless they are cleared, b would still be 2 instead of null.
    execute("INSERT INTO pairs VALUES ($1, $2)", { 3 });
    EXPECT_EQ(select("SELECT a, b FROM pairs ORDER BY a"), Json::parse(R"([{"a":1,"b":2},{"a":3,"b":null}])"));
}

TEST_F(SqlBridgeTest, QueryMustBeOneStatement)
{
    execute("CREATE TABLE t (x)");
    EXPECT_EQ(failure(m_bridge.execute(loaded, "INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)", {})), "query must be a single statement");
    // The query is refused as a whole: not even its first INSERT has run.
    EXPECT_EQ(select("SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":0}])"));
    // Trailing semicolons and comments are not a second statement.
    EXPECT_EQ(execute("INSERT INTO t VALUES (1); -- done\n;")[0], 1);
}

TEST_F(SqlBridgeTest, RequestsThatEndedTheHostAnswerAnError)
{
    struct Case {
        char const* query;
        char const* error;
    };
    Case const cases[] = {
        { "", "query is empty" },
        { " ", "query is empty" },
        { "-- c", "query is empty" },
        { ";", "query is empty" },
        // SQLite quotes the path's invalid byte in its message; the text carries U+FFFD instead.
        { "SELECT json_extract('{}', CAST(x'ff' AS TEXT))", "error returned from database: (code: 1) JSON path error near '\xEF\xBF\xBD'" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(failure(m_bridge.execute(loaded, c.query, {})), c.error) << c.query;
        EXPECT_EQ(failure(m_bridge.select(loaded, c.query, {})), c.error) << c.query;
    }
    // The connections that failed are still good.
    EXPECT_EQ(select("SELECT 1 AS one"), Json::parse(R"([{"one":1}])"));
}

TEST(PoolStatementCache, KeepsTheHundredMostRecentlyUsed)
{
    TempDir dir;
    Connection connection(dir.path() / "cache.db", OpenMode::CreateIfMissing);
    for (int i = 0; i < 100; ++i)
        connection.cached("SELECT " + std::to_string(i));
    // Using SELECT 0 again makes SELECT 1 the oldest of the hundred, so the next new statement
    // pushes out SELECT 1.
    connection.cached("SELECT 0");
    connection.cached("SELECT 100");

    std::multiset<std::string> prepared;
    // Walks the statements SQLite itself still holds for this connection, so one dropped from the
    // cache but never finalized would be counted too.
    for (sqlite3_stmt* statement = sqlite3_next_stmt(connection.handle(), nullptr); statement; statement = sqlite3_next_stmt(connection.handle(), statement))
        prepared.insert(sqlite3_sql(statement));
    EXPECT_EQ(prepared.size(), 100u);
    EXPECT_EQ(prepared.count("SELECT 0"), 1u);
    EXPECT_EQ(prepared.count("SELECT 1"), 0u);
    EXPECT_EQ(prepared.count("SELECT 100"), 1u);
}
