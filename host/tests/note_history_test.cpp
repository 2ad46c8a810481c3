/*
 * Checks, on real database files in temporary directories, how the schema keeps earlier texts of a
 * note, how those texts are compressed and what an upgrade leaves in the tables. The fixture
 * migrates an empty database and adds one folder and one note; its tests write through note_save,
 * then read note and note_version back with rows(). The compression test needs only an open
 * connection, as it applies no migrations. The migration tests call applyMigrations themselves,
 * with a shortened or hand-made list, and compare the tables before and after.
 */
#include "query_rows.hpp"
#include "temp_dir.hpp"

#include "migrations/app_migrations.hpp"
#include "migrations/apply_migrations.hpp"
#include "sql_bridge/connection.hpp"
#include "sql_bridge/database_error.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace nimbo;

namespace {

// Stops a database at an earlier schema. `count` must not exceed the length of the list: resize
// would then append default entries instead of failing.
std::vector<SchemaMigration> firstOf(std::size_t count)
{
    auto migrations = appMigrations();
    migrations.resize(count);
    return migrations;
}

class NoteHistoryTest : public ::testing::Test {
protected:
    // Must stay declared before m_db, which takes its path from here and is destroyed first, so
    // the file is closed before its directory goes.
    TempDir m_dir;
    Connection m_db { m_dir.path() / "app.db", OpenMode::CreateIfMissing };

    void SetUp() override
    {
        applyMigrations(m_db, appMigrations());
        // Both rows are the first of their tables and get id 1, which save(), versions() and the
        // queries below rely on.
        m_db.executeScript("INSERT INTO folders (name, date_created) VALUES ('f', '2026-01-01 00:00:00');"
                           "INSERT INTO note (title, content, date_created, folder_id) VALUES ('n', '0123456789', '2026-01-01 00:00:00', 1)");
    }

    // A save as the page makes it, `seconds` after a fixed start.
    void save(int seconds, std::string const& text, bool keep)
    {
        // The time is worked out by SQLite from a modifier: 300 becomes "+300 seconds" and gives
        // 2026-01-01 00:05:00. Cases can thus be minutes apart without waiting.
        Statement update(m_db.handle(), "UPDATE note_save SET content = ?1, saved_at = datetime('2026-01-01 00:00:00', ?2), keep = ?3 WHERE id = 1");
        sqlite3_bind_text(update.handle(), 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        std::string const offset = "+" + std::to_string(seconds) + " seconds";
        sqlite3_bind_text(update.handle(), 2, offset.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(update.handle(), 3, keep ? 1 : 0);
        update.step();
    }

    // The id settles the order of versions that share a second.
    std::vector<std::string> versions() { return rows(m_db, "SELECT decompress_text(content) FROM note_version WHERE note_id = 1 ORDER BY saved_at, id"); }
};

}

TEST_F(NoteHistoryTest, AVersionIsKeptWhenOneIsDue)
{
    struct Save {
        int seconds;
        std::string text;
        // True keeps a version however recent the newest one is; false leaves it to the age of
        // that version and to how much text is removed.
        bool keep;
    };
    struct Case {
        char const* name;
        std::vector<Save> saves;
        // Oldest first. A version holds the text a save replaced, so the last text saved is not
        // among them.
        std::vector<std::string> versions;
    };
    std::string const start = "0123456789";
    // In the 5 minute case the version made at 0 is 299 seconds old or less until the save at 300,
    // which keeps the text it replaces, start + "a"; at 310 the newest version is only 10 seconds
    // old. In the removal case, going from 12 characters to 6 removes exactly half and keeps
    // nothing, while going from 6 to 2 removes more than half and keeps "012345".
    Case const cases[] = {
        { "the first save after opening keeps the opened text", { { 0, start + "a", true } }, { start } },
        { "saves within 5 minutes of a version keep nothing more",
            { { 0, start + "a", true }, { 60, start + "ab", false }, { 299, start + "abc", false } }, { start } },
        { "5 minutes after the last version, the next save keeps one",
            { { 0, start + "a", true }, { 300, start + "ab", false }, { 310, start + "abc", false } }, { start, start + "a" } },
        { "a note never kept before keeps its text at the first save", { { 0, start + "a", false } }, { start } },
        { "removing more than half of the text keeps it at once",
            { { 0, start + "ab", true }, { 10, "012345", false }, { 20, "01", false } }, { start, "012345" } },
        { "a text equal to the newest version is not kept again",
            { { 0, "x" + start, true }, { 10, start, false }, { 20, start + "y", true } }, { start } },
        { "a save that changes nothing keeps nothing", { { 0, start, true } }, {} },
        { "a restore keeps the text it replaces, however recent",
            { { 0, start + "a", true }, { 10, "restored", true } }, { start, start + "a" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The text is put back on note directly, not through note_save, so the reset makes no
        // version of its own. It must equal `start`.
        m_db.executeScript("DELETE FROM note_version; UPDATE note SET content = '0123456789'");
        for (auto const& step : c.saves)
            save(step.seconds, step.text, step.keep);
        EXPECT_EQ(versions(), c.versions);
        // The note takes the last text whether or not a version was kept on the way.
        EXPECT_EQ(rows(m_db, "SELECT content FROM note WHERE id = 1"), std::vector<std::string> { c.saves.back().text });
    }
}

TEST_F(NoteHistoryTest, ASaveThatChangesTheTextIsTheNotesLastChange)
{
    EXPECT_EQ(rows(m_db, "SELECT date_modified FROM note"), std::vector<std::string> { "2026-01-01 00:00:00" });
    save(60, "changed", true);
    save(120, "changed", false);
    // The save at 60 seconds sets the time; the one at 120 brings the same text and must not move
    // it.
    EXPECT_EQ(rows(m_db, "SELECT date_modified FROM note"), std::vector<std::string> { "2026-01-01 00:01:00" });

    m_db.executeScript("INSERT INTO note (title, content, date_created, folder_id) VALUES ('new', '', '2026-02-01 00:00:00', 1)");
    EXPECT_EQ(rows(m_db, "SELECT date_modified FROM note WHERE title = 'new'"), std::vector<std::string> { "2026-02-01 00:00:00" });
}

TEST_F(NoteHistoryTest, VersionsKeepBytesThatAreNotTextAndGoWithTheirNote)
{
    // The bytes hold one that is not valid UTF-8 and a zero in the middle, where code working with
    // C strings would cut the text.
    m_db.executeScript("UPDATE note SET content = CAST(X'41FF0042' AS TEXT)");
    save(0, "repaired", true);
    // Read as hex because rows() appends a C string and would itself stop at the zero byte.
    EXPECT_EQ(rows(m_db, "SELECT hex(CAST(decompress_text(content) AS BLOB)) FROM note_version"), std::vector<std::string> { "41FF0042" });

    m_db.executeScript("DELETE FROM note WHERE id = 1");
    EXPECT_EQ(rows(m_db, "SELECT count(*) FROM note_version"), std::vector<std::string> { "0" });
}

TEST(TextCompression, RoundTripsAndRefusesWhatItDidNotMake)
{
    TempDir dir;
    Connection db(dir.path() / "t.db", OpenMode::CreateIfMissing);
    // The last value is large: 500000 zero bytes give 500000 "00" pairs, each replaced by 13
    // characters, 6.5 million in all.
    for (char const* value : { "''", "'abc'", "CAST(X'C328FF' AS TEXT)", "replace(hex(zeroblob(500000)), '00', 'line of text ')" }) {
        SCOPED_TRACE(value);
        // Both sides are compared inside SQLite as hex, so no byte is lost on the way out and only
        // a 1 comes back.
        std::string const same = "SELECT hex(CAST(decompress_text(compress_text(" + std::string(value) + ")) AS BLOB)) = hex(CAST(" + value + " AS BLOB))";
        EXPECT_EQ(rows(db, same), std::vector<std::string> { "1" });
    }
    EXPECT_EQ(rows(db, "SELECT length(compress_text(replace(hex(zeroblob(500000)), '00', 'line of text '))) < 100000"), std::vector<std::string> { "1" });
    EXPECT_EQ(rows(db, "SELECT decompress_text(NULL) IS NULL AND compress_text(NULL) IS NULL"), std::vector<std::string> { "1" });
    EXPECT_THROW(rows(db, "SELECT decompress_text(X'00112233')"), std::runtime_error);
}

// A database as the last release left it: every row, id and byte comes through, deleting
// still cascades, and folder names are unique among live siblings only.
TEST(TrashMigration, KeepsEveryRowOfTheLastRelease)
{
    TempDir dir;
    Connection db(dir.path() / "app.db", OpenMode::CreateIfMissing);
    applyMigrations(db, firstOf(4));
    // Ids run Work 1, Gone 2, Misc 3, Last 4. With Gone and Last deleted, rows 1 and 3 remain
    // while the sequence stands at 4. Note 1 is in Work, notes 2 and 3 in Misc.
    db.executeScript(
        "INSERT INTO folders (name, date_created) VALUES ('Work', '2025-01-01 10:00:00'), ('Gone', '2025-01-02 10:00:00'), ('Misc', '2025-01-03 10:00:00');"
        "DELETE FROM folders WHERE name = 'Gone';"
        "INSERT INTO folders (name, date_created) VALUES ('Last', '2025-01-04 10:00:00');"
        "DELETE FROM folders WHERE name = 'Last';"
        "INSERT INTO note (title, content, date_created, folder_id) VALUES"
        " ('a', 'line\r\nnext 😀', '2025-02-01 00:00:00', 1), ('b', CAST(X'C328' AS TEXT), '2025-02-02 00:00:00', 3), ('c', '', '2025-02-03 00:00:00', 3);");
    // Columns are named rather than selected with *, so the same query fits the schema before and
    // after the upgrade.
    std::string const folders = "SELECT id, name, date_created, parent_id FROM folders ORDER BY id";
    std::string const notes = "SELECT id, title, hex(CAST(content AS BLOB)), date_created, folder_id FROM note ORDER BY id";
    auto const foldersBefore = rows(db, folders);
    auto const notesBefore = rows(db, notes);

    applyMigrations(db, appMigrations());

    EXPECT_EQ(rows(db, folders), foldersBefore);
    EXPECT_EQ(rows(db, notes), notesBefore);
    // UNION ALL keeps both counts; UNION would merge two equal zeros into one row.
    EXPECT_EQ(rows(db, "SELECT count(*) FROM folders WHERE deleted_at IS NOT NULL UNION ALL SELECT count(*) FROM note WHERE deleted_at IS NOT NULL"),
        (std::vector<std::string> { "0", "0" }));
    // IS NOT also counts a row whose date_modified is NULL, which <> would pass over.
    EXPECT_EQ(rows(db, "SELECT count(*) FROM note WHERE date_modified IS NOT date_created OR pinned <> 0"), std::vector<std::string> { "0" });
    EXPECT_EQ(rows(db, "PRAGMA foreign_key_check"), std::vector<std::string> {});
    EXPECT_EQ(rows(db, "PRAGMA integrity_check"), std::vector<std::string> { "ok" });
    // Foreign key enforcement belongs to the connection, so it is asked of the same one that ran
    // the migrations.
    EXPECT_EQ(rows(db, "PRAGMA foreign_keys"), std::vector<std::string> { "1" });
    EXPECT_EQ(rows(db, "SELECT note_search.rowid FROM note_search WHERE note_search MATCH 'next'"), std::vector<std::string> { "1" });

    // The sequence goes on past the folders deleted before: no id is handed out twice.
    db.executeScript("UPDATE folders SET deleted_at = '2026-01-01 00:00:00' WHERE name = 'Work';"
                     "INSERT INTO folders (name, date_created) VALUES ('Work', '2026-01-01 00:00:01')");
    // Id 4 was used by the deleted Last. Without the stored sequence the next id would be 4, one
    // above the highest row left.
    EXPECT_EQ(rows(db, "SELECT id FROM folders WHERE name = 'Work' AND deleted_at IS NULL"), std::vector<std::string> { "5" });
    EXPECT_THROW(db.executeScript("INSERT INTO folders (name, date_created) VALUES ('Misc', '2026-01-01 00:00:02')"), std::runtime_error);
    // Names are unique among siblings: "Misc" may also sit inside "Work", once.
    db.executeScript("INSERT INTO folders (name, date_created, parent_id) VALUES ('Misc', '2026-01-01 00:00:03', 5)");
    EXPECT_THROW(db.executeScript("INSERT INTO folders (name, date_created, parent_id) VALUES ('Misc', '2026-01-01 00:00:04', 5)"), std::runtime_error);
    // Moving the inner Misc to the top level would put it beside folder 3 of the same name, so the
    // rule has to hold for updates as well as inserts.
    EXPECT_THROW(db.executeScript("UPDATE folders SET parent_id = NULL WHERE parent_id = 5"), std::runtime_error);

    db.executeScript("DELETE FROM folders WHERE id = 3");
    // Notes 2 and 3 go with Misc. Note 1 stays, because Work only had deleted_at set and its row
    // still exists.
    EXPECT_EQ(rows(db, "SELECT id FROM note ORDER BY id"), std::vector<std::string> { "1" });
}

TEST(TrashMigration, ARebuildThatLeavesAReferenceDanglingLeavesNothingOfItself)
{
    TempDir dir;
    Connection db(dir.path() / "t.db", OpenMode::CreateIfMissing);
    // The second migration copies only parent 1 into the new table, so the child row that refers
    // to 2 is left without a parent.
    std::vector<SchemaMigration> const migrations {
        { 1, "tables", "CREATE TABLE parent (id INTEGER PRIMARY KEY); CREATE TABLE child (parent_id INTEGER REFERENCES parent(id));"
                       "INSERT INTO parent VALUES (1), (2); INSERT INTO child VALUES (1), (2);",
            MigrationKind::Up },
        { 2, "rebuild losing a row", "CREATE TABLE parent_rebuilt (id INTEGER PRIMARY KEY); INSERT INTO parent_rebuilt SELECT id FROM parent WHERE id = 1;"
                                     "DROP TABLE parent; ALTER TABLE parent_rebuilt RENAME TO parent;",
            MigrationKind::Up, true },
    };
    try {
        applyMigrations(db, migrations);
        ADD_FAILURE() << "the rebuild was applied";
    } catch (std::runtime_error const& error) {
        EXPECT_STREQ(error.what(), "while executing migration 2: a foreign key refers to a row that is gone");
    }
    // Parent 2 is back and only version 1 is recorded: the failed migration is undone as a whole,
    // the one before it stays.
    EXPECT_EQ(rows(db, "SELECT id FROM parent ORDER BY id"), (std::vector<std::string> { "1", "2" }));
    EXPECT_EQ(rows(db, "SELECT version FROM _schema_migrations"), std::vector<std::string> { "1" });
    // Enforcement must be on after a failure too, or later writes on this connection would go
    // unchecked.
    EXPECT_EQ(rows(db, "PRAGMA foreign_keys"), std::vector<std::string> { "1" });
}
