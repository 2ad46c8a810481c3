/*
 * Checks that the bridge tells a database that was never loaded from one that was loaded and then
 * closed, and that loading a closed one makes it usable again.
 */
#include "sql_bridge_fixture.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace nimbo;

TEST_F(SqlBridgeTest, CloseAndNotLoaded)
{
    std::string const unknown = "sqlite:never.db";
    EXPECT_EQ(failure(m_bridge.execute(unknown, "SELECT 1", {})), "database sqlite:never.db not loaded");
    EXPECT_EQ(failure(m_bridge.select(unknown, "SELECT 1", {})), "database sqlite:never.db not loaded");
    EXPECT_EQ(failure(m_bridge.close(unknown)), "database sqlite:never.db not loaded");

    ok(m_bridge.load("sqlite:second.db"));
    EXPECT_EQ(ok(m_bridge.close(std::string("sqlite:second.db"))), true);
    // A closed database stays known, so the error comes from its closed pool.
    EXPECT_EQ(failure(m_bridge.select("sqlite:second.db", "SELECT 1", {})), "attempted to acquire a connection on a closed pool");
    ok(m_bridge.select(loaded, "SELECT 1", {}));

    // Closing without a name reaches the remaining database, and the one already closed does not
    // make the call fail.
    EXPECT_EQ(ok(m_bridge.close(std::nullopt)), true);
    EXPECT_EQ(failure(m_bridge.execute(loaded, "SELECT 1", {})), "attempted to acquire a connection on a closed pool");

    // Loading again opens a fresh pool.
    ok(m_bridge.load(loaded));
    EXPECT_EQ(select("SELECT 1 AS one"), Json::parse(R"([{"one":1}])"));
}
