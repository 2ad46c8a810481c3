#pragma once

#include "attachments/attachment_store.hpp"

#include <filesystem>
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
    // A file dropped from another program, read here (never more than the limit) and stored as
    // a paste is. `problem` is empty when it was stored, else "too-large", "empty" or "failed"
    // (not a file that can be read); nothing is stored then.
    struct StoredFile {
        std::string name;
        std::optional<AttachmentInfo> stored;
        std::string problem;
    };
    StoredFile storeFile(std::filesystem::path const& file);
    // Removes what nothing refers to among the attachments stored before this process began, so
    // a file pasted since then (its note perhaps not saved yet) is never taken. Answers how many.
    std::size_t removeUnused();

private:
    std::shared_ptr<SqlBridge> const m_bridge;
    std::string const m_startedAt; // An SQLite datetime, UTC.
};

}
