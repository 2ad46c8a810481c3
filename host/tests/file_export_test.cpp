/*
 * Sends export requests to the command handler and checks the answer, the files on disk and what
 * the user was asked. Each test scripts the save dialog, then calls `send`, which passes a request
 * to the handler and blocks until the reply arrives or five seconds pass. The handler may enter
 * the dialog from several threads, so the dialog's records sit behind a mutex, while its scripted
 * answers are plain fields that must be set before a request goes out. The fixture gives each test
 * a target folder of its own and a migrated database, from which the attachment tests store and
 * read their bytes.
 */
#include "temp_dir.hpp"

#include "file_export/export_file.hpp"

#include "attachments/attachments.hpp"
#include "migrations/app_migrations.hpp"
#include "migrations/migration_registry.hpp"
#include "sql_bridge/sql_bridge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <stdexcept>

#include <unistd.h>

namespace nimbo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A save dialog that answers with `choose` and remembers what it was asked to show.
class ScriptedSaveDialog final : public Dialogs {
public:
    // Must be set before a request can reach the dialog, because calling an empty `std::function`
    // throws. It runs outside the mutex and possibly on two threads at once, so a callback with
    // shared state has to lock for itself. Returning nullopt plays a user who cancels.
    std::function<std::optional<std::string>(FileDialogOptions const&)> choose;
    // How the user answers a replace question; none expected when empty.
    std::optional<bool> replaceAnswer;

    std::optional<std::string> saveFile(FileDialogOptions const& options) override
    {
        {
            // The inner block drops the lock before `choose` runs. If it were held, the test with
            // two open dialogs would time out: the first would wait inside `choose` for a second
            // that could not get past this lock.
            std::lock_guard lock(m_mutex);
            m_shown.push_back(options);
        }
        return choose(options);
    }
    std::optional<std::vector<std::string>> openFile(FileDialogOptions const&) override { throw std::logic_error("unexpected open dialog"); }
    void message(MessageOptions const&) override { throw std::logic_error("unexpected message box"); }
    bool confirm(MessageOptions const& options) override
    {
        // An unscripted question throws before it is recorded, so `questions` lists only those
        // that were answered.
        if (!replaceAnswer)
            throw std::logic_error("unexpected confirm box");
        std::lock_guard lock(m_mutex);
        m_questions.push_back(options.message);
        return *replaceAnswer;
    }

    std::vector<std::string> questions()
    {
        std::lock_guard lock(m_mutex);
        return m_questions;
    }

    std::vector<FileDialogOptions> shown()
    {
        // Returns a copy made under the lock, so the caller can keep and index it while another
        // dialog is being recorded.
        std::lock_guard lock(m_mutex);
        return m_shown;
    }

private:
    // Guards the two vectors below, not `choose` or `replaceAnswer`.
    std::mutex m_mutex;
    std::vector<FileDialogOptions> m_shown;
    std::vector<std::string> m_questions;
};

// Holds everything one request needs. The member order matters: the bridge uses `m_config` and
// `m_migrations`, the attachments use the bridge, and the handler is built from the runtime, the
// dialog and the attachments, so each is declared after what it depends on and destroyed before
// it.
class ExportNote : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep tests apart when they run in parallel. The folder
        // is still removed first, since a run that died may have left one behind under a reused
        // process id.
        m_folder = fs::temp_directory_path() / ("nimbo-export-" + std::to_string(::getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        // Registered before `load`, so that the `attachment` table exists by the time a test
        // stores something.
        m_migrations.registerMigrations(appDatabaseUrl, appMigrations());
        ASSERT_TRUE(m_bridge->load(appDatabaseUrl).ok);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path path(char const* name) const { return m_folder / name; }

    // Sends `export_note` to the handler and waits for its one answer.
    Answer send(Json args, bool bytesPayload = false, char const* command = "export_note")
    {
        Request request;
        request.name = command;
        request.args = std::move(args);
        request.bytesPayload = bytesPayload;
        // Shared with the reply, because the reply may outlive this call: after a timeout `send`
        // returns while the handler can still hold its copy and set the value later.
        auto answered = std::make_shared<std::promise<Answer>>();
        auto answer = answered->get_future();
        Reply reply = [answered](Answer a) { answered->set_value(std::move(a)); };
        // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a
        // value. If the handler declines the request, the wait below runs out and the caller gets
        // "no answer".
        EXPECT_TRUE(m_handler(request, reply));
        if (answer.wait_for(5s) != std::future_status::ready)
            return Answer::failure("no answer");
        return answer.get();
    }

    void chooseAlways(fs::path const& chosen)
    {
        // Captures the path by value, as callers pass temporaries such as `path("notes")` that are
        // gone when the dialog opens.
        m_dialog.choose = [chosen](FileDialogOptions const&) { return chosen.string(); };
    }

    fs::path m_folder;
    ScriptedSaveDialog m_dialog;
    // The bridge is given this folder and not `m_folder`, which one test expects to find empty.
    TempDir m_config;
    MigrationRegistry m_migrations;
    std::shared_ptr<SqlBridge> m_bridge = std::make_shared<SqlBridge>([this] { return std::optional(m_config.path()); }, m_migrations);
    Attachments m_attachments { m_bridge };
    // One test keeps two dialogs open until both have started, so the runtime has to be able to
    // block in two at the same time.
    AsyncRuntime m_runtime { 2, 2 };
    OwnCommandHandler m_handler = makeOwnCommandHandler(m_runtime, m_dialog, m_attachments);
};

std::string contentsOf(fs::path const& file)
{
    // Binary mode keeps line ends as they are. A file that cannot be opened reads as an empty
    // string, so a test that expects empty content must check that the file exists as well.
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

TEST_F(ExportNote, OffersExactlyOneFilterChosenByTheWholeFormat)
{
    struct Case {
        char const* format;
        char const* filterName;
        char const* extension;
    };
    m_dialog.choose = [](FileDialogOptions const&) { return std::nullopt; };
    // The format is matched as a whole and by case: only "md" gives the Markdown filter, while
    // "MD", "md " with its trailing space, "markdown" and the empty string all fall back to text.
    for (Case const c : { Case { "md", "Markdown File", "md" }, Case { "txt", "Text File", "txt" }, Case { "", "Text File", "txt" },
             Case { "MD", "Text File", "txt" }, Case { "md ", "Text File", "txt" }, Case { "markdown", "Text File", "txt" } }) {
        SCOPED_TRACE(c.format);
        Answer const answer = send({ { "content", "# Title" }, { "format", c.format } });
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, "No file selected");

        FileDialogOptions const shown = m_dialog.shown().back();
        // Stops the test here on a wrong count, because the next lines index the first filter.
        ASSERT_EQ(shown.filters.size(), 1u);
        EXPECT_EQ(shown.filters[0].name, c.filterName);
        EXPECT_EQ(shown.filters[0].extensions, std::vector<std::string> { c.extension });
        EXPECT_FALSE(shown.title);
        EXPECT_FALSE(shown.defaultPath);
        EXPECT_FALSE(shown.fileName);
        EXPECT_FALSE(shown.multiple);
        EXPECT_FALSE(shown.directory);
    }
    EXPECT_TRUE(fs::is_empty(m_folder));
}

TEST_F(ExportNote, WritesExactlyTheTextsBytesReplacingAnyOldContent)
{
    struct Case {
        char const* what;
        std::optional<std::string> before;
        std::string content;
    };
    // The text with a NUL passes its length of 3, as the plain constructor would stop after "a".
    // The 4096 old bytes replaced by the 5 of "short" show that the file is truncated and not just
    // overwritten from its start.
    std::vector<Case> const cases = {
        { "empty text", std::nullopt, "" },
        { "Windows line ends, no trailing newline", std::nullopt, "line one\r\nline two\r\n\r\nend" },
        { "Unix line ends", std::nullopt, "a\nb\n" },
        { "UTF-8 without a byte-order mark", std::nullopt, "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x93\x9D" },
        { "embedded NUL", std::nullopt, std::string("a\0b", 3) },
        { "replaces a longer file", std::string(4096, 'x'), "short" },
        { "empties an existing file", "old text", "" },
    };
    fs::path const file = path("note.md");
    chooseAlways(file);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the export writes to it.
        if (c.before)
            std::ofstream(file, std::ios::binary) << *c.before;

        Answer const answer = send({ { "content", c.content }, { "format", "md" } });
        EXPECT_TRUE(answer.ok) << answer.value;
        EXPECT_EQ(answer.value, nullptr);
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(contentsOf(file), c.content);
    }
}

TEST_F(ExportNote, AddsTheFormatsExtensionOnlyToANameWithoutOne)
{
    struct Case {
        char const* chosen;
        char const* format;
        char const* written;
    };
    // A leading dot does not start an extension, so ".profile" becomes ".profile.txt", while
    // "backup.tar" already has one and stays. The third case picks the "notes.md" that the second
    // one wrote: no extension is added, so no replace question may come, and an unscripted one
    // would throw.
    for (Case const c : { Case { "notes", "txt", "notes.txt" }, Case { "notes", "md", "notes.md" }, Case { "notes.md", "txt", "notes.md" },
             Case { "backup.tar", "md", "backup.tar" }, Case { ".profile", "txt", ".profile.txt" } }) {
        SCOPED_TRACE(c.chosen);
        chooseAlways(path(c.chosen));
        EXPECT_TRUE(send({ { "content", c.chosen }, { "format", c.format } }).ok);
        EXPECT_EQ(contentsOf(path(c.written)), c.chosen);
        // Compared as `std::string`, because `!=` on two `char const*` would compare addresses.
        // Where an extension was added, nothing may be left under the bare name.
        if (std::string(c.chosen) != c.written) {
            EXPECT_FALSE(fs::exists(path(c.chosen)));
        }
    }
}

TEST_F(ExportNote, AsksBeforeTheAddedExtensionReplacesAFile)
{
    chooseAlways(path("notes"));
    std::ofstream(path("notes.txt"), std::ios::binary) << "old";

    // The dialog only saw "notes", so it could not have warned about "notes.txt"; the handler has
    // to ask. Declining gives the same answer as cancelling the dialog and leaves the old bytes
    // alone.
    m_dialog.replaceAnswer = false;
    Answer const declined = send({ { "content", "new" }, { "format", "txt" } });
    EXPECT_EQ(declined.value, "No file selected");
    EXPECT_EQ(contentsOf(path("notes.txt")), "old");
    ASSERT_EQ(m_dialog.questions().size(), 1u);
    EXPECT_THAT(m_dialog.questions()[0], testing::HasSubstr("\"notes.txt\" already exists"));

    m_dialog.replaceAnswer = true;
    EXPECT_TRUE(send({ { "content", "new" }, { "format", "txt" } }).ok);
    EXPECT_EQ(contentsOf(path("notes.txt")), "new");
}

TEST_F(ExportNote, SuggestsTheGivenFileName)
{
    m_dialog.choose = [](FileDialogOptions const&) { return std::nullopt; };
    send({ { "content", "x" }, { "format", "md" }, { "fileName", "Build notes.md" } });
    send({ { "content", "x" }, { "format", "md" } });
    auto const shown = m_dialog.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].fileName, "Build notes.md");
    EXPECT_FALSE(shown[1].fileName);
    // An absent `fileName` is fine, but one of the wrong type is refused and not treated as
    // absent.
    EXPECT_EQ(send({ { "content", "x" }, { "format", "md" }, { "fileName", 5 } }).value,
        "invalid args `fileName` for command `export_note`: [json.exception.type_error.302] type must be string, but is number");
}

TEST_F(ExportNote, ReportsFailuresWithTheirFixedTexts)
{
    using testing::AllOf;
    using testing::Eq;
    using testing::HasSubstr;
    using testing::StartsWith;
    struct Case {
        char const* what;
        std::function<std::optional<std::string>(FileDialogOptions const&)> choose;
        // A matcher and not a string, because the write failures carry the system's own error
        // text, of which only the prefix and the reason are checked.
        testing::Matcher<std::string> expected;
    };
    std::string const missingFolder = (path("missing") / "note.md").string();
    std::string const folderItself = m_folder.string();
    // The last two cases throw from inside the dialog. Both must still produce an answer, even the
    // `int`, which is no `std::exception` and has no message to pass on.
    std::vector<Case> const cases = {
        { "cancelled", [](auto const&) { return std::nullopt; }, Eq("No file selected") },
        { "folder does not exist", [&](auto const&) { return missingFolder; },
            AllOf(StartsWith("Failed to write file: "), HasSubstr("No such file or directory")) },
        { "path is a folder", [&](auto const&) { return folderItself; },
            AllOf(StartsWith("Failed to write file: "), HasSubstr("Is a directory")) },
        { "dialog fails", [](auto const&) -> std::optional<std::string> { throw std::runtime_error("dialog portal went away"); },
            Eq("Failed to spawn blocking task: dialog portal went away") },
        { "dialog throws a non-exception", [](auto const&) -> std::optional<std::string> { throw 42; },
            Eq("Failed to spawn blocking task: unknown error") },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        m_dialog.choose = c.choose;
        Answer const answer = send({ { "content", "text" }, { "format", "txt" } });
        EXPECT_FALSE(answer.ok);
        // `get<std::string>()` throws on JSON that is not a string, so the type is settled first.
        ASSERT_TRUE(answer.value.is_string());
        EXPECT_THAT(answer.value.get<std::string>(), c.expected);
    }
    EXPECT_FALSE(fs::exists(path("missing")));
}

TEST_F(ExportNote, RejectsBadArgumentsBeforeAnyDialog)
{
    struct Case {
        char const* what;
        Json args;
        bool bytesPayload;
        char const* expected;
    };
    std::vector<Case> const cases = {
        { "only format", { { "format", "md" } }, false, "invalid args `content` for command `export_note`: command export_note missing required key content" },
        { "only content", { { "content", "x" } }, false, "invalid args `format` for command `export_note`: command export_note missing required key format" },
        { "null content", { { "content", nullptr }, { "format", "md" } }, false,
            "invalid args `content` for command `export_note`: [json.exception.type_error.302] type must be string, but is null" },
        { "format not a text", { { "content", "x" }, { "format", Json::array({ "md" }) } }, false,
            "invalid args `format` for command `export_note`: [json.exception.type_error.302] type must be string, but is array" },
        { "bytes payload", { { "content", "x" }, { "format", "md" } }, true,
            "invalid args `content` for command `export_note`: command export_note expected a value for key content but the IPC call used a bytes payload" },
    };
    // Lets a request that wrongly passes the argument checks end as a plain cancel, which then
    // differs from the expected text, and be recorded for the check after the loop.
    m_dialog.choose = [](FileDialogOptions const&) { return std::nullopt; };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Answer const answer = send(c.args, c.bytesPayload);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, c.expected);
    }
    EXPECT_TRUE(m_dialog.shown().empty());
}

TEST_F(ExportNote, IgnoresExtraMembers)
{
    chooseAlways(path("note.txt"));
    Answer const answer = send({ { "content", "kept" }, { "format", "txt" }, { "title", "ignored" } });
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, nullptr);
    EXPECT_EQ(contentsOf(path("note.txt")), "kept");
}

TEST_F(ExportNote, DeclinesEveryOtherNameUntouched)
{
    for (char const* name : { "Export_note", "EXPORT_NOTE", "export_note ", "export_notes", "save_attachments", "", "plugin:dialog|save" }) {
        SCOPED_TRACE(name);
        Request request;
        request.name = name;
        request.args = { { "content", "x" }, { "format", "md" } };
        bool replied = false;
        Reply reply = [&replied](Answer) { replied = true; };
        // Declining means returning false without calling the reply or moving it away.
        // "save_attachments" and "export_notes" are one letter off real commands, so names must
        // match exactly.
        EXPECT_FALSE(m_handler(request, reply));
        // Done before `replied` is read, so that a reply sent from a worker would be seen and
        // could not write to the local after it is gone.
        m_runtime.join();
        EXPECT_FALSE(replied);
        ASSERT_TRUE(reply) << "a declined request keeps its reply for the dispatcher";
    }
    EXPECT_TRUE(m_dialog.shown().empty());
}

TEST_F(ExportNote, TwoExportsAtOnceEachHaveTheirOwnDialogAndFile)
{
    // Each dialog stays open until both are open, so the exports must run side by side.
    std::mutex mutex;
    std::condition_variable changed;
    int open = 0;
    m_dialog.choose = [&](FileDialogOptions const& options) -> std::optional<std::string> {
        std::unique_lock lock(mutex);
        ++open;
        changed.notify_all();
        // Waiting releases the mutex, which lets the second dialog in to raise `open` to 2 and
        // wake the first. If the exports ran one after the other, the wait would end after five
        // seconds with a cancel, so the test fails and does not hang.
        if (!changed.wait_for(lock, 5s, [&] { return open == 2; }))
            return std::nullopt;
        // The filter tells the two exports apart: "md" leads to note.md and "txt" to note.txt, so
        // a mix-up of dialogs would show in the contents below.
        return (m_folder / ("note." + options.filters[0].extensions[0])).string();
    };

    // `std::launch::async` forces a thread for each call. A deferred call would run only inside
    // `get()`, one after the other.
    auto markdown = std::async(std::launch::async, [&] { return send({ { "content", "# one" }, { "format", "md" } }); });
    auto text = std::async(std::launch::async, [&] { return send({ { "content", "two" }, { "format", "txt" } }); });

    EXPECT_EQ(markdown.get().value, nullptr);
    EXPECT_EQ(text.get().value, nullptr);
    EXPECT_EQ(m_dialog.shown().size(), 2u);
    EXPECT_EQ(contentsOf(path("note.md")), "# one");
    EXPECT_EQ(contentsOf(path("note.txt")), "two");
}


TEST_F(ExportNote, WritesTheAttachmentsBesideAMarkdownFileWhenAsked)
{
    std::string const picture = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
    auto const shot = m_attachments.store({ reinterpret_cast<unsigned char const*>(picture.data()), picture.size() }, "image/png", "shot.png");
    std::string const note = "# Plan\n![shot.png](attachment:" + shot.id + ")\n";
    fs::create_directories(m_folder / "out");

    chooseAlways(m_folder / "out" / "Plan.md");
    ASSERT_TRUE(send({ { "content", note }, { "format", "md" }, { "attachments", true } }).ok);
    // The folder takes its name from the chosen file, so Plan.md gets "Plan_attachments", and the
    // reference in the text becomes a path relative to the note.
    EXPECT_EQ(contentsOf(m_folder / "out" / "Plan.md"), "# Plan\n![shot.png](Plan_attachments/shot.png)\n");
    EXPECT_EQ(contentsOf(m_folder / "out" / "Plan_attachments" / "shot.png"), picture);

    // Without the choice, and as text, the references stay and no folder is made.
    chooseAlways(m_folder / "out" / "Plain.md");
    ASSERT_TRUE(send({ { "content", note }, { "format", "md" }, { "attachments", false } }).ok);
    chooseAlways(m_folder / "out" / "Plain.txt");
    ASSERT_TRUE(send({ { "content", note }, { "format", "txt" }, { "attachments", true } }).ok);
    EXPECT_EQ(contentsOf(m_folder / "out" / "Plain.md"), note);
    EXPECT_EQ(contentsOf(m_folder / "out" / "Plain.txt"), note);
    EXPECT_FALSE(fs::exists(m_folder / "out" / "Plain_attachments"));
}

TEST_F(ExportNote, SavesAnAttachmentUnderItsNameOrTheOneGiven)
{
    std::string const bytes = "%PDF-1.7 a document";
    auto const stored = m_attachments.store({ reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size() }, "application/pdf", "report.pdf");
    chooseAlways(path("saved.pdf"));
    ASSERT_TRUE(send({ { "id", stored.id } }, false, "save_attachment").ok);
    EXPECT_EQ(contentsOf(path("saved.pdf")), bytes);
    // Without a `fileName` argument the dialog suggests the name the attachment was stored with;
    // the next request shows that a given name wins.
    EXPECT_EQ(m_dialog.shown().back().fileName, "report.pdf");
    send({ { "id", stored.id }, { "fileName", "Q3.pdf" } }, false, "save_attachment");
    EXPECT_EQ(m_dialog.shown().back().fileName, "Q3.pdf");
    EXPECT_EQ(send({ { "id", std::string(64, '0') } }, false, "save_attachment").value, "No such attachment");
}


TEST_F(ExportNote, RemovesOnlyUnusedAttachmentsStoredBeforeThisRun)
{
    auto const store = [&](std::string const& bytes) { return m_attachments.store({ reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size() }, "", "f").id; };
    auto const old = store("stored in an earlier run");
    // Has no WHERE clause, so it dates back every stored row. That is just the first one, as the
    // second is stored afterwards and keeps its current time.
    ASSERT_TRUE(m_bridge->execute(appDatabaseUrl, "UPDATE attachment SET created_at = '2000-01-01 00:00:00'", {}).ok);
    store("pasted in this run, its note not saved yet");
    // No note refers to either attachment, so only age tells them apart: the first call removes
    // one and answers with that count, the second finds nothing more to remove.
    EXPECT_EQ(send({}, false, "remove_unused_attachments").value, 1);
    EXPECT_FALSE(m_attachments.read(old));
    EXPECT_EQ(send({}, false, "remove_unused_attachments").value, 0);
}

}
}
