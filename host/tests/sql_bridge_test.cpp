#include "temp_dir.hpp"

#include "commands/runtime.hpp"
#include "migrations/app_migrations.hpp"
#include "migrations/migration_registry.hpp"
#include "sql_bridge/connection_pool.hpp"
#include "sql_bridge/sql_bridge.hpp"
#include "sql_bridge/sql_plugin.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace nimbo;
using namespace std::chrono_literals;

namespace {

Json ok(Answer const& answer)
{
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    return answer.value;
}

std::string failure(Answer const& answer)
{
    EXPECT_FALSE(answer.ok) << answer.value.dump();
    return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
}

// A pragma's value read over a separate plain connection, outside the bridge.
std::string pragma(std::filesystem::path const& file, char const* name)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, (std::string("PRAGMA ") + name).c_str(), -1, &statement, nullptr);
    std::string value = sqlite3_step(statement) == SQLITE_ROW ? reinterpret_cast<char const*>(sqlite3_column_text(statement, 0)) : "";
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

std::string const loaded = "sqlite:test.db";

// A bridge over a fresh configuration folder, with `sqlite:test.db` loaded (no migrations).
class SqlBridgeTest : public ::testing::Test {
protected:
    void SetUp() override { ok(m_bridge.load(loaded)); }

    std::filesystem::path databaseDir() const { return m_dir.path() / "config" / "com.app.nimbo"; }

    Json select(std::string const& query, std::vector<Json> const& values = {}) { return ok(m_bridge.select(loaded, query, values)); }
    Json execute(std::string const& query, std::vector<Json> const& values = {}) { return ok(m_bridge.execute(loaded, query, values)); }

    TempDir m_dir;
    MigrationRegistry m_migrations;
    SqlBridge m_bridge { [this] { return std::optional(m_dir.path() / "config"); }, m_migrations };
};

}

TEST_F(SqlBridgeTest, LoadCreatesFolderAndWalDatabaseWithTheSchema)
{
    auto const base = m_dir.path() / "missing" / "parents";
    MigrationRegistry migrations;
    migrations.registerMigrations("sqlite:app.db", appMigrations());
    SqlBridge bridge([&] { return std::optional(base); }, migrations);

    EXPECT_EQ(ok(bridge.load("sqlite:app.db")), "sqlite:app.db");

    auto const file = base / "com.app.nimbo" / "app.db";
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    EXPECT_EQ(pragma(file, "journal_mode"), "wal");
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
    m_migrations.registerMigrations("sqlite:app.db", appMigrations());
    ok(m_bridge.load("sqlite:app.db"));
    auto const ledger = ok(m_bridge.select("sqlite:app.db", "SELECT * FROM _schema_migrations", {}));
    m_bridge.closeAll();

    MigrationRegistry nextRun;
    nextRun.registerMigrations("sqlite:app.db", appMigrations());
    SqlBridge bridge([this] { return std::optional(m_dir.path() / "config"); }, nextRun);

    EXPECT_EQ(ok(bridge.load("sqlite:app.db")), "sqlite:app.db");
    EXPECT_EQ(ok(bridge.select("sqlite:app.db", "SELECT * FROM _schema_migrations", {})), ledger);
}

TEST_F(SqlBridgeTest, ExistingFileKeepsItsJournalMode)
{
    auto const file = databaseDir() / "old.db";
    {
        Connection existing(file, OpenMode::CreateIfMissing);
        existing.executeScript("CREATE TABLE kept (x); INSERT INTO kept VALUES (7)");
    }
    ASSERT_EQ(pragma(file, "journal_mode"), "delete");

    ok(m_bridge.load("sqlite:old.db"));

    EXPECT_EQ(ok(m_bridge.select("sqlite:old.db", "SELECT x FROM kept", {})), Json::parse(R"([{"x":7}])"));
    EXPECT_EQ(pragma(file, "journal_mode"), "delete");
}

TEST_F(SqlBridgeTest, LoadRefusesWhatItCannotOpen)
{
    for (std::string const url : { "app.db", "postgres:app.db", "SQLITE:app.db", "sqlite", "" })
        EXPECT_EQ(failure(m_bridge.load(url)), "invalid connection url: " + url);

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
    std::string const broken = "while executing migration 1: error returned from database: (code: 1) incomplete input";
    m_migrations.registerMigrations("sqlite:bad.db", { { 1, "broken", "CREATE TABLE", MigrationKind::Up } });

    // Every load checks again; none leaves a connection that later statements could use.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(failure(m_bridge.load("sqlite:bad.db")), broken);
        EXPECT_EQ(failure(m_bridge.select("sqlite:bad.db", "SELECT 1", {})), "database sqlite:bad.db not loaded");
    }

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
    auto const checksum = ok(m_bridge.select("sqlite:app.db", "SELECT hex(checksum) AS h FROM _schema_migrations WHERE version = 2", {}))[0]["h"].get<std::string>();
    auto outside = [&](std::string const& sql) {
        Connection plain(file, OpenMode::ExistingOnly);
        plain.executeScript(sql);
    };
    outside("UPDATE _schema_migrations SET checksum = zeroblob(48) WHERE version = 2");

    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(failure(m_bridge.load("sqlite:app.db")), "migration 2 was previously applied but has been modified");
        EXPECT_EQ(failure(m_bridge.select("sqlite:app.db", "SELECT name FROM folders", {})), "database sqlite:app.db not loaded");
    }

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
    auto first = std::async(std::launch::async, loadAndCount);
    auto second = std::async(std::launch::async, loadAndCount);

    Json const applied = Json::parse(R"([{"n":2}])");
    EXPECT_EQ(first.get(), applied);
    EXPECT_EQ(second.get(), applied);
}

TEST_F(SqlBridgeTest, RowsConvertByStorageClass)
{
    EXPECT_EQ(select("SELECT 42 AS integer, 1.5 AS real, 'text' AS text, x'01ff' AS blob, x'' AS empty, NULL AS null_value, "
                     "9e999 AS infinite, -9e999 AS negative_infinite, CAST(x'ff' AS TEXT) AS invalid, 'é€😀' AS unicode"),
        Json::parse(R"([{"integer":42,"real":1.5,"text":"text","blob":[1,255],"empty":[],"null_value":null,
                         "infinite":null,"negative_infinite":null,"invalid":null,"unicode":"é€😀"}])"));

    // Declared types do not matter, only what each value is stored as.
    execute("CREATE TABLE typed (created DATETIME, flag BOOLEAN, amount REAL)");
    execute("INSERT INTO typed VALUES ('2024-01-02 03:04:05', TRUE, 2)");
    EXPECT_EQ(select("SELECT created, flag, amount FROM typed"), Json::parse(R"([{"created":"2024-01-02 03:04:05","flag":1,"amount":2.0}])"));
    EXPECT_TRUE(select("SELECT amount FROM typed")[0]["amount"].is_number_float());

    EXPECT_EQ(select("SELECT 1 AS x, 2 AS y, 3 AS x"), Json::parse(R"([{"x":3,"y":2}])"));
    EXPECT_EQ(select("SELECT 1 WHERE 0"), Json::array());
}

TEST_F(SqlBridgeTest, InvalidUtf8TextBecomesNull)
{
    struct Case {
        char const* hex;
        bool valid;
    };
    Case const cases[] = {
        { "c3a9", true }, { "f09f9880", true }, { "f48fbfbf", true }, { "00", true },
        { "c328", false }, { "c0af", false }, { "e08080", false }, { "eda080", false }, { "f4908080", false }, { "e282", false }, { "80", false },
    };
    for (auto const& c : cases) {
        auto const value = select(std::string("SELECT CAST(x'") + c.hex + "' AS TEXT) AS t")[0]["t"];
        EXPECT_EQ(value.is_string(), c.valid) << c.hex;
    }
}

TEST_F(SqlBridgeTest, ValuesBindByNumber)
{
    struct Case {
        char const* query;
        char const* values;
        char const* row;
    };
    Case const cases[] = {
        { "SELECT $1 AS v, typeof($1) AS t", "[true]", R"({"v":"true","t":"text"})" },
        { "SELECT $1 AS v, typeof($1) AS t", "[[1,2]]", R"({"v":"[1,2]","t":"text"})" },
        { "SELECT $1 AS v, typeof($1) AS t", R"([{"a":"b"}])", R"({"v":"{\"a\":\"b\"}","t":"text"})" },
        { "SELECT $1 AS v, typeof($1) AS t", "[3]", R"({"v":3.0,"t":"real"})" },
        { "SELECT $1 AS v, typeof($1) AS t", "[null]", R"({"v":null,"t":"null"})" },
        { "SELECT $1 AS v, typeof($1) AS t", R"(["x"])", R"({"v":"x","t":"text"})" },
        { "SELECT $1 AS v", "[9007199254740993]", R"({"v":9007199254740992.0})" },
        { "SELECT $2 AS a, ? AS b, $1 AS c, ? AS d", R"(["one","two"])", R"({"a":"two","b":"one","c":"one","d":"two"})" },
        { "SELECT ? AS a, ?2 AS b, ? AS c", "[10,20,30]", R"({"a":10.0,"b":20.0,"c":20.0})" },
        { "SELECT $1 AS a, $1 AS b", "[5,6,7]", R"({"a":5.0,"b":5.0})" },
        // Binding stops at the first number past the end: $2 stays NULL although it exists.
        { "SELECT $1 AS a, $3 AS b, $2 AS c", "[1,2]", R"({"a":1.0,"b":null,"c":null})" },
        { "SELECT ? AS a, ? AS b", "[]", R"({"a":null,"b":null})" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(select(c.query, Json::parse(c.values).get<std::vector<Json>>()), Json::array({ Json::parse(c.row) })) << c.query << " " << c.values;
}

TEST_F(SqlBridgeTest, NamedParametersAreRefused)
{
    for (std::string const name : { ":x", "@x", "$x", "$1x", "$0" })
        EXPECT_EQ(failure(m_bridge.select(loaded, "SELECT " + name, { 1 })), "unsupported parameter name: " + name);
}

TEST_F(SqlBridgeTest, ExecuteReportsChangesAndLastInsertId)
{
    execute("CREATE TABLE folders (id INTEGER PRIMARY KEY, name TEXT)");
    execute("CREATE TABLE note (id INTEGER PRIMARY KEY, content TEXT, folder_id INTEGER)");
    EXPECT_EQ(execute("INSERT INTO folders (id, name) VALUES ($1, $2)", { 3, "three" }), Json::parse("[1,3]"));
    EXPECT_EQ(execute("INSERT INTO note (content, folder_id) VALUES ($1, $2)", { "a", 3 }), Json::parse("[1,1]"));
    EXPECT_EQ(execute("INSERT INTO note (content, folder_id) VALUES ($1, $2)", { "b", 4 }), Json::parse("[1,2]"));

    // The number 3 is bound as a float yet stored and matched as the integer 3.
    EXPECT_EQ(select("SELECT id, folder_id FROM note WHERE folder_id = $1", { 3 }), Json::parse(R"([{"id":1,"folder_id":3}])"));
    EXPECT_TRUE(select("SELECT folder_id FROM note WHERE id = 1")[0]["folder_id"].is_number_integer());

    EXPECT_EQ(execute("UPDATE note SET content = $1 WHERE id = $2", { "changed" })[0], 0);
    EXPECT_EQ(execute("UPDATE note SET content = $1 WHERE id = $2", { "changed", 2 })[0], 1);
    EXPECT_EQ(select("SELECT id, content FROM note ORDER BY id"), Json::parse(R"([{"id":1,"content":"a"},{"id":2,"content":"changed"}])"));
    EXPECT_EQ(execute("DELETE FROM note")[0], 2);

    // A statement that changes no rows reports none, not the count of an earlier one.
    EXPECT_EQ(execute("CREATE TABLE other (x)")[0], 0);
}

TEST_F(SqlBridgeTest, CachedStatementsForgetEarlierValues)
{
    execute("CREATE TABLE pairs (a, b)");
    execute("INSERT INTO pairs VALUES ($1, $2)", { 1, 2 });
    execute("INSERT INTO pairs VALUES ($1, $2)", { 3 });
    EXPECT_EQ(select("SELECT a, b FROM pairs ORDER BY a"), Json::parse(R"([{"a":1,"b":2},{"a":3,"b":null}])"));
}

TEST_F(SqlBridgeTest, QueryMustBeOneStatement)
{
    execute("CREATE TABLE t (x)");
    EXPECT_EQ(failure(m_bridge.execute(loaded, "INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)", {})), "query must be a single statement");
    EXPECT_EQ(select("SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":0}])"));
    // Trailing semicolons and comments are not a second statement.
    EXPECT_EQ(execute("INSERT INTO t VALUES (1); -- done\n;")[0], 1);
}

TEST_F(SqlBridgeTest, DatabaseErrorsCarryExtendedCodes)
{
    execute("CREATE TABLE folders (id INTEGER PRIMARY KEY, name TEXT UNIQUE)");
    execute("CREATE TABLE note (id INTEGER PRIMARY KEY, folder_id INTEGER NOT NULL REFERENCES folders(id))");
    execute("INSERT INTO folders (name) VALUES ('taken')");

    struct Case {
        char const* query;
        char const* error;
    };
    Case const cases[] = {
        { "INSERT INTO folders (name) VALUES ('taken')", "error returned from database: (code: 2067) UNIQUE constraint failed: folders.name" },
        { "INSERT INTO note (folder_id) VALUES (99)", "error returned from database: (code: 787) FOREIGN KEY constraint failed" },
        { "INSERT INTO note (folder_id) VALUES (NULL)", "error returned from database: (code: 1299) NOT NULL constraint failed: note.folder_id" },
        { "SELEC 1", "error returned from database: (code: 1) near \"SELEC\": syntax error" },
        { "SELECT * FROM missing", "error returned from database: (code: 1) no such table: missing" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(failure(m_bridge.execute(loaded, c.query, {})), c.error);
        EXPECT_EQ(failure(m_bridge.select(loaded, c.query, {})), c.error);
    }
}

TEST_F(SqlBridgeTest, CloseAndNotLoaded)
{
    std::string const unknown = "sqlite:never.db";
    EXPECT_EQ(failure(m_bridge.execute(unknown, "SELECT 1", {})), "database sqlite:never.db not loaded");
    EXPECT_EQ(failure(m_bridge.select(unknown, "SELECT 1", {})), "database sqlite:never.db not loaded");
    EXPECT_EQ(failure(m_bridge.close(unknown)), "database sqlite:never.db not loaded");

    ok(m_bridge.load("sqlite:second.db"));
    EXPECT_EQ(ok(m_bridge.close(std::string("sqlite:second.db"))), true);
    EXPECT_EQ(failure(m_bridge.select("sqlite:second.db", "SELECT 1", {})), "attempted to acquire a connection on a closed pool");
    ok(m_bridge.select(loaded, "SELECT 1", {}));

    EXPECT_EQ(ok(m_bridge.close(std::nullopt)), true);
    EXPECT_EQ(failure(m_bridge.execute(loaded, "SELECT 1", {})), "attempted to acquire a connection on a closed pool");

    // Loading again opens a fresh pool.
    ok(m_bridge.load(loaded));
    EXPECT_EQ(select("SELECT 1 AS one"), Json::parse(R"([{"one":1}])"));
}

TEST_F(SqlBridgeTest, PreloadOpensEachListedDatabase)
{
    m_bridge.preload(Json::object());
    m_bridge.preload(Json::parse(R"({"preload":["sqlite:folders_nimbo.db","sqlite:extra.db"]})"));

    EXPECT_EQ(pragma(databaseDir() / "folders_nimbo.db", "journal_mode"), "wal");
    ok(m_bridge.select("sqlite:folders_nimbo.db", "SELECT 1", {}));
    ok(m_bridge.select("sqlite:extra.db", "SELECT 1", {}));

    try {
        m_bridge.preload(Json::parse(R"({"preload":["sqlite:fine.db","bad","sqlite:after.db"]})"));
        FAIL() << "preload accepted a bad URL";
    } catch (std::runtime_error const& error) {
        EXPECT_STREQ(error.what(), "invalid connection url: bad");
    }
    EXPECT_FALSE(std::filesystem::exists(databaseDir() / "after.db"));
}

TEST_F(SqlBridgeTest, RequestsThatEndedTheHostAnswerAnError)
{
    struct Case {
        char const* query;
        char const* error;
    };
    Case const cases[] = {
        { "", "query is empty" },
        { " ", "query is empty" },
        { "-- c", "query is empty" },
        { ";", "query is empty" },
        // SQLite quotes the path's invalid byte in its message; the text carries U+FFFD instead.
        { "SELECT json_extract('{}', CAST(x'ff' AS TEXT))", "error returned from database: (code: 1) JSON path error near '\xEF\xBF\xBD'" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(failure(m_bridge.execute(loaded, c.query, {})), c.error) << c.query;
        EXPECT_EQ(failure(m_bridge.select(loaded, c.query, {})), c.error) << c.query;
    }
    // The connections that failed are still good.
    EXPECT_EQ(select("SELECT 1 AS one"), Json::parse(R"([{"one":1}])"));
}

TEST_F(SqlBridgeTest, IntegersBeyondWhatADoubleHoldsCrossAsText)
{
    struct Case {
        char const* sql;
        Json value;
    };
    Case const cases[] = {
        { "9223372036854775807", "9223372036854775807" },
        { "-9223372036854775808", "-9223372036854775808" },
        { "9007199254740992", "9007199254740992" },
        { "-9007199254740992", "-9007199254740992" },
        { "9007199254740991", 9007199254740991 },
        { "-9007199254740991", -9007199254740991 },
        { "0", 0 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(select(std::string("SELECT ") + c.sql + " AS v")[0]["v"], c.value) << c.sql;

    // The text finds its row again: an INTEGER column compares it as the integer it spells.
    execute("CREATE TABLE big (id INTEGER PRIMARY KEY, body TEXT)");
    execute("INSERT INTO big VALUES (9223372036854775807, 'max')");
    auto const id = select("SELECT id FROM big")[0]["id"];
    EXPECT_EQ(select("SELECT body FROM big WHERE id = $1", { id }), Json::parse(R"([{"body":"max"}])"));
}

TEST_F(SqlBridgeTest, UrlsNameOnlyFilesDirectlyInTheDatabaseFolder)
{
    using namespace std::string_literals;
    for (std::string const& url : { "sqlite:../x.db"s, "sqlite:../../x.db"s, "sqlite:/tmp/nimbo-absolute.db"s, "sqlite:sub/x.db"s, "sqlite:sub\\x.db"s,
             "sqlite:.."s, "sqlite:."s, "sqlite:"s, "sqlite:./x.db"s, "sqlite:x\0y.db"s }) {
        // An error text ends at a NUL byte.
        EXPECT_EQ(failure(m_bridge.load(url)), ("invalid connection url: " + url).c_str());
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "x.db"));
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "config" / "x.db"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/nimbo-absolute.db"));

    for (std::string const name : { "plain.db", "..db", "a..b", "with space.db", "no-extension", "ünï.db" }) {
        EXPECT_EQ(ok(m_bridge.load("sqlite:" + name)), "sqlite:" + name);
        EXPECT_TRUE(std::filesystem::is_regular_file(databaseDir() / name)) << name;
    }
}

TEST_F(SqlBridgeTest, TheAuthorizerRefusesWhatReachesOtherFilesOrTheSchema)
{
    execute("CREATE TABLE t (x)");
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
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
    EXPECT_EQ(select("SELECT body FROM search WHERE search MATCH 'found'"), Json::parse(R"([{"body":"found"}])"));
    EXPECT_EQ(pragma(databaseDir() / "test.db", "integrity_check"), "ok");
}

TEST_F(SqlBridgeTest, MigrationsWithFullTextTablesAndTriggersRunOnDefensiveConnections)
{
    m_migrations.registerMigrations("sqlite:search.db",
        { { 1, "notes", "CREATE TABLE note (id INTEGER PRIMARY KEY, content TEXT NOT NULL);", MigrationKind::Up },
            { 2, "search",
                "CREATE VIRTUAL TABLE note_search USING fts5(content, content='note', content_rowid='id');"
                "CREATE TRIGGER note_search_insert AFTER INSERT ON note BEGIN "
                "INSERT INTO note_search (rowid, content) VALUES (new.id, new.content); END;",
                MigrationKind::Up } });
    EXPECT_EQ(ok(m_bridge.load("sqlite:search.db")), "sqlite:search.db");

    ok(m_bridge.execute("sqlite:search.db", "INSERT INTO note (content) VALUES ($1)", { "needle here" }));
    EXPECT_EQ(ok(m_bridge.select("sqlite:search.db", "SELECT rowid AS id FROM note_search WHERE note_search MATCH 'needle'", {})), Json::parse(R"([{"id":1}])"));
    EXPECT_EQ(ok(m_bridge.select("sqlite:search.db", "SELECT group_concat(version) AS v FROM _schema_migrations", {})), Json::parse(R"([{"v":"1,2"}])"));
}

namespace {

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override { Connection(m_file, OpenMode::CreateIfMissing).executeScript("PRAGMA journal_mode=WAL"); }

    TempDir m_dir;
    std::filesystem::path m_file = m_dir.path() / "pool.db";
};

std::string acquireError(ConnectionPool& pool)
{
    try {
        pool.acquire();
    } catch (std::runtime_error const& error) {
        return error.what();
    }
    return "acquired";
}

}

TEST_F(PoolTest, OpensOnlyExistingFiles)
{
    try {
        ConnectionPool pool(m_dir.path() / "missing.db", {});
        FAIL() << "opened a missing file";
    } catch (std::runtime_error const& error) {
        EXPECT_STREQ(error.what(), "error returned from database: (code: 14) unable to open database file");
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "missing.db"));
}

TEST_F(PoolTest, EveryConnectionEnforcesForeignKeys)
{
    ConnectionPool pool(m_file, {});
    auto const first = pool.acquire();
    auto const second = pool.acquire();
    for (Connection* connection : { &*first, &*second }) {
        Statement foreignKeys(connection->handle(), "PRAGMA foreign_keys");
        ASSERT_TRUE(foreignKeys.step());
        EXPECT_EQ(sqlite3_column_int(foreignKeys.handle(), 0), 1);
    }
}

namespace {

// Another process's connection, holding the file's write lock until released.
class LockHolder {
public:
    explicit LockHolder(std::filesystem::path const& file)
        : m_connection(file, OpenMode::ExistingOnly)
    {
        m_connection.executeScript("BEGIN IMMEDIATE");
    }
    void release() { m_connection.executeScript("COMMIT"); }

private:
    Connection m_connection;
};

// Runs a write on another thread, on a connection lent before it starts, and gives the
// connection back when done; answers "written" or the error text.
std::future<std::string> writeAsync(ConnectionPool& pool)
{
    return std::async(std::launch::async, [lease = std::optional(pool.acquire())]() mutable {
        std::string outcome = "written";
        try {
            (*lease)->executeScript("CREATE TABLE IF NOT EXISTS t (x); INSERT INTO t VALUES (1)");
        } catch (std::runtime_error const& error) {
            outcome = error.what();
        }
        lease.reset();
        return outcome;
    });
}

}

TEST_F(PoolTest, AWriteWaitsForAnotherProcesssLockUntilItsTimeout)
{
    struct Case {
        char const* name;
        std::chrono::milliseconds busyTimeout;
        bool releasedMeanwhile;
        char const* outcome;
    };
    Case const cases[] = {
        { "lock freed while waiting", 1h, true, "written" },
        { "lock held past the timeout", 50ms, false, "error returned from database: (code: 5) database is locked" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionPool pool(m_file, { .busyTimeout = c.busyTimeout });
        LockHolder holder(m_file);
        auto write = writeAsync(pool);
        if (c.releasedMeanwhile) {
            EXPECT_EQ(write.wait_for(200ms), std::future_status::timeout);
            holder.release();
        }
        EXPECT_EQ(write.get(), c.outcome);
    }
}

TEST_F(PoolTest, ClosingAtExitEndsAWaitForAnotherProcesssLock)
{
    // Without the interrupt this write would wait an hour.
    ConnectionPool pool(m_file, { .busyTimeout = 1h });
    LockHolder holder(m_file);
    auto write = writeAsync(pool);
    EXPECT_EQ(write.wait_for(100ms), std::future_status::timeout);

    auto closing = std::async(std::launch::async, [&] { pool.close(ConnectionPool::Interrupt::Yes); });
    ASSERT_EQ(closing.wait_for(30s), std::future_status::ready) << "closing still waits for the lock";
    EXPECT_EQ(write.get(), "error returned from database: (code: 5) database is locked");
    holder.release();
}

TEST_F(PoolTest, AnInterruptedConnectionStopsStatementsBegunAfterIt)
{
    ConnectionPool pool(m_file, {});
    auto const lease = pool.acquire();
    lease->interrupt();
    try {
        lease->executeScript("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1e8) SELECT count(*) FROM c");
        FAIL() << "the query ran";
    } catch (std::runtime_error const& error) {
        EXPECT_STREQ(error.what(), "error returned from database: (code: 9) interrupted");
    }
}

TEST_F(PoolTest, TimesOutWhenEveryConnectionIsLent)
{
    ConnectionPool pool(m_file, { .maxConnections = 1, .acquireTimeout = 50ms });
    {
        auto const held = pool.acquire();
        EXPECT_EQ(acquireError(pool), "pool timed out while waiting for an open connection");
    }
    EXPECT_EQ(acquireError(pool), "acquired");
}

TEST_F(PoolTest, WaiterGetsTheConnectionGivenBack)
{
    ConnectionPool pool(m_file, { .maxConnections = 1, .acquireTimeout = 10s });
    std::optional<ConnectionPool::Lease> held(pool.acquire());
    auto waiter = std::async(std::launch::async, [&] { return acquireError(pool); });
    EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
    held.reset();
    EXPECT_EQ(waiter.get(), "acquired");
}

TEST_F(PoolTest, CloseWaitsForLentConnectionsThenRefuses)
{
    ConnectionPool pool(m_file, {});
    std::optional<ConnectionPool::Lease> held(pool.acquire());
    std::atomic<bool> closed = false;
    std::thread closer([&] {
        pool.close();
        closed = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(closed);
    EXPECT_EQ(acquireError(pool), "attempted to acquire a connection on a closed pool");
    held.reset();
    closer.join();
    EXPECT_TRUE(closed);
}

TEST_F(PoolTest, ClosingAtExitInterruptsARunningStatement)
{
    ConnectionPool pool(m_file, {});
    std::optional<ConnectionPool::Lease> held(pool.acquire());
    // The query calls started() as it begins, so closing surely meets it running.
    std::promise<void> started;
    sqlite3_create_function(
        (*held)->handle(), "started", 0, SQLITE_UTF8, &started,
        [](sqlite3_context* context, int, sqlite3_value**) {
            static_cast<std::promise<void>*>(sqlite3_user_data(context))->set_value();
            sqlite3_result_int(context, 1);
        },
        nullptr, nullptr);
    auto query = std::async(std::launch::async, [&] {
        try {
            (*held)->executeScript("WITH RECURSIVE c(x) AS (SELECT started() UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c");
            return std::string("finished");
        } catch (std::runtime_error const& error) {
            held.reset();
            return std::string(error.what());
        }
    });
    started.get_future().wait();
    pool.close(ConnectionPool::Interrupt::Yes);
    EXPECT_EQ(query.get(), "error returned from database: (code: 9) interrupted");
    EXPECT_EQ(acquireError(pool), "attempted to acquire a connection on a closed pool");
}

TEST_F(PoolTest, ConnectionsAreReusedUntilIdleOrOld)
{
    struct Case {
        char const* name;
        PoolOptions options;
        bool reused;
    };
    Case const cases[] = {
        { "defaults", {}, true },
        { "idle too long", { .idleTimeout = 0ms }, false },
        { "too old", { .maxLifetime = 0ms }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionPool pool(m_file, c.options);
        // A temporary table lives exactly as long as its connection.
        pool.acquire()->executeScript("CREATE TEMP TABLE marker (x)");
        auto const again = pool.acquire();
        Statement marker(again->handle(), "SELECT count(*) FROM temp.sqlite_master WHERE name = 'marker'");
        ASSERT_TRUE(marker.step());
        EXPECT_EQ(sqlite3_column_int(marker.handle(), 0), c.reused ? 1 : 0);
    }
}

TEST(PoolStatementCache, KeepsTheHundredMostRecentlyUsed)
{
    TempDir dir;
    Connection connection(dir.path() / "cache.db", OpenMode::CreateIfMissing);
    for (int i = 0; i < 100; ++i)
        connection.cached("SELECT " + std::to_string(i));
    connection.cached("SELECT 0");
    connection.cached("SELECT 100");

    std::multiset<std::string> prepared;
    for (sqlite3_stmt* statement = sqlite3_next_stmt(connection.handle(), nullptr); statement; statement = sqlite3_next_stmt(connection.handle(), statement))
        prepared.insert(sqlite3_sql(statement));
    EXPECT_EQ(prepared.size(), 100u);
    EXPECT_EQ(prepared.count("SELECT 0"), 1u);
    EXPECT_EQ(prepared.count("SELECT 1"), 0u);
    EXPECT_EQ(prepared.count("SELECT 100"), 1u);
}

TEST(SqlPlugin, AnswersThroughTheRuntime)
{
    TempDir dir;
    MigrationRegistry migrations;
    auto bridge = std::make_shared<SqlBridge>([&] { return std::optional(dir.path()); }, migrations);
    AsyncRuntime runtime(2, 1);
    Plugin const plugin = makeSqlPlugin(bridge, runtime);
    ASSERT_EQ(plugin.name, "sql");

    auto call = [&](std::string const& command, Json args) {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto answer = promise->get_future();
        Request request;
        request.name = "plugin:sql|" + command;
        request.args = std::move(args);
        plugin.commands.at(command)(request, [promise](Answer a) { promise->set_value(std::move(a)); });
        EXPECT_EQ(answer.wait_for(10s), std::future_status::ready) << command;
        return answer.get();
    };

    EXPECT_EQ(ok(call("load", { { "db", "sqlite:app.db" } })), "sqlite:app.db");
    EXPECT_EQ(ok(call("execute", { { "db", "sqlite:app.db" }, { "query", "CREATE TABLE t (x)" }, { "values", Json::array() } })), Json::parse("[0,0]"));
    EXPECT_EQ(ok(call("execute", { { "db", "sqlite:app.db" }, { "query", "INSERT INTO t VALUES ($1)" }, { "values", { "hi" } }, { "extra", 1 } })),
        Json::parse("[1,1]"));
    EXPECT_EQ(ok(call("select", { { "db", "sqlite:app.db" }, { "query", "SELECT x FROM t" }, { "values", Json::array() } })), Json::parse(R"([{"x":"hi"}])"));

    EXPECT_EQ(failure(call("execute", { { "query", "SELECT 1" }, { "values", Json::array() } })),
        "invalid args `db` for command `execute`: command execute missing required key db");
    EXPECT_EQ(failure(call("select", { { "db", "sqlite:app.db" }, { "query", "SELECT 1" }, { "values", "nope" } })),
        "invalid args `values` for command `select`: [json.exception.type_error.302] type must be array, but is string");
    EXPECT_EQ(failure(call("load", { { "db", nullptr } })), "invalid args `db` for command `load`: [json.exception.type_error.302] type must be string, but is null");

    EXPECT_EQ(ok(call("close", Json::object())), true);
    EXPECT_EQ(failure(call("select", { { "db", "sqlite:app.db" }, { "query", "SELECT 1" }, { "values", Json::array() } })),
        "attempted to acquire a connection on a closed pool");

    ok(call("load", { { "db", "sqlite:app.db" } }));
    plugin.onExit();
    EXPECT_EQ(failure(bridge->select("sqlite:app.db", "SELECT 1", {})), "attempted to acquire a connection on a closed pool");
}

TEST(SqlPlugin, CloseWithArgumentsThatAreNotAnObjectClosesNothing)
{
    TempDir dir;
    MigrationRegistry migrations;
    auto bridge = std::make_shared<SqlBridge>([&] { return std::optional(dir.path()); }, migrations);
    AsyncRuntime runtime(1, 1);
    Plugin const plugin = makeSqlPlugin(bridge, runtime);
    ok(bridge->load("sqlite:app.db"));

    for (Json const& args : { Json::array(), Json("sqlite:app.db"), Json(5), Json(nullptr), Json(true) }) {
        Request request;
        request.name = "plugin:sql|close";
        request.args = args;
        std::promise<Answer> answered;
        plugin.commands.at("close")(request, [&answered](Answer a) { answered.set_value(std::move(a)); });
        EXPECT_EQ(failure(answered.get_future().get()),
            "invalid args `db` for command `close`: command close expected an object of arguments, but they are " + std::string(args.type_name()));
    }
    EXPECT_EQ(ok(bridge->select("sqlite:app.db", "SELECT 1 AS one", {})), Json::parse(R"([{"one":1}])"));
}
