/*
 * Runs the app's migrations against real SQLite files and compares the resulting schema, ledger
 * and rows with exact expected text. The list from `appMigrations` goes into `applyMigrations`,
 * which executes the scripts on a connection and records them in `_schema_migrations`; the tests
 * then query that connection through `rows`, which gives each row as its columns joined by "|". To
 * imitate an older database or build, `firstOf` cuts the list short, and a later call with the
 * full list upgrades it. Because the expectations are exact, a new migration needs a new digest
 * entry, a longer version list and, if it changes the schema, new schema rows.
 */
#include "query_rows.hpp"
#include "temp_dir.hpp"

#include "migrations/app_migrations.hpp"
#include "migrations/apply_migrations.hpp"
#include "migrations/checksum.hpp"
#include "migrations/migration_registry.hpp"
#include "sql_bridge/connection.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace nimbo;

namespace {

// Gives two lowercase digits per byte, so a 48-byte checksum becomes 96 characters. SQLite's
// `hex()` writes uppercase, which a test that compares the two has to even out.
std::string hex(Checksum const& digest)
{
    std::string text;
    // Room for two digits and the terminating NUL that `snprintf` writes.
    char byte[3];
    for (unsigned char value : digest) {
        std::snprintf(byte, sizeof byte, "%02x", value);
        text += byte;
    }
    return text;
}

// Turns a failed run into its message, so a test can compare it in one line. Only
// `std::runtime_error` is caught; another exception type escapes and fails the test. "no error"
// matches none of the expected messages, so a run that wrongly succeeds is noticed too.
std::string applyError(Connection& connection, std::vector<SchemaMigration> const& migrations)
{
    try {
        applyMigrations(connection, migrations);
    } catch (std::runtime_error const& error) {
        return error.what();
    }
    return "no error";
}

std::vector<SchemaMigration> firstOf(std::size_t count)
{
    auto migrations = appMigrations();
    // Meant for shrinking only: a count above the list's size would append empty migrations.
    migrations.resize(count);
    return migrations;
}

// The directory is declared before the connection because the connection opens a file in it, and
// so that the connection is closed before the directory object is destroyed.
class MigrationTest : public ::testing::Test {
protected:
    TempDir m_dir;
    Connection m_db { m_dir.path() / "app.db", OpenMode::CreateIfMissing };
};

}

// These bytes are checksummed into every user's database; the digests were computed from
// the published texts independently of this code.
TEST(MigrationTexts, BytesNeverChange)
{
    struct Expected {
        std::int64_t version;
        char const* description;
        std::size_t bytes;
        char const* sha384;
    };
    // Add an entry here for a new migration, but leave the existing ones as they are. A changed
    // byte in a published script gives another checksum than the one in users' ledgers, and the
    // next run on such a database stops with "was previously applied but has been modified".
    Expected const expected[] = {
        { 1, "create_folders_table", 356, "5d3e0ded8a1b8ec9e3afac44261d403cb8fb3dc47d992487d64c2ea5e626dd3b7f64a19da8bb4ea44fb12bb0dce763c9" },
        { 2, "create_note_table", 367, "2f13df90d7d5e17d5776dd93bdd7dd61a95fcfbda920b637175b7669d06bace8b9cbdd37b1faeee5f4a289122c8be0ec" },
        { 3, "add_title_to_note_table", 423, "a029fd3cdfa6e778f6b5079e94db2c053f92d74f2b290a543fed4944085ca37fa92800bc668b05a36aadeffad7269ce8" },
        { 4, "add_note_indexes", 1110, "6fd9c93334f7c3a10e5c534c02b20cc263360f68eae2f2ce85a498314dd5471e50c9194762a79d1033f27f5486a6d9aa" },
        { 5, "add_trash", 751, "93ff7fb498e8abd2979df09f8c6db0573bca4b44c717b9a081da6238736fc450012d265922df5d19543af3609d8f7e26" },
        { 6, "add_note_history", 1169, "f4cdfc75cd5d6b58edb338225474e34cede39e04f037b2e66c4009705eafbbe61a42db719ed95a10e3381595d6395f5e" },
        { 7, "add_date_modified", 1282, "c8e197a8e4bb711cc1e431c5279b96cfddf09f62764ce1cc7d10eeea7464dbf5fd7c634904a9c9e5afc058ad086186a9" },
        { 8, "add_pinned_notes", 63, "473892bcba435c60be8af2c3c55186cfefe7025e84447e68dd0b32bc0ebc9e878102c04eba7f2453daf1be1bfed027b9" },
        { 9, "nest_folders", 195, "17818e51a7cfc2985e54648804d98778bf0b604063f62621488641ee7a0155944c51ee4ec30ca3299553c2961bb09c86" },
        { 10, "add_note_tags", 1687, "5e3de435847fa89800a4911bce7c2a5824e18ba323a3299cccb4bc53d27162965a38031fccee78e863badeef6a4cbfc9" },
        { 11, "add_attachments", 235, "f3e7eeb9e6945bbec5d253c4d9890ce1e7aa01d97f55ae7765a8af7b328521d639e879193f2619eedf2d2c544f6d5fb4" },
        { 12, "add_stable_ids", 1461, "093c846300350349c334c61a7f9c0ec06e161a77fb1274f206d2c8b399047dd8d8e8a20dcc391081f734c5ec88d816d0" },
        { 13, "add_sync_marks", 74, "334cf1754ed94985cdb27a94450fce8185879025fe8e22966ed01d259cb947876d2bc118a4adb4c2b6e273d8b3f20b74" },
        { 14, "add_sync_reloads", 1627, "7fbb6bb377c9a71ceec01cbaac7f29438d3d77fbffe141d8b32881b7c145f575a12bd8080a7234934d095e698e35825d" },
        { 15, "add_sync_blobs", 214, "f2506c6dd582bc34c59ed7dd9d5dd758532902dbd9b4a913c4902a792bb43e30821fd8d99e8af55b458909e851213551" },
    };
    auto const migrations = appMigrations();
    // Must hold before the loop, which indexes both lists by the same position.
    ASSERT_EQ(migrations.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(migrations[i].version, expected[i].version);
        EXPECT_EQ(migrations[i].description, expected[i].description);
        EXPECT_EQ(migrations[i].kind, MigrationKind::Up);
        EXPECT_EQ(migrations[i].sql.size(), expected[i].bytes) << "version " << expected[i].version;
        EXPECT_EQ(hex(migrationChecksum(migrations[i].sql)), expected[i].sha384) << "version " << expected[i].version;
    }
}

TEST(MigrationRegistryTest, ListsStayForEveryOpeningAndReregisteringReplaces)
{
    MigrationRegistry registry;
    registry.registerMigrations("sqlite:app.db", firstOf(2));
    // The second registration replaces the first and does not add to it: the list ends up with 15
    // entries, not 17.
    registry.registerMigrations("sqlite:app.db", appMigrations());

    // A database without a registration gives a null pointer and not an empty list, so callers
    // have to check it before use.
    EXPECT_EQ(registry.migrationsFor("sqlite:other.db").migrations, nullptr);
    // Asks twice to show that the first opening does not use the list up. `found` goes out of
    // scope after each pass, which releases the lock it carries before the next request.
    for (int opening = 0; opening < 2; ++opening) {
        auto const found = registry.migrationsFor("sqlite:app.db");
        ASSERT_NE(found.migrations, nullptr);
        EXPECT_EQ(found.migrations->size(), appMigrations().size());
        EXPECT_TRUE(found.lock.owns_lock());
    }
}

TEST_F(MigrationTest, FreshDatabaseGetsSchemaAndLedger)
{
    // The query below leaves out the `sqlite_autoindex_` names, which SQLite makes up itself for
    // UNIQUE and PRIMARY KEY constraints. `sqlite_sequence` is also SQLite's own, created for
    // AUTOINCREMENT columns, but it does stay in the list.
    applyMigrations(m_db, appMigrations());

    // The search table keeps its index in four tables of its own.
    EXPECT_EQ(rows(m_db, "SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite_autoindex_%' ORDER BY name"),
        (std::vector<std::string> { "table|_schema_migrations|_schema_migrations", "table|attachment|attachment", "table|folders|folders", "index|folders_by_parent|folders", "index|folders_by_uuid|folders", "index|folders_live_sibling_name|folders", "trigger|folders_uuid_at_insert|folders",
            "table|note|note", "index|note_by_date_modified|note", "index|note_by_uuid|note", "trigger|note_date_modified_at_insert|note", "index|note_folder_id|note",
            "view|note_save|note_save", "trigger|note_save_content|note_save",
            "table|note_search|note_search", "trigger|note_search_after_delete|note", "trigger|note_search_after_insert|note",
            "trigger|note_search_after_update|note", "table|note_search_config|note_search_config", "table|note_search_data|note_search_data",
            "table|note_search_docsize|note_search_docsize", "table|note_search_idx|note_search_idx",
            "trigger|note_sync_blob_at_change|note", "table|note_tag|note_tag", "index|note_tag_by_note|note_tag", "index|note_tags_unindexed|note", "trigger|note_uuid_at_insert|note", "table|note_version|note_version",
            "index|note_version_by_note|note_version", "table|sqlite_sequence|sqlite_sequence" }));
    // Each row reads name, type, not-null flag, default and primary key position. `notnull` is
    // quoted because NOTNULL is also an SQL operator in SQLite.
    EXPECT_EQ(rows(m_db, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('folders')"),
        (std::vector<std::string> { "id|INTEGER|0|NULL|1", "name|TEXT|0|NULL|0", "date_created|DATETIME|1|NULL|0", "parent_id|INTEGER|0|NULL|0",
            "deleted_at|DATETIME|0|NULL|0", "uuid|TEXT|0|NULL|0" }));
    // `dflt_value` holds the default as SQL text, which is why 'Untitled Note' keeps its quotes.
    // Columns added by later migrations stand at the end, in the order they were added.
    EXPECT_EQ(rows(m_db, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('note')"),
        (std::vector<std::string> { "id|INTEGER|0|NULL|1", "content|TEXT|1|NULL|0", "date_created|DATETIME|1|NULL|0", "folder_id|INTEGER|1|NULL|0",
            "title|TEXT|1|'Untitled Note'|0", "deleted_at|DATETIME|0|NULL|0", "date_modified|DATETIME|0|NULL|0",
            "pinned|INTEGER|1|0|0", "tags_indexed|INTEGER|1|0|0", "uuid|TEXT|0|NULL|0", "changed_elsewhere|INTEGER|1|0|0",
            "sync_unseen|INTEGER|1|0|0", "elsewhere_version|INTEGER|0|NULL|0", "sync_blob|BLOB|0|NULL|0" }));
    EXPECT_EQ(rows(m_db, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('attachment')"),
        (std::vector<std::string> { "id|INTEGER|0|NULL|1", "hash|TEXT|1|NULL|0", "type|TEXT|1|NULL|0", "name|TEXT|1|NULL|0", "size|INTEGER|1|NULL|0",
            "bytes|BLOB|1|NULL|0", "created_at|DATETIME|1|NULL|0" }));
    EXPECT_EQ(rows(m_db, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('_schema_migrations')"),
        (std::vector<std::string> { "version|BIGINT|0|NULL|1", "description|TEXT|1|NULL|0", "installed_on|TIMESTAMP|1|CURRENT_TIMESTAMP|0",
            "success|BOOLEAN|1|NULL|0", "checksum|BLOB|1|NULL|0", "execution_time|BIGINT|1|NULL|0" }));

    auto const migrations = appMigrations();
    // The run time and the time stamp differ from run to run, so only their form is tested, and
    // each yields 1. The first row thus reads "1|create_folders_table|1|48|", then the digest in
    // uppercase, then "|1|1".
    auto const ledger = rows(m_db,
        "SELECT version, description, success, length(checksum), hex(checksum), execution_time >= 0, "
        "installed_on GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]' "
        "FROM _schema_migrations ORDER BY version");
    ASSERT_EQ(ledger.size(), migrations.size());
    for (std::size_t i = 0; i < migrations.size(); ++i) {
        std::string digest = hex(migrationChecksum(migrations[i].sql));
        for (char& c : digest)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(ledger[i], std::to_string(migrations[i].version) + "|" + migrations[i].description + "|1|48|" + digest + "|1|1");
    }
}

TEST_F(MigrationTest, LaterRunChangesNothing)
{
    applyMigrations(m_db, appMigrations());
    // Takes whole rows and not just their count, so that a second run which rewrote a checksum or
    // a time stamp could be noticed as well.
    auto const before = rows(m_db, "SELECT * FROM _schema_migrations ORDER BY version");

    applyMigrations(m_db, appMigrations());

    EXPECT_EQ(rows(m_db, "SELECT * FROM _schema_migrations ORDER BY version"), before);
}

TEST_F(MigrationTest, DamagedLedgerStopsTheRun)
{
    struct Case {
        char const* name;
        std::function<void(Connection&)> setup;
        char const* message;
        std::vector<std::string> ledgerAfter;
        // How many of the tables `folders` and `note` exist after the refused run, as the text
        // that the count query returns.
        char const* schemaTablesAfter;
    };
    Case const cases[] = {
        { "altered checksum",
            [](Connection& db) {
                // Brings the database to version 2 and then replaces that checksum with 48 zero
                // bytes: the length is still right, only the content differs.
                applyMigrations(db, firstOf(2));
                db.executeScript("UPDATE _schema_migrations SET checksum = zeroblob(48) WHERE version = 2");
            },
            "migration 2 was previously applied but has been modified", { "1", "2" }, "2" },
        { "unknown version",
            [](Connection& db) {
                // An empty list creates the ledger table and nothing else, so a row can be planted
                // in it while the schema tables are still absent.
                applyMigrations(db, {});
                db.executeScript("INSERT INTO _schema_migrations VALUES (99, 'later', CURRENT_TIMESTAMP, TRUE, zeroblob(48), 1)");
            },
            "migration 99 was previously applied but is missing in the resolved migrations", { "99" }, "0" },
        { "failed row",
            [](Connection& db) {
                // The planted rows break more than one rule: 99 is unknown, and 2 has a wrong
                // checksum besides being marked as failed. The expected message names the failed
                // row, so that check has to come before the other two.
                applyMigrations(db, {});
                db.executeScript("INSERT INTO _schema_migrations VALUES (99, 'later', CURRENT_TIMESTAMP, TRUE, zeroblob(48), 1);"
                                 "INSERT INTO _schema_migrations VALUES (2, 'create_note_table', CURRENT_TIMESTAMP, FALSE, zeroblob(48), 1)");
            },
            "migration 2 is partially applied; fix and remove row from `_schema_migrations` table", { "2", "99" }, "0" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Each case damages its ledger for good, so it opens a database of its own and does not
        // use `m_db`.
        Connection db(dir.path() / "app.db", OpenMode::CreateIfMissing);
        c.setup(db);

        EXPECT_EQ(applyError(db, appMigrations()), c.message);

        EXPECT_EQ(rows(db, "SELECT version FROM _schema_migrations ORDER BY version"), c.ledgerAfter);
        EXPECT_EQ(rows(db, "SELECT count(*) FROM sqlite_master WHERE name IN ('folders', 'note')"), std::vector<std::string> { c.schemaTablesAfter });
        EXPECT_EQ(rows(db, "SELECT name FROM pragma_table_info('note') WHERE name = 'title'"), std::vector<std::string> {});
    }
}

TEST_F(MigrationTest, ExistingTablesWithoutLedgerFailAtTheTitleColumn)
{
    // Tables that were created outside the migrations, with `title` already in place. Migrations 1
    // and 2 accept tables that exist, so the first to fail is the one that adds the column.
    m_db.executeScript(
        "CREATE TABLE folders (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE, date_created DATETIME NOT NULL, parent_id INTEGER);"
        "CREATE TABLE note (id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT NOT NULL, date_created DATETIME NOT NULL,"
        " folder_id INTEGER NOT NULL, title TEXT NOT NULL DEFAULT 'Untitled Note');");

    EXPECT_EQ(applyError(m_db, appMigrations()),
        "while executing migration 3: error returned from database: (code: 1) duplicate column name: title");
    // The two that passed stay recorded; a failure does not undo the migrations before it.
    EXPECT_EQ(rows(m_db, "SELECT version FROM _schema_migrations ORDER BY version"), (std::vector<std::string> { "1", "2" }));
}

TEST_F(MigrationTest, FailingScriptLeavesNothingOfItself)
{
    // The second entry is a `Down` migration whose text is no SQL: had it been run, the error
    // would name migration 2. The third creates a table before it fails, so there is something to
    // roll back.
    std::vector<SchemaMigration> const migrations {
        { 1, "first", "CREATE TABLE kept (x);", MigrationKind::Up },
        { 2, "never run", "this is not sql", MigrationKind::Down },
        { 3, "broken", "CREATE TABLE half (x); INSERT INTO missing VALUES (1);", MigrationKind::Up },
    };

    EXPECT_EQ(applyError(m_db, migrations), "while executing migration 3: error returned from database: (code: 1) no such table: missing");
    // `half` is gone with its failed script, while `kept` from the first migration remains.
    EXPECT_EQ(rows(m_db, "SELECT name FROM sqlite_master WHERE name IN ('kept', 'half')"), std::vector<std::string> { "kept" });
    EXPECT_EQ(rows(m_db, "SELECT version FROM _schema_migrations"), std::vector<std::string> { "1" });
}

TEST_F(MigrationTest, TitleColumnIsDerivedFromTheFirstLine)
{
    struct Case {
        char const* content;
        char const* title;
    };
    // The title is the first line without surrounding spaces, and it needs a line feed to count as
    // one; otherwise, or if it is blank, the default stays. In a line that starts with "#", every
    // "#" is dropped: "## A # B" becomes " A  B" and, trimmed, "A  B" with two spaces. A "#" in
    // any other line is kept, and so is a carriage return.
    Case const cases[] = {
        { "# My note\nbody", "My note" },
        { "## A # B\nbody", "A  B" },
        { "no line feed at all", "Untitled Note" },
        { "   \nbody", "Untitled Note" },
        { "Windows line\r\nbody", "Windows line\r" },
        { "  padded  \nbody", "padded" },
        { "not # a heading\n", "not # a heading" },
    };
    // Stops at version 2, before the `title` column exists, so that the notes below are old rows
    // for which migration 3 has to derive a title.
    applyMigrations(m_db, firstOf(2));
    // The first folder in a new table gets id 1, which the inserted notes refer to.
    m_db.executeScript("INSERT INTO folders (name, date_created) VALUES ('f', datetime('now'))");
    for (auto const& c : cases) {
        Statement insert(m_db.handle(), "INSERT INTO note (content, date_created, folder_id) VALUES (?1, datetime('now'), 1)");
        // `SQLITE_STATIC` makes SQLite use the pointer without copying. That is fine here, as the
        // contents are string literals and outlive the statement; the -1 means the text ends at
        // its NUL.
        sqlite3_bind_text(insert.handle(), 1, c.content, -1, SQLITE_STATIC);
        insert.step();
    }

    applyMigrations(m_db, appMigrations());

    // Ids rise in insertion order, so sorting by id lines the titles up with the cases.
    auto const titles = rows(m_db, "SELECT title FROM note ORDER BY id");
    ASSERT_EQ(titles.size(), std::size(cases));
    for (std::size_t i = 0; i < titles.size(); ++i)
        EXPECT_EQ(titles[i], cases[i].title) << "content: " << cases[i].content;
}

TEST_F(MigrationTest, DeletingAFolderDeletesItsNotesAndChildren)
{
    applyMigrations(m_db, appMigrations());
    // Deleting the parent has to reach note 'a' directly and note 'b' through the child folder.
    // The schema has no delete trigger on `folders`, so this depends on foreign keys, which SQLite
    // by default enforces only on connections that switch them on.
    m_db.executeScript(
        "INSERT INTO folders (id, name, date_created) VALUES (1, 'parent', datetime('now'));"
        "INSERT INTO folders (id, name, date_created, parent_id) VALUES (2, 'child', datetime('now'), 1);"
        "INSERT INTO note (content, date_created, folder_id) VALUES ('a', datetime('now'), 1), ('b', datetime('now'), 2);"
        "DELETE FROM folders WHERE id = 1;");

    EXPECT_EQ(rows(m_db, "SELECT (SELECT count(*) FROM folders) || ',' || (SELECT count(*) FROM note)"), std::vector<std::string> { "0,0" });
}

// Search needs SQLite's full-text engine with the trigram tokenizer; a system without them must
// fail here, not at a user's first search.
TEST(SqliteFeatures, FullTextSearchWithTrigramsIsBuiltIn)
{
    // The option is asked for without its SQLITE_ prefix. There is no such option to ask about the
    // tokenizer, so a table that uses it is created below instead.
    ASSERT_TRUE(sqlite3_compileoption_used("ENABLE_FTS5")) << "this SQLite was built without FTS5";
    TempDir dir;
    Connection db(dir.path() / "probe.db", OpenMode::CreateIfMissing);
    EXPECT_NO_THROW(db.executeScript("CREATE VIRTUAL TABLE probe USING fts5(text, tokenize='trigram')"))
        << "this SQLite has no trigram tokenizer";
}

namespace {

// The ids of the notes whose title or content holds `text`, found through the search index.
std::vector<std::string> found(Connection& db, std::string const& text)
{
    // The index shares its row ids with `note`, so a `rowid` found here is a note's id.
    Statement query(db.handle(), "SELECT rowid FROM note_search WHERE note_search MATCH ?1 ORDER BY rowid");
    // The quotes make the text one FTS5 string, so the parenthesis in "a(b" is searched for and
    // not parsed as query syntax. The text must not contain a double quote itself, and it needs at
    // least three characters, since a trigram index matches nothing shorter.
    std::string phrase = "\"" + text + "\"";
    sqlite3_bind_text(query.handle(), 1, phrase.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::string> ids;
    while (query.step())
        ids.push_back(std::to_string(sqlite3_column_int64(query.handle(), 0)));
    return ids;
}

// FTS5's own check that the index holds exactly what the `note` table holds.
void expectIndexMatchesNotes(Connection& db)
{
    // The 1 in the `rank` column is what makes FTS5 compare the index with the table it takes its
    // content from; without it only the index's own structure is checked. A difference makes the
    // statement fail, which shows up as an exception.
    EXPECT_NO_THROW(db.executeScript("INSERT INTO note_search (note_search, rank) VALUES ('integrity-check', 1)"));
}

}

// The bridge runs every connection in defensive mode; the migration and its triggers must work there.
TEST_F(MigrationTest, SearchIndexIsFilledFromExistingNotesAndFollowsEveryWrite)
{
    // Set before the migrations run, so that both the scripts and the triggers they create work
    // under it. Defensive mode forbids, among other things, ordinary SQL writes to the tables in
    // which FTS5 keeps its index.
    ASSERT_EQ(sqlite3_db_config(m_db.handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr), SQLITE_OK);
    // The notes are added at version 3, while there is no search table yet. No trigger sees them,
    // so the upgrade itself has to fill the index.
    applyMigrations(m_db, firstOf(3));
    m_db.executeScript(
        "INSERT INTO folders (name, date_created) VALUES ('f', datetime('now'));"
        "INSERT INTO note (title, content, date_created, folder_id) VALUES"
        " ('Math', 'def compute_Zephyrine(x): pass', datetime('now'), 1),"
        " ('Quotes', 'print(\"a(b\")', datetime('now'), 1),"
        " ('Ünïcode title', 'plain', datetime('now'), 1);");

    applyMigrations(m_db, appMigrations());

    expectIndexMatchesNotes(m_db);
    // "phyrin" lies in the middle of "compute_Zephyrine", so this finds part of a word, and the
    // next line shows that case does not matter.
    EXPECT_EQ(found(m_db, "phyrin"), std::vector<std::string> { "1" });
    EXPECT_EQ(found(m_db, "PHYRIN"), std::vector<std::string> { "1" });
    EXPECT_EQ(found(m_db, "a(b"), std::vector<std::string> { "2" });
    EXPECT_EQ(found(m_db, "nïc"), std::vector<std::string> { "3" });

    // One write of each kind, since insert, update and delete each have their own trigger. The new
    // note gets id 4.
    m_db.executeScript(
        "INSERT INTO note (title, content, date_created, folder_id) VALUES ('New', 'fresh words', datetime('now'), 1);"
        "UPDATE note SET content = 'rewritten' WHERE id = 1;"
        "UPDATE note SET title = 'Renamed' WHERE id = 2;"
        "DELETE FROM note WHERE id = 3;");

    expectIndexMatchesNotes(m_db);
    EXPECT_EQ(found(m_db, "fresh"), std::vector<std::string> { "4" });
    // The old words must be gone as well as the new ones found. An update trigger that only added
    // the new text would leave "phyrin" pointing at note 1.
    EXPECT_EQ(found(m_db, "phyrin"), std::vector<std::string> {});
    EXPECT_EQ(found(m_db, "rewrit"), std::vector<std::string> { "1" });
    EXPECT_EQ(found(m_db, "renamed"), std::vector<std::string> { "2" });
    EXPECT_EQ(found(m_db, "Quotes"), std::vector<std::string> {});
    EXPECT_EQ(found(m_db, "plain"), std::vector<std::string> {});

    // A folder's cascade removes its notes from the index as well.
    m_db.executeScript("DELETE FROM folders WHERE id = 1");
    expectIndexMatchesNotes(m_db);
    EXPECT_EQ(found(m_db, "rewrit"), std::vector<std::string> {});
    EXPECT_EQ(rows(m_db, "SELECT count(*) FROM note_search"), std::vector<std::string> { "0" });
}

// An older build refuses a database this one migrated with its existing message, and neither
// build loses a row on the way.
TEST_F(MigrationTest, OlderBuildRefusesTheMigratedDatabaseAndEveryRowSurvives)
{
    applyMigrations(m_db, firstOf(3));
    m_db.executeScript(
        "INSERT INTO folders (name, date_created) VALUES ('f', datetime('now'));"
        "INSERT INTO note (title, content, date_created, folder_id) VALUES ('a', 'one', datetime('now'), 1), ('b', 'two', datetime('now'), 1);");
    // Queries afresh on each call. The columns are named because later migrations add more, and
    // `SELECT *` would then differ although no row was lost.
    auto const notes = [&] { return rows(m_db, "SELECT id, title, content, folder_id, date_created FROM note ORDER BY id"); };
    auto const before = notes();

    applyMigrations(m_db, appMigrations());
    EXPECT_EQ(notes(), before);

    // The first three migrations stand for an older build. The ledger holds 15 versions by now,
    // and the first one that build does not know is 4, so it stops there without touching
    // anything.
    EXPECT_EQ(applyError(m_db, firstOf(3)), "migration 4 was previously applied but is missing in the resolved migrations");
    EXPECT_EQ(notes(), before);
    EXPECT_EQ(rows(m_db, "SELECT version FROM _schema_migrations ORDER BY version"), (std::vector<std::string> { "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15" }));

    // The newer build opens it again as if nothing happened.
    applyMigrations(m_db, appMigrations());
    EXPECT_EQ(notes(), before);
    expectIndexMatchesNotes(m_db);
}
