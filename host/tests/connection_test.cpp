/*
 * Checks which SQL the bridge lets through and how SQLite's errors come out of it. Tables of
 * statements are sent through the bridge's execute and select calls, and each failure is compared
 * with its exact code and message. Where a refusal could still have had an effect, the test then
 * looks at the files or reads the database back. One test opens Connection directly to cover
 * symbolic links, and the last registers migrations before loading a database.
 */
#include "sql_bridge_fixture.hpp"

#include "migrations/schema_migration.hpp"
#include "sql_bridge/connection.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

using namespace nimbo;

TEST_F(SqlBridgeTest, DatabaseErrorsCarryExtendedCodes)
{
    // These rows prepare the failures below: "taken" makes the next insert a duplicate, and no
    // folder has id 99.
    execute("CREATE TABLE folders (id INTEGER PRIMARY KEY, name TEXT UNIQUE)");
    execute("CREATE TABLE note (id INTEGER PRIMARY KEY, folder_id INTEGER NOT NULL REFERENCES folders(id))");
    execute("INSERT INTO folders (name) VALUES ('taken')");

    struct Case {
        char const* query;
        char const* error;
    };
    // An extended code holds the primary code in its low byte: 2067 = 8 * 256 + 19, 787 = 3 * 256
    // + 19 and 1299 = 5 * 256 + 19, where 19 is SQLite's general constraint error. Errors without
    // a finer code keep the plain one, here 1.
    Case const cases[] = {
        { "INSERT INTO folders (name) VALUES ('taken')", "error returned from database: (code: 2067) UNIQUE constraint failed: folders.name" },
        { "INSERT INTO note (folder_id) VALUES (99)", "error returned from database: (code: 787) FOREIGN KEY constraint failed" },
        { "INSERT INTO note (folder_id) VALUES (NULL)", "error returned from database: (code: 1299) NOT NULL constraint failed: note.folder_id" },
        { "SELEC 1", "error returned from database: (code: 1) near \"SELEC\": syntax error" },
        { "SELECT * FROM missing", "error returned from database: (code: 1) no such table: missing" },
    };
    // Each statement fails, so sending it twice changes nothing, and both calls must report the
    // same text.
    for (auto const& c : cases) {
        EXPECT_EQ(failure(m_bridge.execute(loaded, c.query, {})), c.error);
        EXPECT_EQ(failure(m_bridge.select(loaded, c.query, {})), c.error);
    }
}

TEST_F(SqlBridgeTest, TheAuthorizerRefusesWhatReachesOtherFilesOrTheSchema)
{
    execute("CREATE TABLE t (x)");
    // No statement may create this file; that is checked after the loop.
    std::string const elsewhere = (m_dir.path() / "elsewhere.db").string();
    std::string const refused = "error returned from database: (code: 23) not authorized";
    struct Case {
        std::string query;
        std::string error; // Empty: allowed.
    };
    Case const cases[] = {
        { "ATTACH '" + elsewhere + "' AS other", refused },
        { "ATTACH ':memory:' AS other", refused },
        { "DETACH main", refused },
        // VACUUM INTO attaches its target while it runs, so the refusal comes from running it.
        { "VACUUM INTO '" + elsewhere + "'", "error returned from database: (code: 23) authorization denied" },
        { "PRAGMA writable_schema = ON", refused },
        { "PRAGMA main.WRITABLE_SCHEMA = 1", refused },
        { "PRAGMA schema_version = 99", refused },
        { "PRAGMA trusted_schema = ON", refused },
        { "SELECT load_extension('libnothing')", "error returned from database: (code: 1) not authorized to use function: load_extension" },
        // Defensive mode on its own keeps the schema table read-only.
        { "UPDATE sqlite_master SET sql = 'x'", "error returned from database: (code: 1) table sqlite_master may not be modified" },
        { "VACUUM", "" },
        { "PRAGMA writable_schema", "" },
        { "PRAGMA user_version = 3", "" },
        { "PRAGMA foreign_keys", "" },
        { "CREATE VIRTUAL TABLE search USING fts5(body)", "" },
        { "CREATE TRIGGER copy AFTER INSERT ON t BEGIN INSERT INTO search (body) VALUES (new.x); END", "" },
        { "INSERT INTO t VALUES ('found')", "" },
    };
    for (auto const& c : cases) {
        Answer const answer = m_bridge.execute(loaded, c.query, {});
        if (c.error.empty())
            EXPECT_TRUE(answer.ok) << c.query << ": " << answer.value.dump();
        else
            EXPECT_EQ(failure(answer), c.error) << c.query;
    }
    // Neither ATTACH nor VACUUM INTO got as far as creating its target.
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
    // The row was inserted into t, so finding it here shows that the trigger ran and filled the
    // index.
    EXPECT_EQ(select("SELECT body FROM search WHERE search MATCH 'found'"), Json::parse(R"([{"body":"found"}])"));
    EXPECT_EQ(pragma(databaseDir() / "test.db", "integrity_check"), "ok");
}

TEST_F(SqlBridgeTest, ThePageCannotLeaveWalOrMoveSQLitesFolders)
{
    std::string const refused = "error returned from database: (code: 23) not authorized";
    std::string const folder = std::filesystem::temp_directory_path().string();
    // The spellings vary on purpose: with a schema prefix, with quotes, in parentheses and in
    // capitals. Each must be recognised as a change of mode.
    std::string const queries[] = {
        "PRAGMA journal_mode = DELETE",
        "PRAGMA main.journal_mode = 'truncate'",
        "PRAGMA journal_mode(persist)",
        "PRAGMA JOURNAL_MODE = memory",
        "PRAGMA journal_mode = OFF",
        // SQLite takes any prefix of a mode's name, so '' means DELETE.
        "PRAGMA journal_mode = ''",
        "PRAGMA temp_store_directory = '" + folder + "'",
        "PRAGMA data_store_directory = '" + folder + "'",
    };
    for (auto const& query : queries) {
        EXPECT_EQ(failure(m_bridge.execute(loaded, query, {})), refused) << query;
        EXPECT_EQ(failure(m_bridge.select(loaded, query, {})), refused) << query;
    }
    // Looks at the file itself, to show that none of the refused statements changed the stored
    // mode.
    EXPECT_EQ(pragma(databaseDir() / "test.db", "journal_mode"), "wal");

    // Reading them stays allowed, and so does asking for the mode the file is kept in.
    Json const wal = Json::parse(R"([{"journal_mode":"wal"}])");
    EXPECT_EQ(select("PRAGMA journal_mode"), wal);
    EXPECT_EQ(select("PRAGMA journal_mode = WAL"), wal);
    select("PRAGMA temp_store_directory");
    select("PRAGMA data_store_directory");
}

TEST(Connection, RefusesAFileThatIsASymbolicLink)
{
    // What the bridge checks before opening can change before SQLite opens the file.
    TempDir dir;
    auto const target = dir.path() / "target.db";
    auto const link = dir.path() / "link.db";
    // The target does not exist yet; a symbolic link may point at nothing.
    std::filesystem::create_symlink(target, link);
    // 1550 = 6 * 256 + 14: the "unable to open" code 14 with SQLite's detail for a symbolic link.
    std::string const refused = "error returned from database: (code: 1550) unable to open database file";
    // The order false, true is needed: the first pass runs without a target, and its last line
    // creates the one the second pass expects.
    for (bool const targetExists : { false, true }) {
        for (OpenMode const mode : { OpenMode::CreateIfMissing, OpenMode::ExistingOnly }) {
            try {
                Connection opened(link, mode);
                // Records the failure without leaving the test, so the other combinations still
                // run.
                ADD_FAILURE() << "opened through a link, target existing: " << targetExists;
            } catch (std::runtime_error const& error) {
                EXPECT_EQ(error.what(), refused);
            }
        }
        // In the first pass this shows that CreateIfMissing did not create the target through the
        // link.
        EXPECT_EQ(std::filesystem::exists(target), targetExists);
        // Runs in both passes, hence IF NOT EXISTS.
        Connection(target, OpenMode::CreateIfMissing).executeScript("CREATE TABLE IF NOT EXISTS t (x)");
    }
}

TEST_F(SqlBridgeTest, MigrationsWithFullTextTablesAndTriggersRunOnDefensiveConnections)
{
    // Registration comes before the load so that the new database gets both versions. The search
    // table is an FTS5 table with external content: it keeps the index but reads the text from
    // note by id, so a new note becomes searchable only through the trigger.
    m_migrations.registerMigrations("sqlite:search.db",
        { { 1, "notes", "CREATE TABLE note (id INTEGER PRIMARY KEY, content TEXT NOT NULL);", MigrationKind::Up },
            { 2, "search",
                "CREATE VIRTUAL TABLE note_search USING fts5(content, content='note', content_rowid='id');"
                "CREATE TRIGGER note_search_insert AFTER INSERT ON note BEGIN "
                "INSERT INTO note_search (rowid, content) VALUES (new.id, new.content); END;",
                MigrationKind::Up } });
    EXPECT_EQ(ok(m_bridge.load("sqlite:search.db")), "sqlite:search.db");

    ok(m_bridge.execute("sqlite:search.db", "INSERT INTO note (content) VALUES ($1)", { "needle here" }));
    // The rowid found is the note's own id, as the trigger passes new.id on.
    EXPECT_EQ(ok(m_bridge.select("sqlite:search.db", "SELECT rowid AS id FROM note_search WHERE note_search MATCH 'needle'", {})), Json::parse(R"([{"id":1}])"));
    // Both versions must be recorded, not just the last one.
    EXPECT_EQ(ok(m_bridge.select("sqlite:search.db", "SELECT group_concat(version) AS v FROM _schema_migrations", {})), Json::parse(R"([{"v":"1,2"}])"));
}
