// Crash safety of saves through the SQL bridge: a child process saves notes in a loop and reports
// each save the bridge acknowledged; the parent kills it with SIGKILL at a random moment, then
// checks that the file is intact and holds every acknowledged save. Usage:
//   nimbo-durability <cycles> [seed]        run the cycles in a fresh folder
//   nimbo-durability --save <folder> <cycle> (the child)
#include "migrations/app_migrations.hpp"
#include "migrations/migration_registry.hpp"
#include "sql_bridge/sql_bridge.hpp"

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace nimbo;

namespace {

// Written whole with one call, so that a kill never leaves half a line behind as an ack.
void report(std::string const& line)
{
    std::string const whole = line + "\n";
    if (write(STDOUT_FILENO, whole.data(), whole.size()) != static_cast<ssize_t>(whole.size()))
        std::exit(3);
}

Json must(Answer const& answer)
{
    if (!answer.ok) {
        std::cerr << "save failed: " << answer.value.dump() << '\n';
        std::exit(2);
    }
    return answer.value;
}

// Content written by save `i` of `cycle`; it orders saves in time across cycles.
std::string contentOf(long cycle, long i)
{
    char text[32];
    std::snprintf(text, sizeof text, "%06ld-%09ld", cycle, i);
    return text;
}

int save(std::filesystem::path const& base, long cycle)
{
    MigrationRegistry migrations;
    migrations.registerMigrations("sqlite:app.db", appMigrations());
    SqlBridge bridge([&] { return std::optional(base); }, migrations);
    std::string const db = "sqlite:app.db";
    must(bridge.load(db));
    must(bridge.execute(db, "INSERT OR IGNORE INTO folders (name, date_created) VALUES ('durability', datetime('now'))", {}));
    auto const folder = must(bridge.select(db, "SELECT id FROM folders WHERE name = 'durability'", {}))[0]["id"];
    report("ready");

    std::int64_t note = 0;
    for (long i = 0;; ++i) {
        std::string const content = contentOf(cycle, i);
        if (i % 5 == 0) {
            note = must(bridge.execute(db, "INSERT INTO note (content, date_created, folder_id, title) VALUES ($1, datetime('now'), $2, 'Saved')",
                { content, folder }))[1];
        } else {
            must(bridge.execute(db, "UPDATE note SET content = $1 WHERE id = $2", { content, note }));
        }
        report(std::to_string(note) + " " + content);
    }
}

struct Cycle {
    std::vector<std::string> lines;
    bool ready = false;
};

// Kills the saver `killAfter` after it started, or after it reported ready when `afterReady`.
Cycle runChild(char const* self, std::filesystem::path const& base, long cycle, std::chrono::milliseconds killAfter, bool afterReady)
{
    int out[2];
    if (pipe(out) != 0)
        std::exit(1);
    pid_t const child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::string const cycleText = std::to_string(cycle);
        execl(self, self, "--save", base.c_str(), cycleText.c_str(), nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string received;
    std::mutex receiving;
    std::condition_variable arrived;
    std::thread reader([&] {
        char buffer[65536];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
            std::lock_guard const lock(receiving);
            received.append(buffer, static_cast<std::size_t>(n));
            arrived.notify_all();
        }
    });
    if (afterReady) {
        std::unique_lock lock(receiving);
        arrived.wait_for(lock, std::chrono::seconds(60), [&] { return received.starts_with("ready\n"); });
    }
    std::this_thread::sleep_for(killAfter);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    reader.join();
    close(out[0]);
    if (!WIFSIGNALED(status)) {
        std::cerr << "cycle " << cycle << ": the saver ended by itself (status " << status << ")\n";
        std::exit(1);
    }

    Cycle result;
    std::istringstream lines(received);
    for (std::string line; std::getline(lines, line);) {
        if (line == "ready")
            result.ready = true;
        else
            result.lines.push_back(line);
    }
    return result;
}

std::string integrity(std::filesystem::path const& file, std::map<std::int64_t, std::string>& contents)
{
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* check = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
        result = sqlite3_step(check) == SQLITE_ROW ? reinterpret_cast<char const*>(sqlite3_column_text(check, 0)) : sqlite3_errmsg(db);
        sqlite3_finalize(check);
        sqlite3_stmt* notes = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT id, content FROM note", -1, &notes, nullptr) == SQLITE_OK) {
            while (sqlite3_step(notes) == SQLITE_ROW)
                contents[sqlite3_column_int64(notes, 0)] = reinterpret_cast<char const*>(sqlite3_column_text(notes, 1));
        }
        sqlite3_finalize(notes);
    }
    sqlite3_close(db);
    return result;
}

int run(char const* self, long cycles, unsigned seed)
{
    char pattern[] = "/tmp/nimbo-durability-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    std::filesystem::path const base = pattern;
    std::mt19937 random(seed);
    // Most kills land among the saves; one cycle in five during start-up and migrations.
    std::uniform_int_distribution<int> delay(0, 300);
    std::bernoulli_distribution duringStartUp(0.2);

    std::map<std::int64_t, std::string> acknowledged; // Note id to its last acknowledged content.
    long saves = 0;
    long readyCycles = 0;
    int failures = 0;
    for (long cycle = 1; cycle <= cycles; ++cycle) {
        bool const afterReady = !duringStartUp(random);
        Cycle const done = runChild(self, base, cycle, std::chrono::milliseconds(delay(random)), afterReady);
        readyCycles += done.ready;
        for (auto const& line : done.lines) {
            auto const space = line.find(' ');
            acknowledged[std::stoll(line.substr(0, space))] = line.substr(space + 1);
            ++saves;
        }

        std::map<std::int64_t, std::string> stored;
        std::string const check = integrity(base / "com.app.nimbo" / "app.db", stored);
        if (check != "ok" && !(check == "cannot open" && readyCycles == 0)) {
            std::cerr << "cycle " << cycle << ": integrity_check says " << check << '\n';
            ++failures;
        }
        // A save may land without its ack (killed in between), so a note may hold a later save.
        for (auto const& [id, content] : acknowledged) {
            auto const found = stored.find(id);
            if (found == stored.end() || found->second < content) {
                std::cerr << "cycle " << cycle << ": note " << id << " lost its acknowledged save " << content << " (holds "
                          << (found == stored.end() ? "nothing" : found->second) << ")\n";
                ++failures;
            }
        }
    }
    std::filesystem::remove_all(base);
    std::cout << cycles << " cycles (seed " << seed << "), " << readyCycles << " killed while saving, " << saves << " acknowledged saves, "
              << acknowledged.size() << " notes: " << (failures ? std::to_string(failures) + " failures" : "every acknowledged save found, integrity ok")
              << '\n';
    return failures ? 1 : 0;
}

}

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--save")
        return save(argv[2], std::stol(argv[3]));
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: nimbo-durability <cycles> [seed]\n";
        return 64;
    }
    unsigned const seed = argc == 3 ? static_cast<unsigned>(std::stoul(argv[2])) : std::random_device {}();
    return run("/proc/self/exe", std::stol(argv[1]), seed);
}
