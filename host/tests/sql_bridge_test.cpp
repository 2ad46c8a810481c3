#include "sql_bridge_fixture.hpp"

#include "migrations/app_migrations.hpp"
#include "sql_bridge/connection.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

using namespace nimbo;

TEST_F(SqlBridgeTest, LoadCreatesFolderAndWalDatabaseWithTheSchema)
{
    // Neither of these two folders exists, so the load has to create the whole chain down to
    // com.app.nimbo before SQLite can create the file in it.
    auto const base = m_dir.path() / "missing" / "parents";
    MigrationRegistry migrations;
    migrations.registerMigrations("sqlite:app.db", appMigrations());
    SqlBridge bridge([&] { return std::optional(base); }, migrations);

    EXPECT_EQ(ok(bridge.load("sqlite:app.db")), "sqlite:app.db");

    auto const file = base / "com.app.nimbo" / "app.db";
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    // WAL mode is recorded in the database file itself, which is why a separate read-only
    // connection reports it too.
    EXPECT_EQ(pragma(file, "journal_mode"), "wal");
    // SQLite adds sqlite_sequence by itself once a table is declared AUTOINCREMENT, so its
    // presence checks that part of the schema. The underscore sorts before the lowercase letters,
    // which puts _schema_migrations first.
    EXPECT_EQ(ok(bridge.select("sqlite:app.db",
                  "SELECT name FROM sqlite_master WHERE name IN ('_schema_migrations', 'folders', 'note', 'sqlite_sequence') ORDER BY name", {})),
        Json::parse(R"([{"name":"_schema_migrations"},{"name":"folders"},{"name":"note"},{"name":"sqlite_sequence"}])"));
    Json const ledger = Json::array({ { { "n", appMigrations().size() } } });
    EXPECT_EQ(ok(bridge.select("sqlite:app.db", "SELECT count(*) AS n FROM _schema_migrations", {})), ledger);

    // Loading again in the same process checks the ledger again, applies nothing and replaces the pool.
    EXPECT_EQ(ok(bridge.load("sqlite:app.db")), "sqlite:app.db");
    EXPECT_EQ(ok(bridge.select("sqlite:app.db", "SELECT count(*) AS n FROM _schema_migrations", {})), ledger);
}

TEST_F(SqlBridgeTest, LaterRunFindsTheDatabaseUpToDate)
{
    // The bridge already exists at this point; it looks the migrations up when it loads a URL, so
    // registering them now is early enough, but after the load it would be too late.
    m_migrations.registerMigrations("sqlite:app.db", appMigrations());
    ok(m_bridge.load("sqlite:app.db"));
    // Whole rows are kept rather than a count, so a ledger row rewritten by the second run would
    // show as well as an added one.
    auto const ledger = ok(m_bridge.select("sqlite:app.db", "SELECT * FROM _schema_migrations", {}));
    m_bridge.closeAll();

    MigrationRegistry nextRun;
    nextRun.registerMigrations("sqlite:app.db", appMigrations());
    // A second bridge with its own registry over the same folder plays the next start of the
    // application: it shares nothing with the first but the files.
    SqlBridge bridge([this] { return std::optional(m_dir.path() / "config"); }, nextRun);

    EXPECT_EQ(ok(bridge.load("sqlite:app.db")), "sqlite:app.db");
    EXPECT_EQ(ok(bridge.select("sqlite:app.db", "SELECT * FROM _schema_migrations", {})), ledger);
}

TEST_F(SqlBridgeTest, AnExistingFileInAnotherJournalModeIsLoadedInWal)
{
    // As an older build left it: created outside the bridge, in SQLite's default mode.
    auto const file = databaseDir() / "old.db";
    {
        // The folder is there because SetUp has loaded a database into it. The block closes this
        // connection before the bridge opens the file, so nothing else holds it while its journal
        // mode changes.
        Connection existing(file, OpenMode::CreateIfMissing);
        existing.executeScript("CREATE TABLE kept (x); INSERT INTO kept VALUES (7)");
    }
    // Without this starting point the check for WAL at the end would prove nothing.
    ASSERT_EQ(pragma(file, "journal_mode"), "delete");

    ok(m_bridge.load("sqlite:old.db"));

    EXPECT_EQ(ok(m_bridge.select("sqlite:old.db", "SELECT x FROM kept", {})), Json::parse(R"([{"x":7}])"));
    EXPECT_EQ(pragma(file, "journal_mode"), "wal");
}

TEST_F(SqlBridgeTest, LoadRefusesAFileThatIsASymbolicLinkAndLeavesItsTargetAlone)
{
    auto const outside = m_dir.path() / "outside";
    std::filesystem::create_directories(outside / "folder");
    std::ofstream(outside / "notes.db") << "not for the page";
    struct Case {
        char const* name;
        std::filesystem::path target;
    };
    // A link to a real file, one to nothing and one to a folder. The dangling one matters because
    // opening it with creation allowed would make a new file at the link's target.
    Case const cases[] = {
        { "to-a-file.db", outside / "notes.db" },
        { "dangling.db", outside / "missing.db" },
        { "to-a-folder.db", outside / "folder" },
    };
    for (auto const& c : cases) {
        auto const link = databaseDir() / c.name;
        std::filesystem::create_symlink(c.target, link);
        std::string const url = std::string("sqlite:") + c.name;
        EXPECT_EQ(failure(m_bridge.load(url)), "Couldn't open database file " + link.string() + ": it is a symbolic link");
        EXPECT_EQ(failure(m_bridge.select(url, "SELECT 1", {})), "database " + url + " not loaded");
    }

    // Lists everything below the outside folder. A missing.db created through the dangling link,
    // or a journal file left beside notes.db, would be an extra entry and fail the comparison.
    std::set<std::filesystem::path> found;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(outside))
        found.insert(entry.path());
    EXPECT_EQ(found, (std::set { outside / "folder", outside / "notes.db" }));
    std::ifstream notes(outside / "notes.db");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(notes), {}), "not for the page");
}

TEST_F(SqlBridgeTest, LoadRefusesWhatItCannotOpen)
{
    // The scheme is matched with its case, so SQLITE: is refused just as another scheme or a URL
    // without a colon is.
    for (std::string const url : { "app.db", "postgres:app.db", "SQLITE:app.db", "sqlite", "" })
        EXPECT_EQ(failure(m_bridge.load(url)), "invalid connection url: " + url);

    // A plain file stands where the configuration folder should be, so creating com.app.nimbo
    // below it fails with the system's "Not a directory".
    std::ofstream(m_dir.path() / "file") << "not a folder";
    MigrationRegistry migrations;
    SqlBridge noFolder([] { return std::optional<std::filesystem::path>(); }, migrations);
    SqlBridge folderUnderAFile([this] { return std::optional(m_dir.path() / "file"); }, migrations);
    EXPECT_EQ(failure(noFolder.load("sqlite:app.db")), "No App config path was found!");
    EXPECT_EQ(failure(folderUnderAFile.load("sqlite:app.db")), "Couldn't create app config dir " + (m_dir.path() / "file" / "com.app.nimbo").string() + ": Not a directory");

    // A failed load registers nothing.
    EXPECT_EQ(failure(m_bridge.select("sqlite:app.db", "SELECT 1", {})), "database sqlite:app.db not loaded");
}

TEST_F(SqlBridgeTest, FailedLoadStaysFailedUntilTheCauseIsGone)
{
    // "CREATE TABLE" stops in the middle of a statement, which SQLite reports as incomplete input
    // under its general error code 1. The bridge puts the migration's version in front.
    std::string const broken = "while executing migration 1: error returned from database: (code: 1) incomplete input";
    m_migrations.registerMigrations("sqlite:bad.db", { { 1, "broken", "CREATE TABLE", MigrationKind::Up } });

    // Every load checks again; none leaves a connection that later statements could use.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(failure(m_bridge.load("sqlite:bad.db")), broken);
        EXPECT_EQ(failure(m_bridge.select("sqlite:bad.db", "SELECT 1", {})), "database sqlite:bad.db not loaded");
    }

    // Registering a URL again replaces its earlier list; otherwise the broken SQL would still run
    // first. The load also shows that the failed attempts left nothing in the ledger that refuses
    // version 1 with other SQL.
    m_migrations.registerMigrations("sqlite:bad.db", { { 1, "mended", "CREATE TABLE t (x);", MigrationKind::Up } });
    EXPECT_EQ(ok(m_bridge.load("sqlite:bad.db")), "sqlite:bad.db");
    EXPECT_EQ(ok(m_bridge.select("sqlite:bad.db", "SELECT count(*) AS n FROM t", {})), Json::parse(R"([{"n":0}])"));
}

TEST_F(SqlBridgeTest, ALedgerDamagedSinceTheLastLoadFailsTheNextAndDropsTheOpenPool)
{
    m_migrations.registerMigrations("sqlite:app.db", appMigrations());
    ok(m_bridge.load("sqlite:app.db"));
    ok(m_bridge.execute("sqlite:app.db", "INSERT INTO folders (name, date_created) VALUES ('Kept', 0)", {}));

    // Another program (an older or newer build, a user's tool) changes the ledger meanwhile.
    auto const file = databaseDir() / "app.db";
    // Kept as hex so that the same bytes can be written back below as an x'...' literal.
    auto const checksum = ok(m_bridge.select("sqlite:app.db", "SELECT hex(checksum) AS h FROM _schema_migrations WHERE version = 2", {}))[0]["h"].get<std::string>();
    auto outside = [&](std::string const& sql) {
        Connection plain(file, OpenMode::ExistingOnly);
        plain.executeScript(sql);
    };
    // Only the recorded checksum changes. The tables and their rows stay as they were, so the load
    // fails because of the ledger alone.
    outside("UPDATE _schema_migrations SET checksum = zeroblob(48) WHERE version = 2");

    // The first attempt finds the pool of the earlier load still open and has to drop it; the
    // second starts with none. Both must end with the URL not loaded.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(failure(m_bridge.load("sqlite:app.db")), "migration 2 was previously applied but has been modified");
        EXPECT_EQ(failure(m_bridge.select("sqlite:app.db", "SELECT name FROM folders", {})), "database sqlite:app.db not loaded");
    }

    // With the old checksum back, the load succeeds, and the folder row shows that the failed
    // loads left the data alone.
    outside("UPDATE _schema_migrations SET checksum = x'" + checksum + "' WHERE version = 2");
    ok(m_bridge.load("sqlite:app.db"));
    EXPECT_EQ(ok(m_bridge.select("sqlite:app.db", "SELECT name FROM folders", {})), Json::parse(R"([{"name":"Kept"}])"));
}

TEST_F(SqlBridgeTest, ConcurrentLoadsAnswerOnlyOnceMigrated)
{
    // The second migration is slow, so a load that answered before it finished would see one row.
    m_migrations.registerMigrations("sqlite:app.db",
        { { 1, "first", "CREATE TABLE a (x);", MigrationKind::Up },
            { 2, "slow", "CREATE TABLE b AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000) SELECT count(*) AS n FROM c;",
                MigrationKind::Up } });

    auto loadAndCount = [this] {
        ok(m_bridge.load("sqlite:app.db"));
        return ok(m_bridge.select("sqlite:app.db", "SELECT count(*) AS n FROM _schema_migrations", {}));
    };
    // The async policy forces two real threads. The default policy may put both calls off until
    // get(), which would run them one after the other.
    auto first = std::async(std::launch::async, loadAndCount);
    auto second = std::async(std::launch::async, loadAndCount);

    // One ledger row for each migration. If both loads applied them, the second CREATE TABLE a
    // would fail, and ok() would report it.
    Json const applied = Json::parse(R"([{"n":2}])");
    EXPECT_EQ(first.get(), applied);
    EXPECT_EQ(second.get(), applied);
}

TEST_F(SqlBridgeTest, ExecuteReportsChangesAndLastInsertId)
{
    execute("CREATE TABLE folders (id INTEGER PRIMARY KEY, name TEXT)");
    execute("CREATE TABLE note (id INTEGER PRIMARY KEY, content TEXT, folder_id INTEGER)");
    // The answer is a pair: rows changed, then the last inserted row id. Here the id is given as
    // 3; the note table below starts counting at 1.
    EXPECT_EQ(execute("INSERT INTO folders (id, name) VALUES ($1, $2)", { 3, "three" }), Json::parse("[1,3]"));
    EXPECT_EQ(execute("INSERT INTO note (content, folder_id) VALUES ($1, $2)", { "a", 3 }), Json::parse("[1,1]"));
    EXPECT_EQ(execute("INSERT INTO note (content, folder_id) VALUES ($1, $2)", { "b", 4 }), Json::parse("[1,2]"));

    // The number 3 is bound as a float yet stored and matched as the integer 3.
    EXPECT_EQ(select("SELECT id, folder_id FROM note WHERE folder_id = $1", { 3 }), Json::parse(R"([{"id":1,"folder_id":3}])"));
    // Json compares 3 and 3.0 as equal, so the comparison above can't tell them apart; the type
    // has to be asked for. The column's INTEGER affinity turns the bound 3.0 into 3.
    EXPECT_TRUE(select("SELECT folder_id FROM note WHERE id = 1")[0]["folder_id"].is_number_integer());

    // With one value for two placeholders, $2 stays NULL, and id = NULL is true for no row, so
    // nothing changes.
    EXPECT_EQ(execute("UPDATE note SET content = $1 WHERE id = $2", { "changed" })[0], 0);
    EXPECT_EQ(execute("UPDATE note SET content = $1 WHERE id = $2", { "changed", 2 })[0], 1);
    EXPECT_EQ(select("SELECT id, content FROM note ORDER BY id"), Json::parse(R"([{"id":1,"content":"a"},{"id":2,"content":"changed"}])"));
    EXPECT_EQ(execute("DELETE FROM note")[0], 2);

    // A statement that changes no rows reports none, not the count of an earlier one.
    EXPECT_EQ(execute("CREATE TABLE other (x)")[0], 0);
}

TEST_F(SqlBridgeTest, PreloadOpensEachListedDatabase)
{
    // Settings without a preload list are valid and mean that there is nothing to open; an
    // exception here would fail the test.
    m_bridge.preload(Json::object());
    m_bridge.preload(Json::parse(R"({"preload":["sqlite:folders_nimbo.db","sqlite:extra.db"]})"));

    EXPECT_EQ(pragma(databaseDir() / "folders_nimbo.db", "journal_mode"), "wal");
    ok(m_bridge.select("sqlite:folders_nimbo.db", "SELECT 1", {}));
    ok(m_bridge.select("sqlite:extra.db", "SELECT 1", {}));

    // The list is worked through in order and stops at the first bad URL with an exception, so
    // after.db, which comes later, must not be created.
    try {
        m_bridge.preload(Json::parse(R"({"preload":["sqlite:fine.db","bad","sqlite:after.db"]})"));
        FAIL() << "preload accepted a bad URL";
    } catch (std::runtime_error const& error) {
        EXPECT_STREQ(error.what(), "invalid connection url: bad");
    }
    EXPECT_FALSE(std::filesystem::exists(databaseDir() / "after.db"));
}

TEST_F(SqlBridgeTest, UrlsNameOnlyFilesDirectlyInTheDatabaseFolder)
{
    using namespace std::string_literals;
    // The s suffix keeps the NUL in the last URL; as a plain C string it would end at "sqlite:x",
    // which is a valid URL. With it, the expected text is "invalid connection url: sqlite:x".
    for (std::string const& url : { "sqlite:../x.db"s, "sqlite:../../x.db"s, "sqlite:/tmp/nimbo-absolute.db"s, "sqlite:sub/x.db"s, "sqlite:sub\\x.db"s,
             "sqlite:.."s, "sqlite:."s, "sqlite:"s, "sqlite:./x.db"s, "sqlite:x\0y.db"s }) {
        // An error text ends at a NUL byte.
        EXPECT_EQ(failure(m_bridge.load(url)), ("invalid connection url: " + url).c_str());
    }
    // Seen from config/com.app.nimbo, ../../x.db would land here and ../x.db in config, the next
    // line.
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "x.db"));
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "config" / "x.db"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/nimbo-absolute.db"));

    // Dots are fine inside a name. Only a name that is exactly "." or "..", or one with a
    // separator, leads out of the folder or names no file in it.
    for (std::string const name : { "plain.db", "..db", "a..b", "with space.db", "no-extension", "ünï.db" }) {
        EXPECT_EQ(ok(m_bridge.load("sqlite:" + name)), "sqlite:" + name);
        EXPECT_TRUE(std::filesystem::is_regular_file(databaseDir() / name)) << name;
    }
}
