#include "commands/dispatcher.hpp"
#include "commands/request_key.hpp"
#include "commands/runtime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <set>

namespace nimbo {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

constexpr char const* requestKey = "the-right-key";
constexpr char const* pageOrigin = "nimbo://localhost";

// Grants a few names to the app's own page in "main", like the real tables do.
bool grantsToOwnPage(std::string_view label, std::string_view origin, std::string_view command)
{
    static std::set<std::string_view> const granted = { "plugin:sql|load", "plugin:echo|say", "plugin:echo|whisper" };
    return label == "main" && origin == pageOrigin && granted.contains(command);
}

// "say" reads a required text and an optional flag, answering right away.
Plugin echoPlugin()
{
    Plugin plugin;
    plugin.name = "echo";
    plugin.commands["say"] = [](Request const& request, Reply reply) {
        ArgumentReader args(request, "say");
        auto const text = args.required<std::string>("text");
        auto const loud = args.optional<bool>("loud");
        if (args.failed())
            return reply(Answer::failure(args.error()));
        reply(Answer::success(loud.value_or(false) ? *text + "!" : *text));
    };
    return plugin;
}

struct Recorded {
    int calls = 0;
    Answer answer;
};

Reply recordInto(Recorded& recorded)
{
    return [&recorded](Answer answer) {
        ++recorded.calls;
        recorded.answer = std::move(answer);
    };
}

PageIdentity const ownPage { "main", pageOrigin };

// The echo plugin, and an own-command handler that takes only `export_note`.
void addEchoAndExport(Dispatcher& dispatcher)
{
    dispatcher.addPlugin(echoPlugin());
    dispatcher.setOwnCommandHandler([](Request const& request, Reply& reply) {
        if (request.name != "export_note")
            return false;
        reply(Answer::success("exported"));
        return true;
    });
}

Request request(std::string name, Json args = Json::object())
{
    Request r;
    r.name = std::move(name);
    r.args = std::move(args);
    r.windowLabel = "main";
    r.origin = pageOrigin;
    r.key = requestKey;
    return r;
}

struct DispatchCase {
    char const* what;
    Request request;
    bool ok;
    Json value;
};

Request from(Request r, std::string label, std::string origin)
{
    r.windowLabel = std::move(label);
    r.origin = std::move(origin);
    return r;
}

Request asBytes(Request r)
{
    r.bytesPayload = true;
    return r;
}

TEST(Dispatcher, AnswersEachRequestOnceWithTheRightText)
{
    std::vector<DispatchCase> const cases = {
        { "granted plugin command", request("plugin:echo|say", { { "text", "hi" } }), true, "hi" },
        { "own command from the own page", request("export_note"), true, "exported" },
        { "unknown own command", request("open_note"), false, "Command open_note not found" },
        { "own command names are case-sensitive", request("Export_Note"), false, "Command Export_Note not found" },
        { "granted name of an unregistered plugin", request("plugin:sql|load", { { "db", "sqlite:app.db" } }), false, "plugin sql not found" },
        { "ungranted command of a registered plugin", request("plugin:echo|shout"), false, "Command plugin:echo|shout not allowed by ACL" },
        { "granted name the plugin does not know", request("plugin:echo|whisper"), false, "Command plugin:echo|whisper not found" },
        { "plugin name without a command", request("plugin:echo"), false, "Command plugin:echo not allowed by ACL" },
        { "granted command from another window", from(request("plugin:echo|say", { { "text", "hi" } }), "settings", pageOrigin), false, "Command plugin:echo|say not allowed by ACL" },
        { "granted command from another origin", from(request("plugin:echo|say", { { "text", "hi" } }), "main", "https://example.com"), false, "Command plugin:echo|say not allowed by ACL" },
        { "own command from another origin", from(request("export_note"), "main", "https://example.com"), false, "Command export_note not allowed by ACL" },
        { "own command from another window", from(request("export_note"), "other", pageOrigin), false, "Command export_note not allowed by ACL" },
        { "missing member", request("plugin:echo|say"), false, "invalid args `text` for command `say`: command say missing required key text" },
        { "null for a text", request("plugin:echo|say", { { "text", nullptr } }), false, "invalid args `text` for command `say`: [json.exception.type_error.302] type must be string, but is null" },
        { "number for a text", request("plugin:echo|say", { { "text", 5 } }), false, "invalid args `text` for command `say`: [json.exception.type_error.302] type must be string, but is number" },
        { "first failing parameter wins", request("plugin:echo|say", { { "loud", "yes" } }), false, "invalid args `text` for command `say`: command say missing required key text" },
        { "wrong type for an optional parameter", request("plugin:echo|say", { { "text", "hi" }, { "loud", "yes" } }), false, "invalid args `loud` for command `say`: [json.exception.type_error.302] type must be boolean, but is string" },
        { "null optional parameter", request("plugin:echo|say", { { "text", "hi" }, { "loud", nullptr } }), true, "hi" },
        { "bytes payload", asBytes(request("plugin:echo|say", { { "text", "hi" } })), false, "invalid args `text` for command `say`: command say expected a value for key text but the IPC call used a bytes payload" },
        { "extra member ignored", request("plugin:echo|say", { { "text", "hi" }, { "loud", true }, { "colour", "red" } }), true, "hi!" },
        { "arguments that are not an object", request("plugin:echo|say", Json::array({ "hi" })), false, "invalid args `text` for command `say`: command say missing required key text" },
    };

    Dispatcher dispatcher(requestKey, grantsToOwnPage, ownPage);
    addEchoAndExport(dispatcher);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Recorded recorded;
        dispatcher.dispatch(c.request, recordInto(recorded));
        EXPECT_EQ(recorded.calls, 1);
        EXPECT_EQ(recorded.answer.ok, c.ok);
        EXPECT_EQ(recorded.answer.value, c.value);
    }
}

TEST(Dispatcher, WithoutAnOwnHandlerEveryOwnCommandIsNotFound)
{
    Dispatcher const dispatcher(requestKey, grantsToOwnPage, ownPage);
    Recorded recorded;
    dispatcher.dispatch(request("export_note"), recordInto(recorded));
    EXPECT_EQ(recorded.calls, 1);
    EXPECT_EQ(recorded.answer.value, "Command export_note not found");
}

TEST(Dispatcher, DropsAWrongKeyWithoutAnswerAndWithoutNamingEitherKey)
{
    Dispatcher dispatcher(requestKey, grantsToOwnPage, ownPage);
    addEchoAndExport(dispatcher);
    for (std::string const wrongKey : { "the-wrong-key", "", "the-right-ke", "the-right-key-and-more" }) {
        SCOPED_TRACE(wrongKey);
        Request r = request("plugin:echo|say", { { "text", "hi" } });
        r.key = wrongKey;
        Recorded recorded;
        testing::internal::CaptureStderr();
        dispatcher.dispatch(r, recordInto(recorded));
        std::string const written = testing::internal::GetCapturedStderr();

        EXPECT_EQ(recorded.calls, 0);
        EXPECT_THAT(written, HasSubstr("wrong key"));
        EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1);
        EXPECT_THAT(written, Not(HasSubstr(requestKey)));
        if (!wrongKey.empty()) {
            EXPECT_THAT(written, Not(HasSubstr(wrongKey)));
        }
    }
}

TEST(Dispatcher, SlowCommandsAnswerInTheOrderTheyFinish)
{
    AsyncRuntime runtime(2, 1);
    std::promise<void> secondAnswered;
    auto const secondDone = secondAnswered.get_future().share();

    Plugin plugin;
    plugin.name = "slow";
    plugin.commands["first"] = [&runtime, secondDone](Request const&, Reply reply) {
        runtime.spawn([reply, secondDone] {
            bool const waited = secondDone.wait_for(5s) == std::future_status::ready;
            reply(Answer::success(waited ? "first" : "first, without waiting"));
        });
    };
    plugin.commands["second"] = [&runtime](Request const&, Reply reply) {
        runtime.spawn([reply] { reply(Answer::success("second")); });
    };
    auto const grantsAll = [](std::string_view, std::string_view, std::string_view) { return true; };
    Dispatcher dispatcher(requestKey, grantsAll, ownPage);
    dispatcher.addPlugin(std::move(plugin));

    std::mutex mutex;
    std::vector<Json> answers;
    auto const record = [&](Answer answer) {
        bool const isSecond = answer.value == "second";
        {
            std::lock_guard lock(mutex);
            answers.push_back(answer.value);
        }
        if (isSecond)
            secondAnswered.set_value();
    };
    dispatcher.dispatch(request("plugin:slow|first"), record);
    dispatcher.dispatch(request("plugin:slow|second"), record);
    runtime.join();

    EXPECT_EQ(answers, (std::vector<Json> { "second", "first" }));
}

TEST(Dispatcher, GivesScriptsInOrderAndRunsEveryExitHook)
{
    Dispatcher dispatcher(requestKey, grantsToOwnPage, ownPage);
    std::vector<std::string> exited;
    for (auto const* name : { "one", "silent", "two" }) {
        Plugin plugin;
        plugin.name = name;
        if (std::string_view(name) != "silent") {
            plugin.documentStartScript = std::string("// ") + name;
            plugin.onExit = [&exited, name] { exited.push_back(name); };
        }
        dispatcher.addPlugin(std::move(plugin));
    }

    EXPECT_EQ(dispatcher.documentStartScripts(), (std::vector<std::string> { "// one", "// two" }));
    dispatcher.runExitHooks();
    EXPECT_EQ(exited, (std::vector<std::string> { "one", "two" }));
}

TEST(CommandRequestKey, IsSixtyFourHexDigitsAndFreshEachTime)
{
    std::string const first = generateRequestKey();
    EXPECT_THAT(first, testing::MatchesRegex("[0-9a-f]{64}"));
    EXPECT_NE(first, generateRequestKey());
}

}
}
