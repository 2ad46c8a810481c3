// The bridge's own cost per execute (an INSERT) and per select of one row, against the same
// statements prepared once on a plain SQLite connection to the same write-ahead-log database.
// Both sides run interleaved, each on its own file, so load on the machine falls on both alike.
//
// nimbo-bench-sql [iterations]

#include "migrations/migration_registry.hpp"
#include "sql_bridge/sql_bridge.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

char const createSql[] =
    "CREATE TABLE note (id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT NOT NULL, date_created DATETIME NOT NULL, folder_id INTEGER NOT NULL)";
char const insertSql[] = "INSERT INTO note (content, date_created, folder_id) VALUES ($1, datetime('now'), $2)";
char const selectSql[] = "SELECT id, content, date_created, folder_id FROM note WHERE id = $1";
std::string const content = "# A note\n\nSome text with `code` in it.\n";

double micros(Clock::duration duration)
{
    return std::chrono::duration<double, std::micro>(duration).count();
}

double median(std::vector<double> samples)
{
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

void check(int result, int expected, sqlite3* db)
{
    if (result != expected)
        throw std::runtime_error(sqlite3_errmsg(db));
}

nimbo::Json ok(nimbo::Answer const& answer)
{
    if (!answer.ok)
        throw std::runtime_error(answer.value.get<std::string>());
    return answer.value;
}

// The same work as the bridge, done directly: one prepared statement, bind, step, read, reset.
class RawSide {
public:
    explicit RawSide(fs::path const& file)
    {
        check(sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK, m_db);
        sqlite3_busy_timeout(m_db, 5000);
        check(sqlite3_exec(m_db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr), SQLITE_OK, m_db);
        check(sqlite3_prepare_v2(m_db, insertSql, -1, &m_insert, nullptr), SQLITE_OK, m_db);
        check(sqlite3_prepare_v2(m_db, selectSql, -1, &m_select, nullptr), SQLITE_OK, m_db);
    }
    ~RawSide()
    {
        sqlite3_finalize(m_insert);
        sqlite3_finalize(m_select);
        sqlite3_close(m_db);
    }
    RawSide(RawSide const&) = delete;
    RawSide& operator=(RawSide const&) = delete;

    void disableSync() { check(sqlite3_exec(m_db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr), SQLITE_OK, m_db); }

    sqlite3_int64 insert()
    {
        sqlite3_bind_text(m_insert, 1, content.data(), static_cast<int>(content.size()), SQLITE_STATIC);
        sqlite3_bind_double(m_insert, 2, 1);
        check(sqlite3_step(m_insert), SQLITE_DONE, m_db);
        sqlite3_reset(m_insert);
        return sqlite3_last_insert_rowid(m_db);
    }

    std::size_t select(sqlite3_int64 id)
    {
        sqlite3_bind_double(m_select, 1, static_cast<double>(id));
        std::size_t bytes = 0;
        while (sqlite3_step(m_select) == SQLITE_ROW)
            bytes += static_cast<std::size_t>(sqlite3_column_bytes(m_select, 1) + sqlite3_column_bytes(m_select, 2));
        sqlite3_reset(m_select);
        return bytes;
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_select = nullptr;
};

void report(char const* name, std::vector<double> const& bridge, std::vector<double> const& raw)
{
    double const bridgeMedian = median(bridge);
    double const rawMedian = median(raw);
    std::printf("  %-8s bridge %8.2f us   raw sqlite3 %8.2f us   overhead %7.2f us (goal <= 20 us)\n", name, bridgeMedian, rawMedian,
        bridgeMedian - rawMedian);
}

void measure(nimbo::SqlBridge& bridge, std::string const& url, RawSide& raw, int iterations)
{
    std::vector<nimbo::Json> const insertValues { content, 1 };
    std::vector<double> bridgeInsert, rawInsert, bridgeSelect, rawSelect;
    std::size_t found = 0;
    auto timed = [](std::vector<double>& samples, auto&& work) {
        auto const start = Clock::now();
        work();
        samples.push_back(micros(Clock::now() - start));
    };
    for (int i = 0; i < iterations; ++i) {
        // Whichever runs right after a commit's wait for the disk starts cold, so the sides
        // take turns going first.
        nimbo::Json inserted;
        sqlite3_int64 rawId = 0;
        auto bridgeInserts = [&] { timed(bridgeInsert, [&] { inserted = ok(bridge.execute(url, insertSql, insertValues)); }); };
        auto rawInserts = [&] { timed(rawInsert, [&] { rawId = raw.insert(); }); };
        auto bridgeSelects = [&] { timed(bridgeSelect, [&] { found += ok(bridge.select(url, selectSql, { inserted[1] })).size(); }); };
        auto rawSelects = [&] { timed(rawSelect, [&] { found += raw.select(rawId) > 0; }); };
        if (i % 2 == 0) {
            bridgeInserts();
            rawInserts();
            bridgeSelects();
            rawSelects();
        } else {
            rawInserts();
            bridgeInserts();
            rawSelects();
            bridgeSelects();
        }
    }
    if (found != 2 * static_cast<std::size_t>(iterations))
        throw std::runtime_error("a select missed its row");
    report("execute", bridgeInsert, rawInsert);
    report("select", bridgeSelect, rawSelect);
}

}

int main(int argc, char** argv)
{
    int const iterations = argc > 1 ? std::atoi(argv[1]) : 2000;
    fs::path const base = fs::temp_directory_path() / ("nimbo-bench-sql-" + std::to_string(::getpid()));

    try {
        nimbo::MigrationRegistry migrations;
        nimbo::SqlBridge bridge([&] { return std::optional(base); }, migrations);
        // Each side gets its own file: a write through one connection would otherwise make the
        // other reload its page cache, charging one side for the other's work.
        std::string const url = "sqlite:bridge.db";
        for (std::string const& each : { url, std::string("sqlite:raw.db") }) {
            ok(bridge.load(each));
            ok(bridge.execute(each, createSql, {}));
        }
        bridge.close(std::string("sqlite:raw.db"));
        RawSide raw(base / "com.app.nimbo" / "raw.db");

        std::printf("%d iterations each, medians\n", iterations);
        std::printf("SQLite's default synchronous setting (every commit waits for the disk):\n");
        measure(bridge, url, raw, iterations);

        // Without waiting for the disk the commit no longer hides the bridge's own cost. Run one
        // at a time, the bridge keeps using its first connection, so the pragma reaches it.
        ok(bridge.execute(url, "PRAGMA synchronous = OFF", {}));
        raw.disableSync();
        std::printf("synchronous = OFF on both sides:\n");
        measure(bridge, url, raw, iterations);
        bridge.closeAll();
    } catch (std::exception const& error) {
        std::fprintf(stderr, "nimbo-bench-sql: %s\n", error.what());
        fs::remove_all(base);
        return 1;
    }
    fs::remove_all(base);
    return 0;
}
