// JSON values into SQLite and back, and SQLite's own values (any bytes as text, any integer)
// into JSON. The input is a JSON array of values; its raw bytes are also read as text and as
// integers.
#include "commands/command_message.hpp"
#include "sql_bridge/connection.hpp"
#include "sql_bridge/statement.hpp"
#include "sql_bridge/values.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace nimbo;

Connection& connection()
{
    static Connection connection(":memory:", OpenMode::CreateIfMissing);
    return connection;
}

void mustBeDecodable(Json const& row)
{
    if (!Json::accept(answerJson(Answer::success(row))))
        std::abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const input(reinterpret_cast<char const*>(data), size);

    Json const parsed = Json::parse(input, nullptr, false);
    if (parsed.is_array() && !parsed.empty() && parsed.size() <= 16) {
        std::string query = "SELECT $1";
        for (std::size_t i = 2; i <= parsed.size(); ++i)
            query += ", $" + std::to_string(i);
        Statement& statement = connection().cached(query);
        StatementRun const run(statement);
        bindValues(statement, parsed.get<std::vector<Json>>());
        if (!statement.step())
            std::abort();
        Json const row = readRow(statement);
        // Each value comes back as what it was bound as: texts as texts, numbers as numbers.
        std::size_t column = 0;
        for (auto const& [name, value] : row.items()) {
            Json const& sent = parsed[column++];
            if ((sent.is_string() && value != sent) || (sent.is_number() && std::isfinite(sent.get<double>()) && !value.is_number()) || (sent.is_null() && !value.is_null()))
                std::abort();
        }
        mustBeDecodable(row);
    }

    Statement& raw = connection().cached("SELECT CAST($1 AS TEXT) AS text, $2 AS integer");
    StatementRun const run(raw);
    sqlite3_bind_text64(raw.handle(), 1, input.data(), input.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    std::int64_t integer = 0;
    std::memcpy(&integer, input.data(), std::min(sizeof integer, input.size()));
    sqlite3_bind_int64(raw.handle(), 2, integer);
    if (!raw.step())
        std::abort();
    Json const row = readRow(raw);
    constexpr std::int64_t largestExact = (std::int64_t { 1 } << 53) - 1;
    bool const exact = integer <= largestExact && integer >= -largestExact;
    if (!(row["text"].is_string() || row["text"].is_null()) || (exact ? row["integer"] != integer : row["integer"] != std::to_string(integer)))
        std::abort();
    mustBeDecodable(row);
    return 0;
}
