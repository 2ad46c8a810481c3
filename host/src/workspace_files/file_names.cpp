/*
 * Turns titles into file names and checks text for valid UTF-8, both through one sequence decoder.
 * Callers clean a name first with safeFileStem, which knows nothing of its neighbours, and then
 * pass the result to SiblingNames::claim, which makes it unique in its directory. The stem limit
 * in the first step leaves room for the number and extension that the second step adds.
 */
#include "workspace_files/file_names.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>

namespace nimbo {

namespace {

// Room for " (99999)" and ".markdown" within a 255-byte name.
constexpr std::size_t maxStemBytes = 255 - 8 - 9;

constexpr std::string_view refusedCharacters = "/\\:*?\"<>|";

constexpr std::array<std::string_view, 4> deviceNames { "CON", "PRN", "AUX", "NUL" };

// The bytes pass through unsigned char because tolower is undefined for negative values other than
// EOF.
std::string lowerAscii(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool isDeviceName(std::string_view word)
{
    std::string upper(word);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (std::find(deviceNames.begin(), deviceNames.end(), upper) != deviceNames.end())
        return true;
    // One digit must follow and nothing more: "LPT1" matches, "COM" and "COM10" do not.
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && std::isdigit(static_cast<unsigned char>(upper[3]));
}

// The length of the UTF-8 sequence starting at `at`, or 0 when it is not one.
std::size_t utf8Length(std::string_view text, std::size_t at)
{
    auto const byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char const lead = byte(at);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    // Overlong forms and surrogates are not UTF-8 either.
    unsigned const next = byte(at + 1 < text.size() ? at + 1 : at);
    // For example, C0 AF is refused as an overlong "/", ED A0 80 as the surrogate U+D800, and F4
    // 90 80 80 as a value past U+10FFFF.
    if ((length == 2 && lead < 0xC2) || (length == 3 && lead == 0xE0 && next < 0xA0) || (length == 3 && lead == 0xED && next >= 0xA0)
        || (length == 4 && lead == 0xF0 && next < 0x90) || (length == 4 && (lead > 0xF4 || (lead == 0xF4 && next >= 0x90))))
        return 0;
    return length;
}

void dropTrailingSpacesAndDots(std::string& name)
{
    while (!name.empty() && (name.back() == ' ' || name.back() == '.'))
        name.pop_back();
}

}

std::string safeFileStem(std::string_view name)
{
    std::string safe;
    safe.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        std::size_t const length = utf8Length(name, at);
        unsigned char const c = static_cast<unsigned char>(name[at]);
        if (length == 0) {
            // Moves on by one byte, so decoding picks up again at the next valid character after a
            // broken one.
            safe += '_';
            ++at;
            continue;
        }
        bool const refused = length == 1 && (c < 0x20 || c == 0x7F || refusedCharacters.find(static_cast<char>(c)) != std::string_view::npos);
        // Cut at a character's boundary, never inside one.
        if (safe.size() + length > maxStemBytes)
            break;
        safe += refused ? std::string("_") : std::string(name.substr(at, length));
        at += length;
    }
    for (char& c : safe) {
        if (c != '.')
            break;
        c = '_';
    }
    // Leading dots were replaced before this, so "..." has become "___" and is not emptied here.
    dropTrailingSpacesAndDots(safe);
    if (safe.empty())
        return "Untitled";
    // Windows reads "CON", "con.txt" or "Com1 .md" as a device, whatever follows the first dot.
    std::string_view const firstWord = std::string_view(safe).substr(0, safe.find('.'));
    // For "Com1 .md" the first word is "Com1 " and wordEnd is 4, which gives "Com1_ .md". If the
    // word is all spaces, find_last_not_of returns npos, and adding 1 wraps to 0: an empty word,
    // which is no device.
    std::size_t const wordEnd = firstWord.find_last_not_of(' ') + 1;
    if (isDeviceName(firstWord.substr(0, wordEnd)))
        safe.insert(wordEnd, "_");
    return safe;
}

bool isValidUtf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        std::size_t const length = utf8Length(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

// The insert both tests and claims the name. The set holds whole names in lower case, so after
// "Plan.md" the stem "plan" gets "plan (2).md", while a folder "Plan" is still free.
std::string SiblingNames::claim(std::string const& stem, std::string_view extension)
{
    std::string name = stem + std::string(extension);
    for (int n = 2; !m_taken.insert(lowerAscii(name)).second; ++n)
        name = stem + " (" + std::to_string(n) + ")" + std::string(extension);
    return name;
}

}
