/*
 * Turns attachment references in a text into relative paths and lists the files to write for them.
 * A first pass gives each id that the lookup can name a cleaned, unique file name and records the
 * encoded path under the full reference; a second pass walks the text and swaps the recorded paths
 * in. The file list keeps the plain name while the text gets the encoded one, so the two differ
 * for a name with a space.
 */
#include "attachments/attachment_files.hpp"

#include "attachments/attachment_store.hpp"

#include <cctype>
#include <map>
#include <set>

namespace nimbo {

namespace {

// What a file name may not hold on common file systems is replaced; a name of dots only, or
// none, becomes "file".
std::string safeFileName(std::string_view name)
{
    std::string safe;
    for (char c : name)
        safe += (static_cast<unsigned char>(c) < 0x20 || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) ? '_' : c;
    // Runs after the replacement, so "../x" has become ".._x" and ends as "_x".
    while (!safe.empty() && (safe.front() == '.' || safe.front() == ' '))
        safe.erase(0, 1);
    return safe.empty() ? "file" : safe;
}

// "shot.png" taken: "shot (2).png", then "shot (3).png".
std::string uniqueName(std::string const& name, std::set<std::string>& taken)
{
    if (taken.insert(name).second)
        return name;
    auto const dot = name.rfind('.');
    // A name with no dot, or only a leading one, counts as all stem and gets its number at the
    // very end.
    auto const stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    auto const extension = stem.size() == name.size() ? std::string() : name.substr(dot);
    for (int n = 2;; ++n) {
        auto candidate = stem + " (" + std::to_string(n) + ")" + extension;
        if (taken.insert(candidate).second)
            return candidate;
    }
}

// A path that reads the same in a Markdown link and in an HTML attribute.
std::string percentEncoded(std::string_view path)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : path) {
        // The shift and mask below need an unsigned value, since a negative char would give a
        // negative index. The two UTF-8 bytes of "é" come out as "%C3%A9".
        auto const byte = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::string_view("-._~/").find(c) != std::string_view::npos) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 0xf];
        }
    }
    return encoded;
}

}

std::string attachmentFolderName(std::string_view noteFileStem)
{
    return safeFileName(noteFileStem) + "_attachments";
}

TextWithFiles attachmentFiles(std::string_view text, std::string_view folder, std::function<std::optional<std::string>(std::string const& id)> const& nameOf)
{
    TextWithFiles result;
    std::map<std::string, std::string> paths;
    std::set<std::string> taken;
    // The ids come from a std::set, so files are listed, and equal names numbered, in the order of
    // the ids and not of the text.
    for (auto const& id : attachmentIdsIn(text)) {
        auto const name = nameOf(id);
        if (!name)
            continue;
        auto fileName = uniqueName(safeFileName(*name), taken);
        paths.emplace("attachment:" + id, percentEncoded(std::string(folder) + "/" + fileName));
        result.files.push_back({ id, std::move(fileName) });
    }

    constexpr std::string_view prefix = "attachment:";
    constexpr std::size_t referenceLength = prefix.size() + 64;
    std::size_t done = 0;
    for (auto at = text.find(prefix); at != std::string_view::npos; at = text.find(prefix, at + 1)) {
        auto const found = paths.find(std::string(text.substr(at, referenceLength)));
        // Being in the map is not enough: the same 64 digits may stand elsewhere in the text as
        // the start of a longer hex run, which is no reference.
        bool const longer = at + referenceLength < text.size() && std::isxdigit(static_cast<unsigned char>(text[at + referenceLength]));
        if (found == paths.end() || longer)
            continue;
        result.text.append(text.substr(done, at - done));
        result.text += found->second;
        done = at + referenceLength;
        // The loop adds one before it searches again, so this resumes exactly at the end of the
        // reference and finds one that follows directly.
        at = done - 1;
    }
    result.text.append(text.substr(done));
    return result;
}

}
