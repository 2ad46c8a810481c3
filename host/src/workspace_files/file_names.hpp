#pragma once

#include <set>
#include <string>
#include <string_view>

namespace nimbo {

// A file or folder name that Linux, Windows and macOS can all hold for `name`: characters one
// of them refuses or reads specially become "_", as do leading dots (hidden files) and bytes
// that are not UTF-8; trailing spaces and dots, which Windows drops, go; Windows' device names
// get a "_"; and the stem leaves room in 255 bytes for a " (n)" and an extension. An empty
// result is "Untitled".
std::string safeFileStem(std::string_view name);

bool isValidUtf8(std::string_view text);

// Names within one folder: a stem taken already, compared without ASCII case as Windows and
// macOS compare, gets " (2)", " (3)", … before its extension.
class SiblingNames {
public:
    // The name for `stem` with `extension` (".md", or "" for a folder), now taken.
    std::string claim(std::string const& stem, std::string_view extension);

private:
    std::set<std::string> m_taken;
};

}
