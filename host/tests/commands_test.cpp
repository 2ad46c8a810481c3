/*
 * Checks the path of a command from the page's JSON message to its one answer: reading the
 * message, checking its key, checking which window and origin may call it, running a plugin or the
 * app's own handler, and writing the answer as JSON. Small helpers build a request that would
 * pass, and the tests then change single fields to see which check stops it and with what text.
 * Answers are caught by a recorder that counts calls, because both a missing and a second answer
 * are faults. The background runtime is tested for answers that arrive late and for tasks that
 * throw.
 */
#include "commands/command_message.hpp"
#include "commands/dispatcher.hpp"
#include "commands/request_key.hpp"
#include "commands/runtime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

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
    // Two of these names are granted without a command behind them: no test adds a "sql" plugin,
    // and the echo plugin has no "whisper". That separates "not found" from "not allowed by ACL".
    static std::set<std::string_view> const granted = { "plugin:sql|load", "plugin:echo|say", "plugin:echo|whisper" };
    return label == "main" && origin == pageOrigin && granted.contains(command);
}

// "say" reads a required text and an optional flag, answering right away.
Plugin echoPlugin()
{
    // Both arguments are read before failed() is checked once. The reader keeps the first error,
    // so a missing text is reported even when `loud` is wrong too, and `*text` is used only after
    // that check.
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

// Counts calls as well as keeping the answer, so that no answer can be told from an empty one and
// a second one is noticed.
struct Recorded {
    int calls = 0;
    Answer answer;
};

// The returned Reply refers to `recorded`, which must outlive every copy of it.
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
    // The result says whether the command was taken. On false the handler must not have replied,
    // as the dispatcher then answers "not found" itself.
    dispatcher.setOwnCommandHandler([](Request const& request, Reply& reply) {
        if (request.name != "export_note")
            return false;
        reply(Answer::success("exported"));
        return true;
    });
}

// Key, window and origin are the right ones and the arguments default to an empty object, so a
// test only has to change what it is about.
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

// Changes only where the request claims to come from; key, name and arguments stay valid.
Request from(Request r, std::string label, std::string origin)
{
    r.windowLabel = std::move(label);
    r.origin = std::move(origin);
    return r;
}

// Leaves the arguments in place, so a later refusal comes from the flag and not from a missing
// member.
Request asBytes(Request r)
{
    r.bytesPayload = true;
    return r;
}

TEST(Dispatcher, AnswersEachRequestOnceWithTheRightText)
{
    // The order of the checks shows in the texts. An ungranted name stops at the ACL even if its
    // plugin exists, and only a granted one gets as far as "plugin sql not found" or "not found".
    // Own commands don't use the grant table, which has no export_note: they are allowed by
    // matching ownPage. The argument errors include the JSON library's own wording, so a change of
    // that library can alter them.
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

    // One dispatcher serves all cases, so a request must leave nothing behind that affects the
    // next.
    Dispatcher dispatcher(requestKey, grantsToOwnPage, ownPage);
    addEchoAndExport(dispatcher);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Recorded recorded;
        // These commands reply before dispatch returns, so the recorder can be read at once
        // without waiting.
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
    // With no handler set, an own command gets the same text as a name the handler refuses.
    EXPECT_EQ(recorded.answer.value, "Command export_note not found");
}

TEST(Dispatcher, DropsAWrongKeyWithoutAnswerAndWithoutNamingEitherKey)
{
    Dispatcher dispatcher(requestKey, grantsToOwnPage, ownPage);
    addEchoAndExport(dispatcher);
    // The third is the right key without its last letter and the fourth has the right key as its
    // start, so a match on only part of the key would let one of them through.
    for (std::string const wrongKey : { "the-wrong-key", "", "the-right-ke", "the-right-key-and-more" }) {
        SCOPED_TRACE(wrongKey);
        Request r = request("plugin:echo|say", { { "text", "hi" } });
        r.key = wrongKey;
        Recorded recorded;
        // Captured anew for each key, so the single line counted below belongs to this request
        // alone.
        testing::internal::CaptureStderr();
        dispatcher.dispatch(r, recordInto(recorded));
        std::string const written = testing::internal::GetCapturedStderr();

        // A request with a wrong key gets no reply, not even a failure; the only sign is the line
        // on stderr.
        EXPECT_EQ(recorded.calls, 0);
        EXPECT_THAT(written, HasSubstr("wrong key"));
        EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1);
        EXPECT_THAT(written, Not(HasSubstr(requestKey)));
        // Every text contains the empty text, so this check could not hold for the empty key.
        if (!wrongKey.empty()) {
            EXPECT_THAT(written, Not(HasSubstr(wrongKey)));
        }
    }
}

TEST(Dispatcher, SlowCommandsAnswerInTheOrderTheyFinish)
{
    // "first" blocks its thread until "second" has answered, so two tasks must be able to run at
    // the same time.
    AsyncRuntime runtime(2, 1);
    std::promise<void> secondAnswered;
    // Shared because the handler holds a copy and passes another to its task; a plain future can't
    // be copied.
    auto const secondDone = secondAnswered.get_future().share();

    Plugin plugin;
    plugin.name = "slow";
    // The task takes its own copy of the reply, since the handler has returned long before the
    // answer is given.
    plugin.commands["first"] = [&runtime, secondDone](Request const&, Reply reply) {
        runtime.spawn([reply, secondDone] {
            // The limit turns a runtime that can't run both tasks into a failed comparison instead
            // of a test that hangs.
            bool const waited = secondDone.wait_for(5s) == std::future_status::ready;
            reply(Answer::success(waited ? "first" : "first, without waiting"));
        });
    };
    plugin.commands["second"] = [&runtime](Request const&, Reply reply) {
        runtime.spawn([reply] { reply(Answer::success("second")); });
    };
    // The usual table grants nothing to a plugin called "slow".
    auto const grantsAll = [](std::string_view, std::string_view, std::string_view) { return true; };
    Dispatcher dispatcher(requestKey, grantsAll, ownPage);
    dispatcher.addPlugin(std::move(plugin));

    // Replies run on the runtime's threads, so the list needs a lock.
    std::mutex mutex;
    std::vector<Json> answers;
    auto const record = [&](Answer answer) {
        bool const isSecond = answer.value == "second";
        {
            std::lock_guard lock(mutex);
            answers.push_back(answer.value);
        }
        // Signalled only after "second" is in the list. Done earlier, "first" could wake and be
        // recorded ahead of it. The promise can be set only once, which holds because "second"
        // answers once.
        if (isSecond)
            secondAnswered.set_value();
    };
    dispatcher.dispatch(request("plugin:slow|first"), record);
    dispatcher.dispatch(request("plugin:slow|second"), record);
    // Waits for both tasks, so the answers can then be read without the lock and no task still
    // refers to these locals.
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
        // "silent" gets neither script nor hook. It must be left out of the script list, not
        // appear as an empty text, and must not disturb the exit run.
        if (std::string_view(name) != "silent") {
            plugin.documentStartScript = std::string("// ") + name;
            // `name` is captured by value because the loop variable changes; the text it points to
            // is a literal and lives on.
            plugin.onExit = [&exited, name] { exited.push_back(name); };
        }
        dispatcher.addPlugin(std::move(plugin));
    }

    EXPECT_EQ(dispatcher.documentStartScripts(), (std::vector<std::string> { "// one", "// two" }));
    dispatcher.runExitHooks();
    EXPECT_EQ(exited, (std::vector<std::string> { "one", "two" }));
}

// `levels` arrays inside one another around `inner`.
std::string nested(std::size_t levels, std::string const& inner = "1")
{
    // For example, nested(2) gives [[1]].
    return std::string(levels, '[') + inner + std::string(levels, ']');
}

TEST(CommandMessage, MessagesWithoutATextKeyAreDropped)
{
    // Covers broken JSON, JSON that is not an object, and a key that is absent or not a text. In
    // all of them there is no key to check, so nothing can be answered. The last one breaks off
    // inside the key's string.
    for (std::string const json : { "", "not json", "null", "[1]", R"("key")", R"({})", R"({"key":5})", R"({"key":null})",
             R"({"key":["k"],"name":"n"})", R"({"key":"k",)", R"({"key":"k"} trailing)", R"({"key":"\ud800)" }) {
        EXPECT_FALSE(readCommandMessage(json).has_value()) << json;
    }
}

TEST(CommandMessage, AKeyedMessageWithAMalformedRestIsAnsweredWithItsFault)
{
    struct Case {
        std::string json;
        std::string invalid;
    };
    // The arguments object is level 1, so 1000 arrays inside it reach level 1001, one too many.
    // Where arguments are themselves the arrays, 1001 are needed and no member can be named. The
    // fault names the member that is too deep, not merely the first, and gives the command without
    // its plugin. 100000 levels must end in the same fault, not in an exhausted stack.
    Case const cases[] = {
        { R"({"key":"k","name":5})", "invalid command message: `name` must be a text" },
        { R"({"key":"k"})", "invalid command message: `name` must be a text" },
        { R"({"key":"k","name":"x","bytes":"yes"})", "invalid command message: `bytes` must be true or false" },
        { R"({"key":"k","name":"plugin:sql|execute","args":{"db":"sqlite:app.db","values":)" + nested(1000) + "}}",
            "invalid args `values` for command `execute`: nested deeper than 1000 levels" },
        { R"({"key":"k","name":"plugin:sql|select","args":{"values":[],"query":)" + nested(100000) + "}}",
            "invalid args `query` for command `select`: nested deeper than 1000 levels" },
        { R"({"key":"k","name":"export_note","args":)" + nested(1001) + "}", "invalid args for command `export_note`: nested deeper than 1000 levels" },
        // The page measured it: the web engine would drop the message, so it sends none of the arguments.
        { R"({"key":"k","name":"plugin:sql|select","args":{},"tooDeep":"values"})", "invalid args `values` for command `select`: nested deeper than 1000 levels" },
    };
    for (auto const& c : cases) {
        auto const request = readCommandMessage(c.json);
        ASSERT_TRUE(request.has_value()) << c.invalid;
        // The key survives a malformed rest, because the dispatcher must still check it before it
        // reports the fault.
        EXPECT_EQ(request->key, "k");
        EXPECT_EQ(request->invalid, c.invalid);
    }

    // The arguments themselves are level 1: 999 arrays inside them are the most allowed.
    auto const deepest = readCommandMessage(R"({"key":"k","name":"n","args":{"values":)" + nested(999) + "}}");
    ASSERT_TRUE(deepest.has_value());
    // The streamed part is evaluated only when the check fails, that is when there is a value to
    // dereference.
    EXPECT_FALSE(deepest->invalid.has_value()) << *deepest->invalid;
    // Steps down by pointer, without copying. at(0) throws if a level is missing, and reaching 1
    // after 999 steps proves that no level was lost.
    Json const* inner = &deepest->args["values"];
    for (int level = 0; level < 999; ++level)
        inner = &inner->at(0);
    EXPECT_EQ(*inner, 1);
}

TEST(CommandMessage, ReadsTheFieldsAndCarriesLoneSurrogatesAsReplacementCharacters)
{
    // The unknown member `extra` does no harm and is ignored.
    auto const request = readCommandMessage(R"({"key":"k","name":"plugin:sql|execute","bytes":false,"args":{"values":[1,"two"]},"extra":1})");
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->name, "plugin:sql|execute");
    EXPECT_FALSE(request->bytesPayload);
    EXPECT_FALSE(request->invalid.has_value());
    EXPECT_EQ(request->args, Json::parse(R"({"values":[1,"two"]})"));
    // Left out, the arguments are an empty object and not null, so commands can look up members
    // without a special case.
    EXPECT_EQ(readCommandMessage(R"({"key":"k","name":"n"})")->args, Json::object());
    EXPECT_TRUE(readCommandMessage(R"({"key":"k","name":"n","bytes":true})")->bytesPayload);

    struct Case {
        char const* text; // As JSON writes it inside the string.
        char const* carried;
    };
    Case const cases[] = {
        { R"(a\ud800b)", "a\xEF\xBF\xBD" "b" },
        { R"(\udc00)", "\xEF\xBF\xBD" },
        { R"(\ud800\ud800\udc00)", "\xEF\xBF\xBD\xF0\x90\x80\x80" },
        { R"(end\ud83d)", "end\xEF\xBF\xBD" },
        { R"(\ud83d\ude00)", "\xF0\x9F\x98\x80" },
        { R"(\\ud800)", "\\ud800" },
        { R"(\"\u00e9\n)", "\"\xC3\xA9\n" },
    };
    for (auto const& c : cases) {
        // The case text goes in unescaped, so it is the reader under test that decodes it.
        auto const carried = readCommandMessage(std::string(R"({"key":"k","name":"n","args":{"content":")") + c.text + "\"}}");
        ASSERT_TRUE(carried.has_value()) << c.text;
        EXPECT_EQ(carried->args["content"], c.carried) << c.text;
    }
}

TEST(CommandMessage, AnswersAreAlwaysValidJson)
{
    EXPECT_EQ(answerJson(Answer::success(Json::array({ 1, "two" }))), R"({"ok":true,"value":[1,"two"]})");
    EXPECT_EQ(answerJson(Answer::success()), R"({"ok":true,"value":null})");
    // SQLite can put any bytes in an error text; the page still gets text.
    EXPECT_EQ(answerJson(Answer::failure("bad JSON path: '\xff'")), "{\"ok\":false,\"value\":\"bad JSON path: '\xEF\xBF\xBD'\"}");
    // Object keys are repaired as well as values. The two bytes E2 82 are one cut-off character
    // and become a single replacement, not two.
    EXPECT_EQ(answerJson(Answer::success(Json { { "c\xC3", "\xE2\x82" } })), "{\"ok\":true,\"value\":{\"c\xEF\xBF\xBD\":\"\xEF\xBF\xBD\"}}");
}

TEST(Dispatcher, AnswersAMalformedMessageOnlyForTheRightKey)
{
    Dispatcher dispatcher(requestKey, grantsToOwnPage, ownPage);
    addEchoAndExport(dispatcher);
    Request malformed = request("plugin:echo|say", { { "text", "hi" } });
    // Name and arguments are still good and would answer "hi", so the expected failure shows that
    // a marked request is not run.
    malformed.invalid = "invalid command message: `name` must be a text";

    Recorded recorded;
    dispatcher.dispatch(malformed, recordInto(recorded));
    EXPECT_EQ(recorded.calls, 1);
    EXPECT_FALSE(recorded.answer.ok);
    EXPECT_EQ(recorded.answer.value, "invalid command message: `name` must be a text");

    // The same message with another key gets no answer: the key is checked before the fault is
    // reported.
    malformed.key = "a guess";
    Recorded dropped;
    testing::internal::CaptureStderr();
    dispatcher.dispatch(malformed, recordInto(dropped));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("wrong key"));
    EXPECT_EQ(dropped.calls, 0);
}

TEST(Dispatcher, WhatACommandThrowsBecomesItsOnlyAnswer)
{
    Plugin plugin;
    // Reuses the name "echo" so that the usual grants let "say" and "whisper" through to these
    // throwing versions.
    plugin.name = "echo";
    plugin.commands["say"] = [](Request const&, Reply) { throw std::runtime_error("broken"); };
    // Replies and then throws something that is no std::exception. The first answer stands and the
    // throw must not add a second.
    plugin.commands["whisper"] = [](Request const&, Reply reply) {
        reply(Answer::success("first"));
        throw 42;
    };
    Dispatcher dispatcher(requestKey, grantsToOwnPage, ownPage);
    dispatcher.addPlugin(std::move(plugin));
    // The own handler is covered by the same rule as plugin commands: its exception turns into a
    // failure that names the command.
    dispatcher.setOwnCommandHandler([](Request const&, Reply&) -> bool { throw std::logic_error("own"); });

    struct Case {
        char const* name;
        bool ok;
        char const* value;
    };
    Case const cases[] = {
        { "plugin:echo|say", false, "Command plugin:echo|say failed: broken" },
        { "plugin:echo|whisper", true, "first" },
        { "export_note", false, "Command export_note failed: own" },
    };
    for (auto const& c : cases) {
        Recorded recorded;
        dispatcher.dispatch(request(c.name), recordInto(recorded));
        // Exactly one in every case: a throw before the reply produces the missing answer, and one
        // after it produces nothing more.
        EXPECT_EQ(recorded.calls, 1) << c.name;
        EXPECT_EQ(recorded.answer.ok, c.ok) << c.name;
        EXPECT_EQ(recorded.answer.value, c.value) << c.name;
    }
}

// An exception that leaves a thread's function ends the whole process, so the runtime has to catch
// what its tasks throw.
TEST(AsyncRuntime, ATaskThatThrowsEndsOnlyItself)
{
    AsyncRuntime runtime(1, 1);
    std::promise<void> ranAfter;
    // Started before the first spawn, since the failing task may write at any moment after it.
    testing::internal::CaptureStderr();
    runtime.spawn([] { throw std::runtime_error("lost"); });
    // Throws an int, so there is no what() to report, and goes through the blocking side, which
    // has to survive it as well.
    runtime.spawnBlocking([] { throw 1; });
    // Spawned after the failing tasks, so that its running shows the runtime still takes work.
    runtime.spawn([&ranAfter] { ranAfter.set_value(); });
    // The limit makes a runtime that has stopped working fail here instead of hanging in the wait.
    EXPECT_EQ(ranAfter.get_future().wait_for(10s), std::future_status::ready);
    // Joined before the capture is read, so the failed tasks have finished writing.
    runtime.join();
    std::string const written = testing::internal::GetCapturedStderr();
    EXPECT_THAT(written, HasSubstr("a background task failed: lost"));
}

TEST(CommandRequestKey, IsSixtyFourHexDigitsAndFreshEachTime)
{
    std::string const first = generateRequestKey();
    // MatchesRegex must match the whole text, so this also fixes the length at 64.
    EXPECT_THAT(first, testing::MatchesRegex("[0-9a-f]{64}"));
    // Two keys in a row must differ, which rules out a fixed or cached one.
    EXPECT_NE(first, generateRequestKey());
}

}
}
