/*
 * Cuts an address down to its origin by plain text search, without checking or normalising it.
 */
#include "shell/origin.hpp"

namespace nimbo {

std::string originOf(std::string_view uri)
{
    auto schemeEnd = uri.find("://");
    if (schemeEnd == std::string_view::npos)
        return std::string(uri.substr(0, uri.find(':')));
    auto pathStart = uri.find_first_of("/?#", schemeEnd + 3);
    return std::string(uri.substr(0, pathStart));
}

}
