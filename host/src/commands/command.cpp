/*
 * Finds raw argument members and words the errors for the templated reads, which convert the
 * values found.
 */
#include "commands/command.hpp"

namespace nimbo {

// Keeps a reference, so the request must outlive this reader.
ArgumentReader::ArgumentReader(Request const& request, std::string command)
    : m_request(request)
    , m_command(std::move(command))
{
}

Json const* ArgumentReader::member(std::string const& key)
{
    Json const& args = m_request.args;
    if (!args.is_object())
        return nullptr;
    auto const found = args.find(key);
    return found == args.end() ? nullptr : &*found;
}

void ArgumentReader::fail(std::string const& key, std::string const& detail)
{
    m_error = "invalid args `" + key + "` for command `" + m_command + "`: " + detail;
}

}
