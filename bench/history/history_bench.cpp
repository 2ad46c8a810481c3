// A 5,000-line note edited for 8 simulated hours, one key a second, saved every 3 s as the page's
// saver does while typing goes on. Two databases side by side, saves interleaved: one saves
// through the history's view, the other writes the note directly, as before history. Reports the
// versions kept, the file's growth against the note's size, and each save's p50 / p95.
#include "migrations/app_migrations.hpp"
#include "migrations/apply_migrations.hpp"
#include "sql_bridge/connection.hpp"
#include "sql_bridge/statement.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace nimbo;
namespace fs = std::filesystem;

namespace {

// Together with secondsPerSave this gives 8 * 3600 / 3 = 9,600 saves on each side.
constexpr int hours = 8;
constexpr int secondsPerSave = 3;

std::string longNote()
{
    std::string text;
    for (int line = 0; line < 5000; ++line) {
        switch (line % 4) {
        case 0: text += "## Section " + std::to_string(line) + "\n"; break;
        case 1: text += "Some prose about the code below, line " + std::to_string(line) + ", with `inline` words.\n"; break;
        case 2: text += "    const value" + std::to_string(line) + " = compute(" + std::to_string(line * 7) + ");\n"; break;
        default: text += "- an item " + std::to_string(line) + "\n"; break;
        }
    }
    return text;
}

struct Side {
    // Declared before db because members are initialised in this order and db opens the path
    // stored here.
    fs::path file;
    Connection db;
    std::vector<double> savesMs;

    explicit Side(fs::path path)
        : file(std::move(path))
        , db(file, OpenMode::CreateIfMissing)
    {
        db.executeScript("PRAGMA journal_mode=WAL");
        applyMigrations(db, appMigrations());
    }

    // Preparing the statement is inside the timed span, so that cost counts on both sides.
    void save(char const* sql, std::string const& text, std::string const& at, bool keep)
    {
        auto const start = std::chrono::steady_clock::now();
        Statement update(db.handle(), sql);
        // SQLITE_STATIC makes SQLite use the caller's buffers without copying; text and at both
        // outlive the local statement.
        sqlite3_bind_text(update.handle(), 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        sqlite3_bind_text(update.handle(), 2, at.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int(update.handle(), 3, keep ? 1 : 0);
        update.step();
        savesMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }

    std::uintmax_t size()
    {
        // In write-ahead-log mode recent pages may still be in the separate log file. The
        // checkpoint moves them into the main file, the only one measured.
        db.executeScript("PRAGMA wal_checkpoint(TRUNCATE)");
        return fs::file_size(file);
    }
};

// Takes a copy because it sorts. The index is rounded down: with 9,600 samples, 0.95 * 9,599 =
// 9,119.05 picks index 9,119. The list must not be empty.
double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

}

int main()
{
    fs::path const dir = fs::temp_directory_path() / ("nimbo-history-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Side withHistory(dir / "history.db");
    Side without(dir / "plain.db");
    std::string text = longNote();
    for (Side* side : { &withHistory, &without })
        side->db.executeScript("INSERT INTO folders (name, date_created) VALUES ('f', '2026-01-01 00:00:00');"
                               "INSERT INTO note (title, content, date_created, folder_id) VALUES ('n', '" + text + "', '2026-01-01 00:00:00', 1)");
    // Measured after the note is inserted, so the growth covers only the edits that follow.
    auto const sizeBefore = withHistory.size();
    auto const plainBefore = without.size();

    // One key a second, at a caret that wanders through the note.
    std::srand(7);
    std::size_t caret = text.size() / 2;
    for (int second = 1; second <= hours * 3600; ++second) {
        // Moves by -1, 0 or +1. The arithmetic is unsigned: a step below 0 wraps to a huge number,
        // and min then puts the caret at the end of the text.
        caret = std::min(text.size(), caret + static_cast<std::size_t>(std::rand() % 3) - 1);
        if (second % 600 == 0)
            caret = static_cast<std::size_t>(std::rand()) % text.size();
        // The note grows by one byte a second, 28,800 over the run. The text is plain ASCII, so no
        // insertion can split a character.
        text.insert(caret, 1, static_cast<char>('a' + second % 26));
        if (second % secondsPerSave)
            continue;
        char at[32];
        // The clock starts at 01:00:00, so the first save is stamped 01:00:03 and the last, at
        // second 28,800, 09:00:00.
        std::snprintf(at, sizeof at, "2026-01-01 %02d:%02d:%02d", 1 + second / 3600, second / 60 % 60, second % 60);
        bool const firstSave = second == secondsPerSave;
        withHistory.save("UPDATE note_save SET content = ?1, saved_at = ?2, keep = ?3 WHERE id = 1", text, at, firstSave);
        // The two extra conditions are true for each save; they let the same three bindings fit
        // both statements.
        without.save("UPDATE note SET content = ?1 WHERE id = 1 AND ?2 IS NOT NULL AND ?3 IS NOT NULL", text, at, firstSave);
    }

    auto const versions = std::stoll([&] {
        Statement count(withHistory.db.handle(), "SELECT count(*) FROM note_version");
        count.step();
        return std::string(reinterpret_cast<char const*>(sqlite3_column_text(count.handle(), 0)));
    }());
    double const noteSize = static_cast<double>(text.size());
    double const growth = static_cast<double>(withHistory.size() - sizeBefore);
    double const plainGrowth = static_cast<double>(without.size() - plainBefore);
    std::printf("%d simulated hours, a key a second, a save every %d s: %zu saves; note %.0f KB at the end\n", hours, secondsPerSave,
        withHistory.savesMs.size(), noteSize / 1024);
    std::printf("versions kept: %lld\n", versions);
    std::printf("app.db growth with history: %.1f MB = %.1f x the note (goal <= 50 x); without history: %.1f MB\n", growth / 1e6,
        growth / noteSize, plainGrowth / 1e6);
    double const p95With = percentile(withHistory.savesMs, 0.95);
    double const p95Without = percentile(without.savesMs, 0.95);
    std::printf("save p50 / p95: with history %.2f / %.2f ms, without %.2f / %.2f ms; p95 ratio %.2f (goal <= 1.2)\n",
        percentile(withHistory.savesMs, 0.5), p95With, percentile(without.savesMs, 0.5), p95Without, p95With / p95Without);
    fs::remove_all(dir);
    // The goals are only printed; the exit code is 0 whatever the figures.
    return 0;
}
