#pragma once

#include <array>
#include <string_view>

namespace nimbo {

using Checksum = std::array<unsigned char, 48>;

// SHA-384 of a migration's SQL text, exactly as registered.
Checksum migrationChecksum(std::string_view sql);

}
