#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace nimbo {

// The user's base configuration folder, or nothing when the platform cannot name one.
using ConfigDirProvider = std::function<std::optional<std::filesystem::path>()>;

// The folder under the base configuration folder that holds every database file.
inline constexpr char const databaseDirName[] = "com.app.nimbo";

// Resolves "sqlite:<file>" to its file in the database folder, refusing a name that is not a
// plain file name (a path, "..", or empty) with the invalid-URL text and a file that is a
// symbolic link, creating the folder with its parents when missing, and creating the file as an
// empty database when missing. The file, new or not, is left in write-ahead-log mode. Throws the
// error text on failure.
std::filesystem::path prepareDatabaseFile(std::string const& url, ConfigDirProvider const& configDir);

// `message`, followed by why `folder` cannot be written when it cannot: SQLite itself then says
// no more than "unable to open database file", which leaves the user nothing to act on.
std::string withUnwritableFolder(std::string message, std::filesystem::path const& folder);

}
