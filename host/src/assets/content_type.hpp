#pragma once

#include <span>
#include <string_view>

namespace nimbo {

// The content type of a served asset, chosen from the path as the request named it (before any
// fallback) and the bytes actually served: a sniffed format wins, except that an ".svg" path is
// always typed by its extension, since SVG sniffs as XML or plain text.
std::string_view contentTypeFor(std::string_view requestedPath, std::span<unsigned char const> body);

}
