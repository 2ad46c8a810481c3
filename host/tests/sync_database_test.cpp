/*
 * Syncs the app.db files of two or three machines through one bare git repository on disk and
 * compares what each database holds afterwards. One sync reads the workspace from the database,
 * lets the SyncRepository merge and push it, applies the resulting change to the database, and
 * then stores the blob ids that were hashed. Changes travel only when both sides sync, so the
 * order of the sync calls decides which machine merges and which one just receives. The tests
 * cover conflicts, typing during a sync, the Trash, attachments, refused pushes and the kept blob
 * ids.
 */
#include "query_rows.hpp"
#include "temp_dir.hpp"

#include "attachments/attachment_store.hpp"
#include "migrations/app_migrations.hpp"
#include "migrations/apply_migrations.hpp"
#include "sql_bridge/statement.hpp"
#include "sync/sync_database.hpp"
#include "workspace_files/workspace_database.hpp"

#include <git2.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace nimbo;

namespace {

// A machine: its app.db and its sync repository.
struct Machine {
    Connection db;
    SyncRepository repository;

    // The folder must exist already, since both members open files in it. The migrations run
    // before anything reads a table.
    Machine(std::filesystem::path const& folder)
        : db(folder / "app.db", OpenMode::CreateIfMissing)
        , repository(folder / "sync.git")
    {
        applyMigrations(db, appMigrations());
    }

    // `meanwhile` runs between the read of the workspace and the apply, as typing would.
    AppliedSync sync(std::string const& remote, std::function<void()> const& meanwhile = {}) { return syncWith(repository, remote, meanwhile); }

    // As `sync_now` runs it, with this app.db and `repository`.
    AppliedSync syncWith(SyncRepository& repositoryUsed, std::string const& remote, std::function<void()> const& meanwhile = {})
    {
        AppliedSync applied;
        // Lets the repository ask for an attachment by id and receive its bytes from this database
        // through the writer it passes.
        auto const pieces = [&](std::string const& id, auto const& write) { return streamAttachment(db, id, write); };
        NoteBlobs storedBlobs;
        // Also fills storedBlobs with the ids kept from earlier syncs, so the repository need not
        // hash those texts again.
        Workspace const local = readWorkspace(db, TrashToo::Yes, &storedBlobs);
        // The callback can run more than once in a sync, since a refused push leads to another
        // merge. `applied` then holds the result of the last one.
        NoteBlobs const hashed = repositoryUsed.sync(local, storedBlobs, remote, pieces, [&](SyncChange const& change) {
            if (meanwhile)
                meanwhile();
            applied = applySyncChange(db, change);
        });
        // Comes after the apply and gets the workspace as it was read at the start, so that an id
        // is kept only for a text that is still the one hashed.
        rememberBlobs(db, local, hashed);
        return applied;
    }

    // Ordered by uuid, which is the same on both machines. The last column is 0 or 1 for being in
    // the Trash.
    std::vector<std::string> notes() { return rows(db, "SELECT title, content, changed_elsewhere, deleted_at IS NOT NULL FROM note ORDER BY uuid"); }
    void save(std::string const& title, std::string const& text)
    {
        // Saves through note_save, as opposed to updating note directly. Title and text are pasted
        // into the SQL as they are, so neither may contain a single quote.
        db.executeScript("UPDATE note_save SET content = '" + text + "', keep = 0 WHERE id = (SELECT id FROM note WHERE title = '" + title + "')");
    }
};

// The notes whose kept blob id is not git's id of their text: a sync would send another text.
std::vector<std::string> notesWithAWrongId(Connection& db)
{
    std::vector<std::string> wrong;
    // Notes without an id are left out: having none only costs a hash. The cast gives the text's
    // raw bytes, which is what git hashes.
    Statement notes(db.handle(), "SELECT title, CAST(content AS BLOB), sync_blob FROM note WHERE sync_blob IS NOT NULL");
    while (notes.step()) {
        std::string const text = bytesColumn(notes, 1);
        git_oid id;
        // Computes the id without storing an object, so no repository is needed.
        EXPECT_EQ(git_odb_hash(&id, text.data(), text.size(), GIT_OBJECT_BLOB), 0);
        // The column holds the id's raw bytes, not its hex form.
        if (bytesColumn(notes, 2) != std::string(reinterpret_cast<char const*>(id.id), GIT_OID_RAWSZ))
            wrong.push_back(bytesColumn(notes, 0));
    }
    return wrong;
}

// Two machines that have already synced once: both hold the folder Work with the notes Plan and
// Old, so each test starts from a common base that later edits can be merged against.
class SyncDatabaseTest : public ::testing::Test {
protected:
    TempDir m_dir;
    std::string m_remote = (m_dir.path() / "remote.git").string();
    // The comma expression creates the folder before Machine opens files in it. m_dir must stay
    // declared above the machines, as members are built in that order and destroyed in reverse.
    Machine a { (std::filesystem::create_directories(m_dir.path() / "a"), m_dir.path() / "a") };
    Machine b { (std::filesystem::create_directories(m_dir.path() / "b"), m_dir.path() / "b") };

    void SetUp() override
    {
        git_repository* remote = nullptr;
        // The last argument makes the repository bare, without a working tree.
        ASSERT_EQ(git_repository_init(&remote, m_remote.c_str(), 1), 0);
        git_repository_free(remote);
        a.db.executeScript("INSERT INTO folders (name, date_created) VALUES ('Work', '2026-01-01 00:00:00');"
                           "INSERT INTO note (title, content, date_created, folder_id) VALUES ('Plan', 'one\ntwo\nthree\n', '2026-01-02 00:00:00', 1),"
                           " ('Old', 'old', '2026-01-02 00:00:01', 1)");
        // a goes first, so that its notes are on the remote when b syncs.
        a.sync(m_remote);
        b.sync(m_remote);
    }
};

}

TEST_F(SyncDatabaseTest, TheOtherMachinesNotesArriveWithTheirIdsAndDates)
{
    EXPECT_EQ(b.notes(), a.notes());
    EXPECT_EQ(rows(b.db, "SELECT uuid, date_created FROM note ORDER BY uuid"), rows(a.db, "SELECT uuid, date_created FROM note ORDER BY uuid"));
}

TEST_F(SyncDatabaseTest, AConflictKeepsThisMachinesTextAndTheOtherAsTheNewestVersionWithTheMark)
{
    // Both change the second line of the same base text, which can't be merged. b syncs second, so
    // b is the one that meets the conflict.
    a.save("Plan", "one\nfrom a\nthree\n");
    b.save("Plan", "one\nfrom b\nthree\n");
    a.sync(m_remote);
    AppliedSync const applied = b.sync(m_remote);
    EXPECT_EQ(applied.conflicts, 1u);
    EXPECT_EQ(rows(b.db, "SELECT content, changed_elsewhere FROM note WHERE title = 'Plan'"), std::vector<std::string> { "one\nfrom b\nthree\n|1" });
    // elsewhere_version points at the history row with the other machine's text, which is stored
    // compressed.
    EXPECT_EQ(rows(b.db, "SELECT decompress_text(v.content) FROM note n JOIN note_version v ON v.id = n.elsewhere_version WHERE n.title = 'Plan'"),
        std::vector<std::string> { "one\nfrom a\nthree\n" });
}

TEST_F(SyncDatabaseTest, ASaveOverASyncedTextNotYetTakenInKeepsThatTextAndMarksTheNote)
{
    // One row in the order text, sync_unseen, changed_elsewhere, text from elsewhere. The left
    // join keeps the note when it has no such version, and '-' then stands in the last place.
    auto const plan = [&] {
        return rows(b.db,
            "SELECT n.content, n.sync_unseen, n.changed_elsewhere, ifnull(decompress_text(v.content), '-') FROM note n"
            " LEFT JOIN note_version v ON v.id = n.elsewhere_version WHERE n.title = 'Plan'");
    };
    a.save("Plan", "one\ntwo\nTHREE\n");
    a.sync(m_remote);
    b.sync(m_remote);
    EXPECT_EQ(plan(), std::vector<std::string> { "one\ntwo\nTHREE\n|1|0|-" });
    // sync_unseen is still 1, so this save replaces a text the page never showed. That text goes
    // into the history, the mark is set and sync_unseen returns to 0.
    b.save("Plan", "typed on the text before\n");
    EXPECT_EQ(plan(), std::vector<std::string> { "typed on the text before\n|0|1|one\ntwo\nTHREE\n" });

    // Once the page has taken a synced text in, saving over it is an ordinary save.
    b.db.executeScript("UPDATE note SET changed_elsewhere = 0, elsewhere_version = NULL");
    // These two syncs bring b's text to a first. a's next save then builds on it and reaches b as
    // a plain change instead of a conflict.
    b.sync(m_remote);
    a.sync(m_remote);
    a.save("Plan", "from a again\n");
    a.sync(m_remote);
    b.sync(m_remote);
    // Stands for the page taking the text in; the save that follows must set no mark.
    b.db.executeScript("UPDATE note SET sync_unseen = 0");
    b.save("Plan", "typed on it\n");
    EXPECT_EQ(plan(), std::vector<std::string> { "typed on it\n|0|0|-" });
}

TEST_F(SyncDatabaseTest, TextTypedDuringTheSyncStaysAndTheSyncedTextGoesIntoTheHistory)
{
    a.save("Plan", "one\ntwo\nTHREE\n");
    a.sync(m_remote);
    // The save lands after the workspace was read and before the change is applied, so the apply
    // finds a text other than the one that was merged.
    b.sync(m_remote, [&] { b.save("Plan", "typed meanwhile\n"); });
    EXPECT_EQ(rows(b.db, "SELECT content, changed_elsewhere FROM note WHERE title = 'Plan'"), std::vector<std::string> { "typed meanwhile\n|1" });
    EXPECT_EQ(rows(b.db, "SELECT count(*) FROM note_version WHERE decompress_text(content) = 'one\ntwo\nTHREE\n'"), std::vector<std::string> { "1" });
}

TEST_F(SyncDatabaseTest, TrashTravelsAndDeletingForeverDeletesAnUnchangedNoteOnly)
{
    a.db.executeScript("UPDATE note SET deleted_at = '2026-03-01 00:00:00' WHERE title = 'Old'");
    a.sync(m_remote);
    b.sync(m_remote);
    EXPECT_EQ(rows(b.db, "SELECT deleted_at FROM note WHERE title = 'Old'"), std::vector<std::string> { "2026-03-01 00:00:00" });

    // Deleted for good on a while b edits Plan and nothing else: Old goes on b too.
    a.db.executeScript("DELETE FROM note WHERE title = 'Old'");
    // This edit never syncs, because the note is deleted right after it. What a sends is only that
    // Plan is gone.
    a.save("Plan", "gone soon\n");
    a.db.executeScript("DELETE FROM note WHERE title = 'Plan'");
    b.save("Plan", "edited on b\n");
    a.sync(m_remote);
    b.sync(m_remote);
    // Old was untouched on b and goes; Plan was edited on b, and an edit outweighs a deletion, so
    // it stays.
    EXPECT_EQ(rows(b.db, "SELECT title, content FROM note"), std::vector<std::string> { "Plan|edited on b\n" });
    // a deleted Plan but gets it back with b's edit. The foreign key check below answers no rows
    // when each reference, such as the note's folder, has its target.
    a.sync(m_remote);
    EXPECT_EQ(rows(a.db, "SELECT title, content FROM note"), std::vector<std::string> { "Plan|edited on b\n" });
    EXPECT_EQ(rows(a.db, "PRAGMA foreign_key_check"), std::vector<std::string> {});
}

// An attachment reaches the other app.db byte for byte, and one removed on a machine stays on
// the other.
TEST_F(SyncDatabaseTest, AttachmentsArriveByteForByteAndARemovalHereTakesNoneThere)
{
    std::string bytes(300'000, '\0');
    // The values run from 0 to 252 and start over. The zero bytes would cut short anything that
    // treats the data as a C string, and as 253 divides no power of two, swapped blocks of such a
    // size would show.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i % 253);
    std::string const id = storeAttachment(a.db, { reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size() }, "", "data.bin").id;
    a.save("Plan", "[data](attachment:" + id + ")\n");
    a.sync(m_remote);
    b.sync(m_remote);
    std::string const stored = "SELECT hash, type, name, size, hex(bytes) FROM attachment";
    EXPECT_EQ(rows(b.db, stored), rows(a.db, stored));
    EXPECT_EQ(rows(b.db, "SELECT count(*) FROM attachment WHERE hash = '" + id + "'"), std::vector<std::string> { "1" });

    // Removed on a (as if nothing there referred to it any more): b keeps it, and a gets it back.
    a.db.executeScript("DELETE FROM attachment");
    // Three syncs: a's goes out without the attachment, b's follows with it still in its database,
    // and a's last one fetches it again.
    a.sync(m_remote);
    b.sync(m_remote);
    a.sync(m_remote);
    EXPECT_EQ(rows(b.db, stored), rows(a.db, stored));
    EXPECT_EQ(rows(b.db, "SELECT count(*) FROM attachment"), std::vector<std::string> { "1" });
}

TEST_F(SyncDatabaseTest, AFolderBothMachinesMadeUnderOneNameKeepsThatNameOnBoth)
{
    // A third machine, with its own "Work", syncs for the first time: the two become one.
    std::filesystem::create_directories(m_dir.path() / "c");
    // c has never synced, so its Work was made independently of the one on the remote.
    Machine c(m_dir.path() / "c");
    c.db.executeScript("INSERT INTO folders (name, date_created) VALUES ('Work', '2026-02-01 00:00:00');"
                       "INSERT INTO note (title, content, date_created, folder_id) VALUES ('Mine', 'from c', '2026-02-01 00:00:01', 1)");
    c.sync(m_remote);
    a.sync(m_remote);
    for (Machine* machine : { &a, &c })
        EXPECT_EQ(rows(machine->db, "SELECT f.name, n.title FROM note n JOIN folders f ON f.id = n.folder_id ORDER BY n.title"),
            (std::vector<std::string> { "Work|Mine", "Work|Old", "Work|Plan" }));
    // Exactly one row: the second Work was merged into the first, not added beside it or renamed.
    EXPECT_EQ(rows(a.db, "SELECT name FROM folders"), std::vector<std::string> { "Work" });
}

TEST_F(SyncDatabaseTest, AfterARoundOfSyncsBothMachinesAgreeAndTheNextRoundCommitsNothing)
{
    // The commit that main points at on the remote. git_oid_tostr_s returns a buffer that its next
    // call overwrites, hence the copy into a string.
    auto const remoteTip = [&] {
        git_repository* remote = nullptr;
        git_oid tip {};
        EXPECT_EQ(git_repository_open_bare(&remote, m_remote.c_str()), 0);
        EXPECT_EQ(git_reference_name_to_id(&tip, remote, "refs/heads/main"), 0);
        git_repository_free(remote);
        return std::string(git_oid_tostr_s(&tip));
    };
    // Written at another moment than the sync's, as on another machine.
    a.db.executeScript("UPDATE note_save SET content = 'one\ntwo\nthree\nfour\n', saved_at = '2026-03-01 10:00:00' WHERE id = (SELECT id FROM note WHERE title = 'Plan');"
                       "UPDATE note SET deleted_at = '2026-03-01 11:00:00' WHERE title = 'Old'");
    b.save("Old", "old, edited on b");
    // a sends its changes, b merges them with its own and pushes, and a takes in the result.
    a.sync(m_remote);
    b.sync(m_remote);
    a.sync(m_remote);
    auto const notes = "SELECT title, content, date_modified, ifnull(deleted_at, '') FROM note ORDER BY uuid";
    EXPECT_EQ(rows(b.db, notes), rows(a.db, notes));
    // Trashed on a, edited on b: in the Trash with the edit, whichever machine merged.
    EXPECT_EQ(rows(a.db, "SELECT content, deleted_at FROM note WHERE title = 'Old'"), std::vector<std::string> { "old, edited on b|2026-03-01 11:00:00" });

    std::string const tip = remoteTip();
    // Nothing has changed since, so neither sync may make a commit; the tip would move if one did.
    a.sync(m_remote);
    b.sync(m_remote);
    EXPECT_EQ(remoteTip(), tip);
}

// The remote moves while b merges: b's push is refused, and what b merges next reaches its
// app.db too.
TEST_F(SyncDatabaseTest, AfterARefusedPushTheNextMergeIsAppliedToo)
{
    a.save("Plan", "one\ntwo\nthree\nfrom a\n");
    // Gives b a change of its own, so that it has something to push when the remote moves.
    b.save("Old", "old, edited on b");
    a.sync(m_remote);
    bool raced = false;
    b.sync(m_remote, [&] {
        // The callback runs again for the merge after the refused push. Without this guard a would
        // move the remote each time, and b's pushes would keep being refused.
        if (raced)
            return;
        raced = true;
        a.save("Plan", "ONE\ntwo\nthree\nfrom a\n");
        a.sync(m_remote);
    });
    EXPECT_TRUE(raced);
    // The capital ONE was sent only during b's sync, so it can come only from the second merge.
    EXPECT_EQ(rows(b.db, "SELECT content FROM note WHERE title = 'Plan'"), std::vector<std::string> { "ONE\ntwo\nthree\nfrom a\n" });
    a.sync(m_remote);
    EXPECT_EQ(b.notes(), a.notes());
}

// Each note keeps its text's blob id between syncs, so that a sync hashes only what changed.
// Whatever changes a note after a sync, and however it is written, is in the next sync.
TEST_F(SyncDatabaseTest, EveryKindOfChangeAfterASyncIsInTheNextOne)
{
    // `what` names the case in a failure message, and `make` changes a's database. `onB` holds the
    // rows that `query` must then give on b.
    struct Change {
        char const* what;
        std::function<void()> make;
        // Asked of b once a and then b have synced.
        char const* query;
        std::vector<std::string> onB;
    };
    // Turns a script into a function to run later. It keeps only the pointer, which is enough for
    // the string literals passed here.
    auto const sql = [&](char const* script) { return [this, script] { a.db.executeScript(script); }; };
    Workspace imported;
    imported.folders.push_back({ "f-imported", "Imported", "", "2026-04-01 00:00:00" });
    imported.notes.push_back({ "n-imported", "Came in", "f-imported", "imported\n", "2026-04-01 00:00:00", "2026-04-01 00:00:00" });
    // The cases run in this order on the same two machines and build on each other: the rename
    // needs Old back from the Trash, and the folder moves need the folder from the import. The
    // restore from the history takes Plan's oldest version, the text from SetUp.
    Change const changes[] = {
        { "a save", [&] { a.save("Plan", "saved\n"); }, "SELECT content FROM note WHERE title = 'Plan'", { "saved\n" } },
        { "a write of the text itself", sql("UPDATE note SET content = 'written\n' WHERE title = 'Plan'"), "SELECT content FROM note WHERE title = 'Plan'",
            { "written\n" } },
        { "a restore from the history",
            sql("UPDATE note_save SET content = (SELECT decompress_text(v.content) FROM note_version v JOIN note n ON n.id = v.note_id"
                " WHERE n.title = 'Plan' ORDER BY v.id LIMIT 1), keep = 1 WHERE id = (SELECT id FROM note WHERE title = 'Plan')"),
            "SELECT content FROM note WHERE title = 'Plan'", { "one\ntwo\nthree\n" } },
        { "an import", [&] { importWorkspace(a.db, imported); }, "SELECT f.name, n.content FROM note n JOIN folders f ON f.id = n.folder_id WHERE n.title = 'Came in'",
            { "Imported|imported\n" } },
        { "a move to the Trash", sql("UPDATE note SET deleted_at = '2026-04-02 00:00:00' WHERE title = 'Old'"),
            "SELECT content, ifnull(deleted_at, '-') FROM note WHERE title = 'Old'", { "old|2026-04-02 00:00:00" } },
        { "a restore from the Trash", sql("UPDATE note SET deleted_at = NULL WHERE title = 'Old'"),
            "SELECT content, ifnull(deleted_at, '-') FROM note WHERE title = 'Old'", { "old|-" } },
        { "a rename", sql("UPDATE note SET title = 'Renamed' WHERE title = 'Old'"), "SELECT title, content FROM note WHERE content = 'old'", { "Renamed|old" } },
        { "a move to another folder", sql("UPDATE note SET folder_id = (SELECT id FROM folders WHERE name = 'Imported') WHERE title = 'Renamed'"),
            "SELECT f.name, n.content FROM note n JOIN folders f ON f.id = n.folder_id WHERE n.title = 'Renamed'", { "Imported|old" } },
        { "a folder moved into another", sql("UPDATE folders SET parent_id = (SELECT id FROM folders WHERE name = 'Work') WHERE name = 'Imported'"),
            "SELECT p.name, n.content FROM note n JOIN folders f ON f.id = n.folder_id JOIN folders p ON p.id = f.parent_id WHERE n.title = 'Renamed'",
            { "Work|old" } },
        { "a deletion for good", sql("DELETE FROM note WHERE title = 'Came in'"), "SELECT count(*) FROM note WHERE title = 'Came in'", { "0" } },
    };
    for (auto const& change : changes) {
        change.make();
        a.sync(m_remote);
        b.sync(m_remote);
        EXPECT_EQ(rows(b.db, change.query), change.onB) << change.what;
        for (Machine* machine : { &a, &b }) {
            // Checked on both machines, as b's ids belong to texts that arrived by sync and not by
            // a save.
            EXPECT_EQ(notesWithAWrongId(machine->db), std::vector<std::string> {}) << change.what;
            // Every text is known, so the next sync hashes none of them.
            EXPECT_EQ(rows(machine->db, "SELECT count(*) FROM note WHERE sync_blob IS NULL"), std::vector<std::string> { "0" }) << change.what;
        }
    }
    EXPECT_EQ(b.notes(), a.notes());
}

// A text saved after the sync read it, while the sync runs, keeps no id: the id hashed was the
// text before, and the next sync sends the new one.
TEST_F(SyncDatabaseTest, ATextSavedWhileTheSyncRunsKeepsNoIdAndGoesWithTheNextSync)
{
    a.save("Plan", "before the sync\n");
    b.save("Old", "from b\n");
    // b's edit reaches the remote first, so that a's sync has a change to apply, the step in which
    // the meanwhile save runs.
    b.sync(m_remote);
    a.sync(m_remote, [&] { a.save("Plan", "typed meanwhile\n"); });
    // The trailing 1 says that the note has no id: the sync hashed "before the sync", which is no
    // longer the text.
    EXPECT_EQ(rows(a.db, "SELECT content, sync_blob IS NULL FROM note WHERE title = 'Plan'"), std::vector<std::string> { "typed meanwhile\n|1" });
    EXPECT_EQ(notesWithAWrongId(a.db), std::vector<std::string> {});
    a.sync(m_remote);
    b.sync(m_remote);
    EXPECT_EQ(rows(b.db, "SELECT content FROM note WHERE title = 'Plan'"), std::vector<std::string> { "typed meanwhile\n" });
}

// An id kept for a text the repository does not hold (sync.git deleted and made again, or an
// object lost in a crash) costs the text's hash, never the text.
TEST_F(SyncDatabaseTest, AKeptIdTheRepositoryLacksStoresTheTextAgain)
{
    a.save("Plan", "one\ntwo\nthree\nfour\n");
    a.sync(m_remote);
    // The test needs a kept id on each note; with none kept, the texts would be hashed anyway and
    // the case would not arise.
    ASSERT_EQ(rows(a.db, "SELECT count(*) FROM note WHERE sync_blob IS NULL"), std::vector<std::string> { "0" });
    std::string const otherRemote = (m_dir.path() / "other-remote.git").string();
    git_repository* remote = nullptr;
    ASSERT_EQ(git_repository_init(&remote, otherRemote.c_str(), 1), 0);
    git_repository_free(remote);
    SyncRepository fresh(m_dir.path() / "a" / "fresh.git");
    // The same app.db, with ids for blobs that sync.git holds, now syncs through an empty
    // repository that has none of them.
    a.syncWith(fresh, otherRemote);

    std::filesystem::create_directories(m_dir.path() / "c");
    Machine c(m_dir.path() / "c");
    // c knows only the other remote, so what it receives is what the fresh repository really
    // stored and pushed.
    c.sync(otherRemote);
    EXPECT_EQ(c.notes(), a.notes());
    EXPECT_EQ(rows(c.db, "SELECT content FROM note WHERE title = 'Plan'"), std::vector<std::string> { "one\ntwo\nthree\nfour\n" });
}
