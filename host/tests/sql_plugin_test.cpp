/*
 * Calls the commands of the plugin that makeSqlPlugin builds, the way a page's request would reach
 * them: a Request with JSON arguments goes in, and the answer comes back through a callback. The
 * tests cover the results, the exact texts for bad arguments, and which calls close the pools. The
 * bridge is shared with the plugin, so a test can also ask it directly what state a command left
 * behind.
 */
#include "sql_bridge_fixture.hpp"

#include "commands/runtime.hpp"
#include "sql_bridge/sql_plugin.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

using namespace nimbo;
using namespace std::chrono_literals;

TEST(SqlPlugin, AnswersThroughTheRuntime)
{
    TempDir dir;
    MigrationRegistry migrations;
    auto bridge = std::make_shared<SqlBridge>([&] { return std::optional(dir.path()); }, migrations);
    AsyncRuntime runtime(2, 1);
    Plugin const plugin = makeSqlPlugin(bridge, runtime);
    ASSERT_EQ(plugin.name, "sql");

    // The command table is keyed by the bare name, such as "load", while the request carries the
    // full "plugin:sql|load". The callback holds a share of the promise, which therefore lives as
    // long as the callback does, whichever thread answers.
    auto call = [&](std::string const& command, Json args) {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto answer = promise->get_future();
        Request request;
        request.name = "plugin:sql|" + command;
        request.args = std::move(args);
        plugin.commands.at(command)(request, [promise](Answer a) { promise->set_value(std::move(a)); });
        EXPECT_EQ(answer.wait_for(10s), std::future_status::ready) << command;
        return answer.get();
    };

    EXPECT_EQ(ok(call("load", { { "db", "sqlite:app.db" } })), "sqlite:app.db");
    EXPECT_EQ(ok(call("execute", { { "db", "sqlite:app.db" }, { "query", "CREATE TABLE t (x)" }, { "values", Json::array() } })), Json::parse("[0,0]"));
    EXPECT_EQ(ok(call("execute", { { "db", "sqlite:app.db" }, { "query", "INSERT INTO t VALUES ($1)" }, { "values", { "hi" } }, { "extra", 1 } })),
        Json::parse("[1,1]"));
    EXPECT_EQ(ok(call("select", { { "db", "sqlite:app.db" }, { "query", "SELECT x FROM t" }, { "values", Json::array() } })), Json::parse(R"([{"x":"hi"}])"));

    // A missing key has its own text, while a value of the wrong type carries the JSON library's
    // message. A null counts as the wrong type, not as missing.
    EXPECT_EQ(failure(call("execute", { { "query", "SELECT 1" }, { "values", Json::array() } })),
        "invalid args `db` for command `execute`: command execute missing required key db");
    EXPECT_EQ(failure(call("select", { { "db", "sqlite:app.db" }, { "query", "SELECT 1" }, { "values", "nope" } })),
        "invalid args `values` for command `select`: [json.exception.type_error.302] type must be array, but is string");
    EXPECT_EQ(failure(call("load", { { "db", nullptr } })), "invalid args `db` for command `load`: [json.exception.type_error.302] type must be string, but is null");

    // Without a db argument close shuts the open pool too. The URL stays known, so the next select
    // speaks of a closed pool and not of a database that isn't loaded.
    EXPECT_EQ(ok(call("close", Json::object())), true);
    EXPECT_EQ(failure(call("select", { { "db", "sqlite:app.db" }, { "query", "SELECT 1" }, { "values", Json::array() } })),
        "attempted to acquire a connection on a closed pool");

    // A load after a close opens a fresh pool, which gives onExit something to close.
    ok(call("load", { { "db", "sqlite:app.db" } }));
    plugin.onExit();
    EXPECT_EQ(failure(bridge->select("sqlite:app.db", "SELECT 1", {})), "attempted to acquire a connection on a closed pool");
}

TEST(SqlPlugin, CloseWithArgumentsThatAreNotAnObjectClosesNothing)
{
    TempDir dir;
    MigrationRegistry migrations;
    auto bridge = std::make_shared<SqlBridge>([&] { return std::optional(dir.path()); }, migrations);
    AsyncRuntime runtime(1, 1);
    Plugin const plugin = makeSqlPlugin(bridge, runtime);
    ok(bridge->load("sqlite:app.db"));

    // An empty object is a valid close of everything, as the test above shows, so these values
    // must not be taken for one, not even null.
    for (Json const& args : { Json::array(), Json("sqlite:app.db"), Json(5), Json(nullptr), Json(true) }) {
        Request request;
        request.name = "plugin:sql|close";
        request.args = args;
        std::promise<Answer> answered;
        plugin.commands.at("close")(request, [&answered](Answer a) { answered.set_value(std::move(a)); });
        // The end of the text is the JSON type name: for 5 it reads "but they are number", for
        // true "but they are boolean".
        EXPECT_EQ(failure(answered.get_future().get()),
            "invalid args `db` for command `close`: command close expected an object of arguments, but they are " + std::string(args.type_name()));
    }
    EXPECT_EQ(ok(bridge->select("sqlite:app.db", "SELECT 1 AS one", {})), Json::parse(R"([{"one":1}])"));
}
