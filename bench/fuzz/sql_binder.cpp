// The page's statement and values: the first line is the query, the rest a JSON array of values.
#include "commands/command_message.hpp"
#include "sql_bridge/connection.hpp"
#include "sql_bridge/query.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Runs the same query and values as an execute and then as a select; a thrown error becomes a
// failure answer, and either answer has to encode as valid JSON.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace nimbo;
    std::string_view const input(reinterpret_cast<char const*>(data), size);
    auto const newline = input.find('\n');
    // Without a newline, substr takes the whole input as the query and the value list stays empty.
    std::string const query(input.substr(0, newline));
    Json parsed = newline == std::string_view::npos ? Json::array() : Json::parse(input.substr(newline + 1), nullptr, false);
    // Text that does not parse gives a discarded value rather than an exception; it is no array,
    // so the list is empty.
    std::vector<Json> const values = parsed.is_array() ? parsed.get<std::vector<Json>>() : std::vector<Json>();

    // Static, so the database and whatever earlier inputs created in it stay for later inputs of
    // the same process.
    static Connection connection(":memory:", OpenMode::CreateIfMissing);
    static bool const limited = [] {
        sqlite3_limit(connection.handle(), SQLITE_LIMIT_LENGTH, 1 << 20);
        // Endless recursive queries are SQLite's business, not the binder's: stop them early.
        sqlite3_progress_handler(connection.handle(), 100000, [](void*) { return 1; }, nullptr);
        return true;
    }();
    static std::mutex writeTurn;
    (void)limited;

    for (bool const select : { false, true }) {
        Answer answer;
        try {
            answer = select ? Answer::success(selectRows(connection, writeTurn, query, values))
                            : Answer::success(Json::array({ executeStatement(connection, writeTurn, query, values).rowsAffected }));
        } catch (std::exception const& error) {
            answer = Answer::failure(error.what());
        }
        if (!Json::accept(answerJson(answer)))
            std::abort();
    }
    return 0;
}
