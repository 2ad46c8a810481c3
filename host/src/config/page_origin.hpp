#pragma once

#include <string_view>

namespace nimbo {

// The shell serves the page on a custom scheme of its own; the page's origin is that scheme and
// host, and it is the only origin the permission tables grant anything to.
inline constexpr std::string_view pageScheme = "nimbo";
inline constexpr std::string_view pageOrigin = "nimbo://localhost";
inline constexpr std::string_view pageStartUrl = "nimbo://localhost/";

}
