#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nimbo {

// A semantic version, "MAJOR.MINOR.PATCH[-PRE.RELEASE][+BUILD.META]".
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    // Dot-separated identifiers after "-" and after "+"; empty when absent.
    std::string preRelease;
    std::string build;

    // Nothing unless the whole text is a well-formed version: no leading "v", no spaces, no
    // leading zeros in numbers, no empty identifiers.
    static std::optional<SemVer> parse(std::string_view text);

    friend bool operator==(SemVer const&, SemVer const&) = default;
};

}
