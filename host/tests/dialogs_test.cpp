#include "dialogs/dialog_plugin.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

namespace nimbo {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

// Answers every dialog from a script and remembers what it was asked to show.
class ScriptedDialogs final : public Dialogs {
public:
    // The defaults stand for a user who declines: confirm gives false, and an empty optional is a
    // cancelled file dialog. Tests set these before the call that uses them.
    bool confirmAnswer = false;
    std::optional<std::vector<std::string>> openAnswer;
    std::optional<std::string> saveAnswer;

    std::optional<std::string> saveFile(FileDialogOptions const& options) override
    {
        std::lock_guard lock(m_mutex);
        fileOptions.push_back(options);
        return saveAnswer;
    }
    std::optional<std::vector<std::string>> openFile(FileDialogOptions const& options) override
    {
        std::lock_guard lock(m_mutex);
        fileOptions.push_back(options);
        return openAnswer;
    }
    void message(MessageOptions const& options) override
    {
        std::lock_guard lock(m_mutex);
        messages.push_back(options);
    }
    bool confirm(MessageOptions const& options) override
    {
        std::lock_guard lock(m_mutex);
        messages.push_back(options);
        return confirmAnswer;
    }

    // Tests read both lists without the lock, after an answer has arrived and the dialog call has
    // recorded its options.
    std::vector<MessageOptions> messages;
    std::vector<FileDialogOptions> fileOptions;

private:
    std::mutex m_mutex;
};

// The plugin is built from the dialogs and the runtime, so it is declared after them and destroyed
// before them.
class DialogPlugin : public testing::Test {
protected:
    // Runs one command of the plugin and waits for its answer.
    Answer call(std::string const& command, Json args)
    {
        Request request;
        // The request carries the full name with its prefix, while the handler is looked up by the
        // bare command; at() throws if there is none.
        request.name = "plugin:dialog|" + command;
        request.args = std::move(args);
        // Shared with the callback, because an answer may still come after call() has given up
        // waiting, and the promise must then exist.
        auto answered = std::make_shared<std::promise<Answer>>();
        auto answer = answered->get_future();
        m_plugin.commands.at(command)(request, [answered](Answer a) { answered->set_value(std::move(a)); });
        // A command that never answers becomes a failed answer after five seconds and does not
        // hang the test.
        if (answer.wait_for(5s) != std::future_status::ready)
            return Answer::failure("no answer");
        return answer.get();
    }

    ScriptedDialogs m_dialogs;
    AsyncRuntime m_runtime { 1, 1 };
    Plugin m_plugin = makeDialogPlugin(m_dialogs, m_runtime);
};

TEST_F(DialogPlugin, IsNamedDialogWithItsFiveCommands)
{
    EXPECT_EQ(m_plugin.name, "dialog");
    std::vector<std::string> names;
    for (auto const& [name, handler] : m_plugin.commands)
        names.push_back(name);
    // Fails on a missing command as well as on an extra one; the order does not matter.
    EXPECT_THAT(names, testing::UnorderedElementsAre("message", "confirm", "ask", "open", "save"));
}

TEST_F(DialogPlugin, MessageShowsTheBoxAndAnswersNullOnceClosed)
{
    Answer const plain = call("message", { { "message", "Failed to save note" } });
    EXPECT_TRUE(plain.ok);
    EXPECT_EQ(plain.value, nullptr);

    // The cancelLabel is sent on purpose: a plain message offers no choice, so the label must be
    // dropped on the way.
    Answer const styled = call("message", { { "message", "Disk full" }, { "title", "Export" }, { "kind", "error" }, { "okLabel", "Close" }, { "cancelLabel", "ignored" } });
    EXPECT_TRUE(styled.ok);

    // Must hold before the list is indexed below.
    ASSERT_EQ(m_dialogs.messages.size(), 2u);
    EXPECT_EQ(m_dialogs.messages[0].message, "Failed to save note");
    // No kind was sent, so this is the default.
    EXPECT_EQ(m_dialogs.messages[0].kind, MessageKind::Info);
    EXPECT_FALSE(m_dialogs.messages[0].title);
    EXPECT_EQ(m_dialogs.messages[1].title, "Export");
    EXPECT_EQ(m_dialogs.messages[1].kind, MessageKind::Error);
    EXPECT_EQ(m_dialogs.messages[1].okLabel, "Close");
    EXPECT_FALSE(m_dialogs.messages[1].cancelLabel);
}

TEST_F(DialogPlugin, ConfirmAndAskAnswerTheUsersChoice)
{
    // Each pass records two boxes, first confirm and then ask, so entries 0 and 1 come from the
    // pass with true.
    for (bool const choice : { true, false }) {
        m_dialogs.confirmAnswer = choice;
        EXPECT_EQ(call("confirm", { { "message", "Delete folder?" } }).value, choice);
        EXPECT_EQ(call("ask", { { "message", "Delete folder?" }, { "kind", "warning" } }).value, choice);
    }
    // This reference and the next point into the recorded list. The call further down appends to
    // it and may move its entries, so neither may be used after that.
    MessageOptions const& confirmed = m_dialogs.messages.at(0);
    EXPECT_EQ(confirmed.message, "Delete folder?");
    EXPECT_FALSE(confirmed.okLabel);
    EXPECT_FALSE(confirmed.cancelLabel);
    MessageOptions const& asked = m_dialogs.messages.at(1);
    EXPECT_EQ(asked.kind, MessageKind::Warning);
    // Ask fills in its own labels when none are sent, whereas confirm leaves them empty.
    EXPECT_EQ(asked.okLabel, "Yes");
    EXPECT_EQ(asked.cancelLabel, "No");

    call("confirm", { { "message", "Leave?" }, { "okLabel", "Leave" }, { "cancelLabel", "Stay" } });
    EXPECT_EQ(m_dialogs.messages.back().okLabel, "Leave");
    EXPECT_EQ(m_dialogs.messages.back().cancelLabel, "Stay");
}

TEST_F(DialogPlugin, OpenAndSaveAnswerPathsOrNull)
{
    // The fields opened and saved are what the scripted user picks, and expected is the JSON the
    // page receives.
    struct Case {
        char const* what;
        char const* command;
        Json args;
        std::optional<std::vector<std::string>> opened;
        std::optional<std::string> saved;
        Json expected;
    };
    // A single choice comes back as a bare string, and with "multiple" the answer is an array.
    // Options may be absent or null. Cancelling is a success with the value null, not an error.
    std::vector<Case> const cases = {
        { "open one", "open", Json::object(), std::vector<std::string> { "/a.md" }, std::nullopt, "/a.md" },
        { "open several", "open", { { "options", { { "multiple", true } } } }, std::vector<std::string> { "/a.md", "/b.md" }, std::nullopt,
            Json::array({ "/a.md", "/b.md" }) },
        { "open cancelled", "open", { { "options", nullptr } }, std::nullopt, std::nullopt, nullptr },
        { "save", "save", { { "options", { { "defaultPath", "/notes" } } } }, std::nullopt, "/notes/a.md", "/notes/a.md" },
        { "save cancelled", "save", Json::object(), std::nullopt, std::nullopt, nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Both answers are set in each pass, so nothing is left over from the case before.
        m_dialogs.openAnswer = c.opened;
        m_dialogs.saveAnswer = c.saved;
        Answer const answer = call(c.command, c.args);
        EXPECT_TRUE(answer.ok);
        EXPECT_EQ(answer.value, c.expected);
    }
}

TEST_F(DialogPlugin, PassesFileDialogOptionsThrough)
{
    m_dialogs.saveAnswer = "/x.md";
    // In nlohmann's brace syntax a list made up of pairs that start with a string becomes an
    // object and other lists become arrays. The additional braces around the filter therefore make
    // an array with one object in it.
    call("save", { { "options", { { "title", "Pick" }, { "defaultPath", "/home" }, { "directory", true }, { "filters", { { { "name", "Markdown File" }, { "extensions", { "md", "markdown" } } } } } } } });

    ASSERT_EQ(m_dialogs.fileOptions.size(), 1u);
    FileDialogOptions const& shown = m_dialogs.fileOptions[0];
    EXPECT_EQ(shown.title, "Pick");
    EXPECT_EQ(shown.defaultPath, "/home");
    EXPECT_TRUE(shown.directory);
    // Was not sent, so it keeps its default.
    EXPECT_FALSE(shown.multiple);
    ASSERT_EQ(shown.filters.size(), 1u);
    EXPECT_EQ(shown.filters[0].name, "Markdown File");
    EXPECT_EQ(shown.filters[0].extensions, (std::vector<std::string> { "md", "markdown" }));
}

TEST_F(DialogPlugin, RejectsBadArgumentsWithoutShowingAnything)
{
    struct Case {
        char const* command;
        Json args;
        char const* expected;
    };
    // The message names the argument and the command, followed by the JSON library's own text
    // where a conversion failed. A fault inside options is reported under `options`, and the
    // library's text names the inner key, as with 'extensions'.
    std::vector<Case> const cases = {
        { "message", Json::object(), "invalid args `message` for command `message`: command message missing required key message" },
        { "confirm", { { "message", nullptr } }, "invalid args `message` for command `confirm`: [json.exception.type_error.302] type must be string, but is null" },
        { "ask", { { "message", "?" }, { "title", 3 } }, "invalid args `title` for command `ask`: [json.exception.type_error.302] type must be string, but is number" },
        { "open", { { "options", "all" } }, "invalid args `options` for command `open`: [json.exception.type_error.302] type must be object, but is string" },
        { "save", { { "options", { { "filters", { { { "name", "Text" } } } } } } }, "invalid args `options` for command `save`: [json.exception.out_of_range.403] key 'extensions' not found" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command);
        Answer const answer = call(c.command, c.args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, c.expected);
    }
    // The lists collect over the whole loop, so one check at the end covers all the rows:
    // arguments are checked before a dialog is shown.
    EXPECT_TRUE(m_dialogs.messages.empty());
    EXPECT_TRUE(m_dialogs.fileOptions.empty());
}

TEST_F(DialogPlugin, PageScriptReplacesAlertAndConfirmThroughInvoke)
{
    // The script is searched and not run, so this pins the names it uses, not its behaviour.
    // Renaming a command must be followed in the script too.
    std::string const& script = m_plugin.documentStartScript;
    EXPECT_THAT(script, HasSubstr("window.alert"));
    EXPECT_THAT(script, HasSubstr("window.confirm"));
    EXPECT_THAT(script, HasSubstr("'plugin:dialog|message'"));
    EXPECT_THAT(script, HasSubstr("'plugin:dialog|confirm'"));
    EXPECT_THAT(script, HasSubstr("window.__NIMBO__.invoke"));
}

}
}
