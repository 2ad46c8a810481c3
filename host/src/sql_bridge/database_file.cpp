#include "sql_bridge/database_file.hpp"

#include "sql_bridge/connection.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <stdexcept>
#include <system_error>

namespace nimbo {

namespace {

// A name that stays directly inside the database folder: no folder part, no way up, and no
// byte the file system would cut the name at.
bool isPlainFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}

std::filesystem::path prepareDatabaseFile(std::string const& url, ConfigDirProvider const& configDir)
{
    auto const colon = url.find(':');
    if (colon == std::string::npos || url.compare(0, colon, "sqlite") != 0 || !isPlainFileName(std::string_view(url).substr(colon + 1)))
        throw std::runtime_error("invalid connection url: " + url);

    auto const base = configDir();
    if (!base)
        throw std::runtime_error("No App config path was found!");
    auto const directory = *base / databaseDirName;
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error)
        throw std::runtime_error("Couldn't create app config dir " + directory.string() + ": " + error.message());

    auto const file = directory / url.substr(colon + 1);
    // A link, even a dangling one, would let the name reach a file outside the folder, or
    // create one there. SQLite refuses it too, but only as "unable to open database file".
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(file, error)))
        throw std::runtime_error("Couldn't open database file " + file.string() + ": it is a symbolic link");

    // Two first loads of one URL must not both switch a file to WAL: SQLite answers the loser
    // "database is locked" without waiting. One switch at a time.
    static std::mutex switching;
    std::lock_guard const lock(switching);
    // Every load, not only the first: a file an older build left in another mode comes back.
    bool const existed = std::filesystem::exists(file, error) && !error;
    try {
        Connection opener(file, OpenMode::CreateIfMissing);
        opener.executeScript("PRAGMA journal_mode=WAL");
    } catch (std::runtime_error const& failure) {
        // A file that is there but cannot be switched (in a read-only folder, say) is opened as
        // it is: what it cannot do then fails where the page says so, not at start-up.
        if (existed)
            return file;
        throw std::runtime_error(withUnwritableFolder(failure.what(), directory));
    }
    return file;
}

std::string withUnwritableFolder(std::string message, std::filesystem::path const& folder)
{
    if (access(folder.c_str(), W_OK) == 0 || errno == ENOENT)
        return message;
    return message + " (the folder " + folder.string() + " cannot be written: " + std::strerror(errno) + ")";
}

}
