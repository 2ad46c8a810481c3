/*
 * Runs the attachment functions on the app database through the bridge, and adds loading a file
 * from disk. Storing holds the write turn for the whole call, reading does not take it, and
 * removal hands it on unlocked so that its long scan does not hold up writers. The time taken once
 * at construction serves as the cut-off for every removal.
 */
#include "attachments/attachments.hpp"

#include "migrations/app_migrations.hpp"
#include "sql_bridge/sql_bridge.hpp"

#include <ctime>
#include <fstream>
#include <system_error>
#include <vector>

namespace nimbo {

namespace {

std::string sqliteNow()
{
    std::time_t const now = std::time(nullptr);
    std::tm utc {};
    gmtime_r(&now, &utc);
    char text[32];
    // The same form as SQLite's datetime('now'), also in UTC, so comparing the two as text orders
    // them by time.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    return text;
}

}

Attachments::Attachments(std::shared_ptr<SqlBridge> bridge)
    : m_bridge(std::move(bridge))
    , m_startedAt(sqliteNow())
{
}

AttachmentInfo Attachments::store(std::span<unsigned char const> bytes, std::string_view declaredType, std::string_view name)
{
    return m_bridge->withConnection(appDatabaseUrl, [&](Connection& connection, std::mutex& writeTurn) {
        std::lock_guard const turn(writeTurn);
        return storeAttachment(connection, bytes, declaredType, name);
    });
}

std::optional<Attachment> Attachments::read(std::string_view id)
{
    return m_bridge->withConnection(appDatabaseUrl, [&](Connection& connection, std::mutex&) { return readAttachment(connection, id); });
}

Attachments::StoredFile Attachments::storeFile(std::filesystem::path const& file)
{
    StoredFile result { file.filename().string(), std::nullopt, {} };
    // The overloads that take an error code do not throw, so a missing file or a folder ends as
    // "failed".
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        result.problem = "failed";
        return result;
    }
    // Refused before a byte is read: the size says enough.
    if (std::filesystem::file_size(file, error) > maxAttachmentBytes && !error) {
        // On an error file_size answers the largest possible value, so its result counts only
        // while `error` is clear; otherwise the read below decides.
        result.problem = "too-large";
        return result;
    }
    // Read up to one byte past the limit, in case it grew since: then the store refuses it.
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> bytes;
    constexpr std::size_t piece = 1024 * 1024;
    // A file of exactly 25 MB fills 25 pieces and still gets a 26th read, which either meets the
    // end or brings the bytes that put it over the limit.
    while (in && bytes.size() <= maxAttachmentBytes) {
        std::size_t const size = bytes.size();
        bytes.resize(size + piece);
        in.read(reinterpret_cast<char*>(bytes.data() + size), static_cast<std::streamsize>(piece));
        // Trims the piece to what really arrived, or the zeros from the resize would be stored as
        // part of the file.
        bytes.resize(size + static_cast<std::size_t>(in.gcount()));
    }
    // Stopping before the end is accepted only when the limit was passed, which the store then
    // reports. A file that could not be opened never enters the loop and is caught here too.
    if (in.bad() || (!in.eof() && bytes.size() <= maxAttachmentBytes)) {
        result.problem = "failed";
        return result;
    }
    try {
        // No type is declared, so the store goes by the bytes alone and has no claim to refuse.
        result.stored = store(bytes, "", result.name);
    } catch (AttachmentRefused const& refused) {
        result.problem = refused.reason == AttachmentRefused::Reason::TooLarge ? "too-large" : refused.reason == AttachmentRefused::Reason::Empty ? "empty" : "failed";
    }
    return result;
}

std::size_t Attachments::removeUnused()
{
    return m_bridge->withConnection(appDatabaseUrl, [&](Connection& connection, std::mutex& writeTurn) {
        return removeUnusedAttachments(connection, writeTurn, m_startedAt);
    });
}

}
