// Sync at scale: an app.db of 10,000 notes (20 MB of text, in 100 folders, nested) synced with a
// local bare repository as `sync_now` does it (read the workspace, SyncRepository::sync,
// applySyncChange), against the same work done by the git command line on the same files in a
// work tree (write the files, add, commit, fetch, merge, push). Two machines: A makes the notes,
// B receives them; then one note changed on A, synced by A and then received by B.
#include "attachments/attachment_store.hpp"
#include "migrations/app_migrations.hpp"
#include "migrations/apply_migrations.hpp"
#include "sql_bridge/connection.hpp"
#include "sql_bridge/statement.hpp"
#include "sync/sync_database.hpp"
#include "sync/sync_repository.hpp"
#include "workspace_files/workspace_database.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace nimbo;
namespace fs = std::filesystem;

namespace {

// 100 folders of 100 notes of 2,000 bytes make the 10,000 notes and 20 MB. The report labels, the
// title "Note 4321" and the final check for "changed 4" repeat these numbers as text, so they have
// to change together.
constexpr int folderCount = 100;
constexpr int notesPerFolder = 100;
constexpr std::size_t noteBytes = 2000;
constexpr int changedNoteRuns = 5;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Printed at the start and the end, so that timings taken on a busy machine can be told apart.
std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The same n gives the same text on every run, and the first line holds n, so no two notes share
// their content. The lines cycle through a heading, prose, indented code and a list item.
std::string noteText(int n)
{
    std::string text;
    for (int line = 0; text.size() < noteBytes; ++line) {
        switch (line % 4) {
        case 0: text += "## Part " + std::to_string(line) + " of note " + std::to_string(n) + "\n"; break;
        case 1: text += "Prose about the code below, line " + std::to_string(line) + ", with `inline` words and a #tag" + std::to_string(n % 50) + ".\n"; break;
        case 2: text += "    let value" + std::to_string(line) + " = compute(" + std::to_string(n * 31 + line) + ");\n"; break;
        default: text += "- an item " + std::to_string(line * n) + "\n"; break;
        }
    }
    // The loop stops at 2,000 bytes or more, so this only ever cuts. With the newline added below,
    // the result is exactly 2,000 bytes, and as the text is ASCII no character is split.
    text.resize(noteBytes - 1);
    return text + "\n";
}

// Throws on a non-zero exit status, so a git step that fails ends the bench instead of being
// reported as a time.
void run(std::string const& command)
{
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

// A machine as the app has it: app.db and sync.git in one folder.
struct Machine {
    // Declared before `db` because members are initialised in this order: the folder must exist,
    // and its path be set, before the database in it is opened.
    fs::path folder;
    Connection db;

    explicit Machine(fs::path path)
        : folder((fs::create_directories(path), std::move(path)))
        , db(folder / "app.db", OpenMode::CreateIfMissing)
    {
        db.executeScript("PRAGMA journal_mode=WAL");
        applyMigrations(db, appMigrations());
    }

    // The total also holds the repository's own work, so the three parts do not add up to it; the
    // rest is what SyncRepository::sync spent outside the apply callback.
    struct Timing {
        double total, read, apply, remember;
    };

    // As `sync_now`: the repository opened, the workspace read, synced, the change applied, the
    // ids of the texts hashed kept.
    Timing sync(std::string const& remote)
    {
        auto const start = Clock::now();
        SyncRepository repository(folder / "sync.git");
        // Filled by readWorkspace and handed to the sync, whose returned ids go to rememberBlobs
        // at the end.
        NoteBlobs storedBlobs;
        Workspace const local = readWorkspace(db, TrashToo::Yes, &storedBlobs);
        // Counted from `start`, so opening the repository is part of the read time.
        double const read = secondsSince(start);
        double apply = 0;
        auto const attachmentPieces = [&](std::string const& id, auto const& write) { return streamAttachment(db, id, write); };
        NoteBlobs const hashed = repository.sync(local, storedBlobs, remote, attachmentPieces, [&](SyncChange const& change) {
            // Runs inside repository.sync, so the time is summed here to tell it apart from the
            // rest. It stays 0 if no change is applied.
            auto const applyStart = Clock::now();
            applySyncChange(db, change);
            apply += secondsSince(applyStart);
        });
        auto const rememberStart = Clock::now();
        rememberBlobs(db, local, hashed);
        // The values in braces are evaluated from left to right, so the total is taken first and
        // already includes rememberBlobs.
        return { secondsSince(start), read, apply, secondsSince(rememberStart) };
    }
};

// The command line's side: a work tree of the same files, its own clone of the remote.
struct WorkTree {
    fs::path root;

    // The identity is set in this repository, so commits do not depend on the user's own git
    // settings. The branch is named `main` to match the fetch, merge and push in sync().
    WorkTree(fs::path path, std::string const& remote)
        : root(std::move(path))
    {
        fs::create_directories(root);
        run("git -C " + root.string() + " init -q -b main && git -C " + root.string() + " remote add origin " + remote + " && git -C " + root.string()
            + " config user.name bench && git -C " + root.string() + " config user.email bench@localhost");
    }

    void write(WorkspaceFile const& file)
    {
        fs::path const path = root / file.path;
        fs::create_directories(path.parent_path());
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before `git add` reads it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << file.bytes;
    }

    // Add, commit, fetch, merge and push, as one would by hand; seconds taken.
    double sync()
    {
        auto const start = Clock::now();
        std::string const git = "git -C " + root.string() + " ";
        // Two steps may have nothing to do. `diff --cached --quiet` succeeds when nothing is
        // staged, which skips the commit on the receiving side. `rev-parse` fails while the remote
        // has no `main`, as on A's first sync, and the `!` turns that into success without a
        // merge.
        run(git + "add -A && (" + git + "diff --cached --quiet || " + git + "commit -q -m change) && " + git + "fetch -q origin && (! " + git
            + "rev-parse -q --verify origin/main >/dev/null || " + git + "merge -q --no-edit origin/main) && " + git + "push -q origin main");
        return secondsSince(start);
    }
};

// The ratio is Nimbo's time over git's, so 2 s against 1 s prints 2.00 and less than 1 means Nimbo
// was faster. The goal is only printed, not checked.
void report(char const* what, Machine::Timing ours, double commandLine, char const* goal)
{
    std::printf("%-42s Nimbo %7.3f s (read %.3f, apply %.3f, ids kept %.3f) | git CLI %7.3f s | ratio %5.2f | %s\n", what, ours.total, ours.read, ours.apply,
        ours.remember, commandLine, ours.total / commandLine, goal);
}

}

int main()
{
    fs::path const dir = fs::temp_directory_path() / ("nimbo-sync-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::printf("load average at the start: %s\n", loadAverage().c_str());
    std::string const remote = (dir / "remote.git").string();
    // Each side has its own remote, so neither fetches or merges the other's commits.
    std::string const cliRemote = (dir / "cli-remote.git").string();
    run("git init -q --bare -b main " + remote + " && git init -q --bare -b main " + cliRemote);

    Machine a(dir / "a");
    {
        Statement folder(a.db.handle(), "INSERT INTO folders (name, date_created, parent_id) VALUES (?1, '2026-01-01 00:00:00', ?2)");
        Statement note(a.db.handle(), "INSERT INTO note (title, content, date_created, folder_id) VALUES (?1, ?2, datetime('2026-01-02', ?3 || ' seconds'), ?4)");
        // One transaction for all 10,100 inserts; otherwise SQLite would commit each one
        // separately.
        a.db.executeScript("BEGIN");
        for (int f = 0; f < folderCount; ++f) {
            StatementRun once(folder);
            std::string const name = "Folder " + std::to_string(f);
            sqlite3_bind_text(folder.handle(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
            // Every fifth folder at the top, the four after it inside it.
            if (f % 5)
                sqlite3_bind_int(folder.handle(), 2, f - f % 5 + 1);
            folder.step();
            for (int n = 0; n < notesPerFolder; ++n) {
                StatementRun row(note);
                // Runs from 0 to 9,999 across the folders: folder 43 and n = 21 give 4321, the
                // note changed later.
                int const number = f * notesPerFolder + n;
                std::string const title = "Note " + std::to_string(number);
                std::string const text = noteText(number);
                sqlite3_bind_text(note.handle(), 1, title.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(note.handle(), 2, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
                // Used as seconds after midnight, so each note gets its own creation time: note
                // 3600 is dated 01:00:00.
                sqlite3_bind_int(note.handle(), 3, number);
                // Counts on ids being given from 1 in insert order, so folder f has id f + 1. The
                // parent above follows the same rule: f = 7 gives 7 - 2 + 1 = 6, the id of "Folder
                // 5".
                sqlite3_bind_int(note.handle(), 4, f + 1);
                note.step();
            }
        }
        a.db.executeScript("COMMIT");
    }
    Workspace const workspace = readWorkspace(a.db);
    std::size_t textBytes = 0;
    for (auto const& note : workspace.notes)
        textBytes += note.content.size();
    std::printf("%zu notes, %.1f MB of text, in %zu folders\n", workspace.notes.size(), static_cast<double>(textBytes) / 1e6, workspace.folders.size());

    WorkTree cliA(dir / "cli-a", cliRemote);
    WorkTree cliB(dir / "cli-b", cliRemote);
    // Kept as the state of the git work trees, against which each later run finds the files to
    // write.
    auto files = workspaceFiles(workspace);

    auto const firstA = a.sync(remote);
    auto const cliStart = Clock::now();
    for (auto const& file : files)
        cliA.write(file);
    double const cliFirstA = secondsSince(cliStart) + cliA.sync();
    report("first sync, 10,000 notes sent (A)", firstA, cliFirstA, "goal <= 30 s");

    // Starts with no notes of its own and is synced after A has pushed, so its first sync measures
    // receiving.
    Machine b(dir / "b");
    auto const firstB = b.sync(remote);
    double const cliFirstB = cliB.sync();
    report("first sync, 10,000 notes received (B)", firstB, cliFirstB, "goal <= 30 s");

    std::vector<Machine::Timing> sent, received;
    std::vector<double> cliSent, cliReceived;
    for (int run = 0; run < changedNoteRuns; ++run) {
        // The added line makes the text differ from the previous run's, and from the generated
        // note with the same number, so each run has a real change to send.
        std::string const text = noteText(run) + "changed " + std::to_string(run) + "\n";
        Statement save(a.db.handle(), "UPDATE note_save SET content = ?1, keep = 0 WHERE id = (SELECT id FROM note WHERE title = 'Note 4321')");
        sqlite3_bind_text(save.handle(), 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        save.step();
        sent.push_back(a.sync(remote));
        // Must follow A's sync, since B can only receive what A has already pushed.
        received.push_back(b.sync(remote));

        // The files that changed (the note's and the manifest) written, as an editor would.
        auto changed = workspaceFiles(readWorkspace(a.db));
        // Started after the workspace is read and turned into files, so that work is not charged
        // to the git side.
        auto const start = Clock::now();
        // Compares by position, which counts on both lists having the same files in the same
        // order; between runs only one note's content changes, and none is added or removed.
        for (std::size_t i = 0; i < changed.size(); ++i)
            if (changed[i].bytes != files[i].bytes)
                cliA.write(changed[i]);
        cliSent.push_back(secondsSince(start) + cliA.sync());
        // The next run compares with this state and so writes only its own changes.
        files = std::move(changed);
        cliReceived.push_back(cliB.sync());
    }
    // Takes the values by copy, so the caller's order is kept. With five runs the index is 5 / 2 =
    // 2, the third smallest. For Machine::Timing the whole record is picked by its total, so the
    // parts printed beside it come from the same run.
    auto const median = [](auto values, auto key) {
        std::sort(values.begin(), values.end(), [&](auto const& x, auto const& y) { return key(x) < key(y); });
        return values[values.size() / 2];
    };
    auto const byTotal = [](Machine::Timing const& t) { return t.total; };
    auto const itself = [](double t) { return t; };
    report("one changed note sent (A), median of 5", median(sent, byTotal), median(cliSent, itself), "goal <= 1 s, <= 1.5x");
    report("one changed note received (B), median of 5", median(received, byTotal), median(cliReceived, itself), "goal <= 1 s, <= 1.5x");

    // Runs are numbered from 0 to 4 and each replaces the note's content, so exactly one note on B
    // should hold the last run's text.
    Statement same(b.db.handle(), "SELECT count(*) FROM note WHERE content LIKE '%changed 4%'");
    same.step();
    if (sqlite3_column_int(same.handle(), 0) != 1)
        throw std::runtime_error("B did not receive the last change");
    std::printf("load average at the end: %s\n", loadAverage().c_str());
    fs::remove_all(dir);
    return 0;
}
