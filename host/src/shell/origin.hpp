#pragma once

#include <string>
#include <string_view>

namespace nimbo {

// The origin of an address as the web view reports it: scheme and host ("nimbo://localhost"),
// or only the scheme for an address without a host ("about", "mailto").
std::string originOf(std::string_view uri);

}
