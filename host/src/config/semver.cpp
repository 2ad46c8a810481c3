/*
 * Parses a version from its end towards its start: the build part is cut off first, then the
 * pre-release, and what remains must be exactly three numbers. The helpers check one piece at a
 * time, and the first piece that fails makes the whole parse return nothing.
 */
#include "config/semver.hpp"

#include <algorithm>
#include <charconv>

namespace nimbo {
namespace {

bool isDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isIdentifierChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A number without leading zeros that fits the field.
std::optional<std::uint64_t> parseNumber(std::string_view text)
{
    // "0" passes but "01" does not.
    if (!isDigits(text) || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone are not enough: 18446744073709551616 is one past the 64-bit range, so
    // from_chars reports an error and the version is refused.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Dot-separated, non-empty identifiers; pre-release ones that are all digits have no leading zero.
enum class NumericIdentifiers { MayHaveLeadingZeros, NoLeadingZeros };

bool isIdentifierList(std::string_view text, NumericIdentifiers numeric)
{
    for (;;) {
        // Without a further dot, `dot` is npos and the identifier is the rest of the text. A
        // trailing dot, as in "rc.", leaves empty text for the next round, which fails there.
        auto const dot = text.find('.');
        auto const identifier = text.substr(0, dot);
        if (identifier.empty() || !std::all_of(identifier.begin(), identifier.end(), isIdentifierChar))
            return false;
        // "rc.01" is refused, while "rc.0a" passes because it is not all digits.
        if (numeric == NumericIdentifiers::NoLeadingZeros && isDigits(identifier) && identifier.size() > 1 && identifier.front() == '0')
            return false;
        if (dot == std::string_view::npos)
            return true;
        text.remove_prefix(dot + 1);
    }
}

}

std::optional<SemVer> SemVer::parse(std::string_view text)
{
    SemVer version;

    // The "+" has to be handled before the "-", since build identifiers may contain hyphens:
    // "1.2.3+a-b" has the build "a-b" and no pre-release.
    auto const plus = text.find('+');
    if (plus != std::string_view::npos) {
        version.build = text.substr(plus + 1);
        if (!isIdentifierList(version.build, NumericIdentifiers::MayHaveLeadingZeros))
            return std::nullopt;
        text = text.substr(0, plus);
    }
    auto const dash = text.find('-');
    if (dash != std::string_view::npos) {
        version.preRelease = text.substr(dash + 1);
        if (!isIdentifierList(version.preRelease, NumericIdentifiers::NoLeadingZeros))
            return std::nullopt;
        text = text.substr(0, dash);
    }

    std::uint64_t* const fields[] = { &version.major, &version.minor, &version.patch };
    for (std::size_t i = 0; i < 3; ++i) {
        auto const dot = text.find('.');
        // The last field must end the text; the others must be followed by a dot.
        if ((i < 2) == (dot == std::string_view::npos))
            return std::nullopt;
        auto const number = parseNumber(text.substr(0, dot));
        if (!number)
            return std::nullopt;
        *fields[i] = *number;
        text = i < 2 ? text.substr(dot + 1) : std::string_view();
    }
    return version;
}

}
