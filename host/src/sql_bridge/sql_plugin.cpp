/*
 * Turns the page's "sql" requests into SqlBridge calls. A handler reads its arguments before it
 * returns, answers at once when they cannot be read, and otherwise spawns a task that owns the
 * arguments and the reply, makes the bridge call and answers with its result. The handlers, their
 * tasks and the exit hook share ownership of one bridge, so it lives until the last of them is
 * gone.
 */
#include "sql_bridge/sql_plugin.hpp"

#include "sql_bridge/sql_bridge.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nimbo {

namespace {

// Execute and select take the same three parameters.
struct StatementArguments {
    std::string db;
    std::string query;
    std::vector<Json> values;
};

// On nullopt the failure has already gone out through `reply`, so the caller must return without
// answering again.
std::optional<StatementArguments> readStatementArguments(Request const& request, std::string const& command, Reply const& reply)
{
    ArgumentReader reader(request, command);
    auto db = reader.required<std::string>("db");
    auto query = reader.required<std::string>("query");
    auto values = reader.required<std::vector<Json>>("values");
    if (reader.failed()) {
        reply(Answer::failure(reader.error()));
        return std::nullopt;
    }
    return StatementArguments { std::move(*db), std::move(*query), std::move(*values) };
}

}

Plugin makeSqlPlugin(std::shared_ptr<SqlBridge> bridge, AsyncRuntime& runtime)
{
    Plugin plugin { "sql", {}, "", [bridge] { bridge->closeAll(); } };

    // `runtime` is captured by reference here and in the other handlers, so it must outlive the
    // plugin's commands.
    plugin.commands["load"] = [bridge, &runtime](Request const& request, Reply reply) {
        ArgumentReader reader(request, "load");
        auto db = reader.required<std::string>("db");
        if (reader.failed())
            return reply(Answer::failure(reader.error()));
        // The task owns its strings, because `request` is only lent to the handler and may be gone
        // when the task runs.
        runtime.spawn([bridge, db = std::move(*db), reply = std::move(reply)] { reply(bridge->load(db)); });
    };

    plugin.commands["execute"] = [bridge, &runtime](Request const& request, Reply reply) {
        auto arguments = readStatementArguments(request, "execute", reply);
        if (!arguments)
            return;
        runtime.spawn([bridge, arguments = std::move(*arguments), reply = std::move(reply)] {
            reply(bridge->execute(arguments.db, arguments.query, arguments.values));
        });
    };

    plugin.commands["select"] = [bridge, &runtime](Request const& request, Reply reply) {
        auto arguments = readStatementArguments(request, "select", reply);
        if (!arguments)
            return;
        runtime.spawn([bridge, arguments = std::move(*arguments), reply = std::move(reply)] {
            reply(bridge->select(arguments.db, arguments.query, arguments.values));
        });
    };

    plugin.commands["close"] = [bridge, &runtime](Request const& request, Reply reply) {
        ArgumentReader reader(request, "close");
        // A request without `db` is valid here: the empty optional reaches the bridge, which then
        // closes every database.
        auto db = reader.optional<std::string>("db");
        if (reader.failed())
            return reply(Answer::failure(reader.error()));
        runtime.spawn([bridge, db = std::move(db), reply = std::move(reply)] { reply(bridge->close(db)); });
    };

    return plugin;
}

}
