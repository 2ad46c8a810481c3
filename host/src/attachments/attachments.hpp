#pragma once

#include "attachments/attachment_store.hpp"

#include <memory>
#include <string>

namespace nimbo {

class SqlBridge;

// The attachments in app.db, for the page's requests and the host's commands. Thread-safe; each
// call blocks on the database, so it runs on a worker.
class Attachments {
public:
    explicit Attachments(std::shared_ptr<SqlBridge> bridge);

    // See storeAttachment.
    AttachmentInfo store(std::span<unsigned char const> bytes, std::string_view declaredType, std::string_view name);
    std::optional<Attachment> read(std::string_view id);
    // Removes what nothing refers to among the attachments stored before this process began, so
    // a file pasted since then (its note perhaps not saved yet) is never taken. Answers how many.
    std::size_t removeUnused();

private:
    std::shared_ptr<SqlBridge> const m_bridge;
    std::string const m_startedAt; // An SQLite datetime, UTC.
};

}
