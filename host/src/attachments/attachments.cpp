#include "attachments/attachments.hpp"

#include "migrations/app_migrations.hpp"
#include "sql_bridge/sql_bridge.hpp"

#include <ctime>

namespace nimbo {

namespace {

std::string sqliteNow()
{
    std::time_t const now = std::time(nullptr);
    std::tm utc {};
    gmtime_r(&now, &utc);
    char text[32];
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

std::size_t Attachments::removeUnused()
{
    return m_bridge->withConnection(appDatabaseUrl, [&](Connection& connection, std::mutex& writeTurn) {
        return removeUnusedAttachments(connection, writeTurn, m_startedAt);
    });
}

}
