// The page's message as the host reads it, then its arguments as a command reads them, then an
// answer carrying what was read.
#include "commands/command.hpp"
#include "commands/command_message.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace nimbo;
    auto const request = readCommandMessage(std::string_view(reinterpret_cast<char const*>(data), size));
    if (!request || request->invalid)
        return 0;

    ArgumentReader statement(*request, "execute");
    auto const db = statement.required<std::string>("db");
    auto const query = statement.required<std::string>("query");
    auto const values = statement.required<std::vector<Json>>("values");
    ArgumentReader close(*request, "close");
    auto const which = close.optional<std::string>("db");

    // Whatever was read, the answer is JSON the page can decode.
    for (Answer const& answer : { statement.failed() ? Answer::failure(statement.error()) : Answer::success(*values),
             close.failed() ? Answer::failure(close.error()) : Answer::success(which ? Json(*which) : Json()), Answer::success(request->args) }) {
        if (!Json::accept(answerJson(answer)))
            std::abort();
    }
    return 0;
}
