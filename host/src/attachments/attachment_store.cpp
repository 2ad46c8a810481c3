/*
 * Keeps attachments in an SQLite table under the SHA-256 of their bytes, so the same file stored
 * twice takes one row. Texts refer to a row only by "attachment:" and that id, which is why
 * finding unused rows means scanning the notes and their versions. Storing renews a row's creation
 * time and removal spares rows newer than its cut-off; together with the write turn this protects
 * a file stored while a removal runs. The functions use the caller's connection, and only the
 * removal locks the write turn itself.
 */
#include "attachments/attachment_store.hpp"

#include "sql_bridge/connection.hpp"
#include "sql_bridge/database_error.hpp"
#include "sql_bridge/statement.hpp"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>

namespace nimbo {

namespace {

constexpr std::string_view referencePrefix = "attachment:";
constexpr std::size_t idLength = 64;
// Bounds the memory used at once, both for streaming out of the database and for hashing a file on
// disk.
constexpr std::size_t pieceBytes = 1024 * 1024;

std::string hex(std::span<unsigned char const> digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (unsigned char byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 0xf];
    }
    return text;
}

std::string sha256Hex(std::span<unsigned char const> bytes)
{
    std::array<unsigned char, 32> digest {};
    unsigned int length = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) || length != digest.size())
        throw std::runtime_error("SHA-256 digest failed");
    return hex(digest);
}

bool startsWith(std::span<unsigned char const> bytes, std::string_view magic, std::size_t offset = 0)
{
    return bytes.size() >= offset + magic.size() && std::memcmp(bytes.data() + offset, magic.data(), magic.size()) == 0;
}

// An SVG is XML whose first element is <svg>: a BOM, white space, an XML declaration, comments
// and a doctype may come before it.
bool isSvg(std::span<unsigned char const> bytes)
{
    // Only the first 4096 bytes are looked at, so a file whose leading comments run past that is
    // not taken for an SVG. The same goes for an item that is never closed.
    std::string_view text(reinterpret_cast<char const*>(bytes.data()), std::min<std::size_t>(bytes.size(), 4096));
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // Each turn drops white space and one item that may precede the root element, and the loop
    // ends at the first thing that is no such item.
    while (true) {
        auto const start = text.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos)
            return false;
        text.remove_prefix(start);
        // "<!--" has to be tested before "<!", which a comment also starts with; otherwise a ">"
        // inside the comment would end it too early.
        char const* close = text.starts_with("<?") ? "?>" : text.starts_with("<!--") ? "-->" : text.starts_with("<!") ? ">" : nullptr;
        if (!close)
            break;
        auto const end = text.find(close);
        if (end == std::string_view::npos)
            return false;
        text.remove_prefix(end + std::strlen(close));
    }
    // The character after "<svg" must end the element's name: "<svg>" and "<svg/>" pass, "<svgs>"
    // does not.
    return text.starts_with("<svg") && text.size() > 4 && (std::isspace(static_cast<unsigned char>(text[4])) || text[4] == '>' || text[4] == '/');
}

void bindText(Statement& statement, int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so the view need not outlive this call.
    if (sqlite3_bind_text64(statement.handle(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        throw std::runtime_error("cannot bind an attachment's text");
}

std::string columnText(Statement& statement, int column)
{
    // The pointer is null for an SQL NULL, which becomes an empty string. The length is asked for
    // after the text, because fetching the text may convert the value and change its size.
    auto const* text = reinterpret_cast<char const*>(sqlite3_column_text(statement.handle(), column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement.handle(), column))) : std::string();
}

}

bool isAttachmentId(std::string_view text)
{
    // Upper-case digits are refused, in line with what hex() writes, so that a file has one
    // spelling of its id.
    return text.size() == idLength && std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::string> imageTypeOf(std::span<unsigned char const> bytes)
{
    if (startsWith(bytes, "\x89PNG\r\n\x1a\n"))
        return "image/png";
    if (startsWith(bytes, "\xFF\xD8\xFF"))
        return "image/jpeg";
    if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a"))
        return "image/gif";
    // Bytes 4 to 7 hold the container's size, so the second tag starts at offset 8.
    if (startsWith(bytes, "RIFF") && startsWith(bytes, "WEBP", 8))
        return "image/webp";
    if (isSvg(bytes))
        return "image/svg+xml";
    return std::nullopt;
}

AttachmentInfo storeAttachment(Connection& connection, std::span<unsigned char const> bytes, std::string_view declaredType, std::string_view name)
{
    if (bytes.size() > maxAttachmentBytes)
        throw AttachmentRefused(AttachmentRefused::Reason::TooLarge, "the file is larger than 25 MB");
    if (bytes.empty())
        throw AttachmentRefused(AttachmentRefused::Reason::Empty, "the file is empty");
    auto const imageType = imageTypeOf(bytes);
    // An empty optional is unequal to any type, so this refuses bytes that are no known image as
    // well as a PNG declared as image/jpeg. A declared type outside "image/" is not checked, and
    // it is not stored either: the row gets the type found in the bytes.
    if (declaredType.starts_with("image/") && declaredType != imageType)
        throw AttachmentRefused(AttachmentRefused::Reason::NotThatImage, "the file is not the image it says (" + std::string(declaredType) + ")");

    AttachmentInfo info { sha256Hex(bytes), imageType.value_or("application/octet-stream"), std::string(name.empty() ? "file" : name),
        static_cast<std::int64_t>(bytes.size()) };
    // The conflict branch has to update something, since with DO NOTHING the RETURNING clause
    // would give no row. It leaves the name alone, so bytes stored as "a.png" and stored again as
    // "b.png" answer "a.png".
    Statement upsert(connection.handle(),
        "INSERT INTO attachment (hash, type, name, size, bytes, created_at) VALUES (?1, ?2, ?3, ?4, ?5, datetime('now')) "
        "ON CONFLICT (hash) DO UPDATE SET created_at = excluded.created_at RETURNING name");
    bindText(upsert, 1, info.id);
    bindText(upsert, 2, info.type);
    bindText(upsert, 3, info.name);
    sqlite3_bind_int64(upsert.handle(), 4, info.size);
    // The bytes are read in place while the statement runs: no copy of a file of 25 MB.
    if (sqlite3_bind_blob64(upsert.handle(), 5, bytes.data(), bytes.size(), SQLITE_STATIC) != SQLITE_OK)
        throw databaseError(connection.handle());
    if (upsert.step())
        info.name = columnText(upsert, 0);
    return info;
}

std::optional<Attachment> readAttachment(Connection& connection, std::string_view id)
{
    if (!isAttachmentId(id))
        return std::nullopt;
    Statement query(connection.handle(), "SELECT type, name, size, bytes FROM attachment WHERE hash = ?1");
    bindText(query, 1, id);
    if (!query.step())
        return std::nullopt;
    // The blob belongs to the statement and is valid only until that is stepped again or
    // finalized, so the result below copies it while `query` is alive.
    auto const* bytes = static_cast<unsigned char const*>(sqlite3_column_blob(query.handle(), 3));
    auto const size = static_cast<std::size_t>(sqlite3_column_bytes(query.handle(), 3));
    return Attachment { { std::string(id), columnText(query, 0), columnText(query, 1), sqlite3_column_int64(query.handle(), 2) },
        std::vector<unsigned char>(bytes, bytes + size) };
}

bool streamAttachment(Connection& connection, std::string_view id, std::function<void(std::string_view piece)> const& write)
{
    sqlite3_int64 row = 0;
    {
        // Incremental blob reading addresses a row by its rowid and not by its hash, so the row is
        // looked up first, in a scope that ends before the blob is opened.
        Statement query(connection.handle(), "SELECT id FROM attachment WHERE hash = ?1");
        bindText(query, 1, id);
        if (!query.step())
            return false;
        row = sqlite3_column_int64(query.handle(), 0);
    }
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(connection.handle(), "main", "attachment", "bytes", row, 0, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        throw databaseError(connection.handle());
    }
    // Closes the blob on every way out from here, also when `write` throws.
    std::unique_ptr<sqlite3_blob, int (*)(sqlite3_blob*)> const open(blob, sqlite3_blob_close);
    int const size = sqlite3_blob_bytes(blob);
    std::string piece;
    for (int at = 0; at < size;) {
        // The last piece is whatever remains: 2,500,000 bytes go out as 1,048,576, then 1,048,576,
        // then 402,848.
        int const length = std::min(size - at, static_cast<int>(pieceBytes));
        piece.resize(static_cast<std::size_t>(length));
        if (sqlite3_blob_read(blob, piece.data(), length, at) != SQLITE_OK)
            throw databaseError(connection.handle());
        // The buffer is reused for the next piece, so `write` must not keep the view after it
        // returns.
        write(piece);
        at += length;
    }
    return true;
}

bool storeListedAttachment(Connection& connection, std::string_view id, std::span<unsigned char const> bytes, std::string_view name)
{
    // The size tests come before the hash, so a file that would be refused anyway costs no digest.
    if (bytes.empty() || bytes.size() > maxAttachmentBytes || sha256Hex(bytes) != id)
        return false;
    // This cannot throw AttachmentRefused: the size was checked above, and an empty declared type
    // claims no image.
    storeAttachment(connection, bytes, "", name);
    return true;
}

void renameAttachment(Connection& connection, std::string_view id, std::string_view name)
{
    // The second condition leaves a row that already has this name untouched; an id that is not
    // stored changes nothing.
    Statement rename(connection.handle(), "UPDATE attachment SET name = ?2 WHERE hash = ?1 AND name <> ?2");
    bindText(rename, 1, id);
    bindText(rename, 2, name);
    rename.step();
}

std::string attachmentIdOfFile(std::filesystem::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + file.string());
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> const context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || !EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr))
        throw std::runtime_error("SHA-256 digest failed");
    std::vector<char> piece(pieceBytes);
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        // The final read usually comes up short and sets the fail state although it delivered
        // bytes, so gcount decides what is hashed, not the stream's state.
        if (in.gcount() > 0 && !EVP_DigestUpdate(context.get(), piece.data(), static_cast<std::size_t>(in.gcount())))
            throw std::runtime_error("SHA-256 digest failed");
    }
    // Reaching the end sets only the eof and fail bits. The bad bit means a read error, and a
    // digest of part of the file would be a wrong id.
    if (in.bad())
        throw std::runtime_error("cannot read " + file.string());
    std::array<unsigned char, 32> digest {};
    unsigned int length = 0;
    if (!EVP_DigestFinal_ex(context.get(), digest.data(), &length) || length != digest.size())
        throw std::runtime_error("SHA-256 digest failed");
    return hex(digest);
}

std::set<std::string> attachmentIdsIn(std::string_view text)
{
    std::set<std::string> ids;
    for (auto at = text.find(referencePrefix); at != std::string_view::npos; at = text.find(referencePrefix, at + 1)) {
        auto const id = text.substr(at + referencePrefix.size(), idLength);
        // A longer run of hex digits is some other text.
        auto const after = at + referencePrefix.size() + idLength;
        // isAttachmentId demands all 64 characters, so once it holds, `after` is at most
        // text.size() and the index is in range. A reference cut short by the end of the text
        // fails that test.
        if (isAttachmentId(id) && (after == text.size() || !std::isxdigit(static_cast<unsigned char>(text[after]))))
            ids.emplace(id);
    }
    return ids;
}

std::size_t removeUnusedAttachments(Connection& connection, std::mutex& writeTurn, std::string const& createdBefore)
{
    // This set only shrinks during the pass: what is left at the end was referred to by no text
    // that was read.
    std::set<std::string> candidates;
    {
        Statement stored(connection.handle(), "SELECT hash FROM attachment WHERE created_at < ?1");
        bindText(stored, 1, createdBefore);
        while (stored.step())
            candidates.insert(columnText(stored, 0));
    }
    if (candidates.empty())
        return 0;

    // One pass over every text, however many attachments there are.
    std::int64_t lastVersionRead = 0;
    {
        // Notes carry 0 in place of a version id, so they never raise the mark kept below.
        Statement texts(connection.handle(),
            "SELECT content, 0 FROM note UNION ALL SELECT decompress_text(content), id FROM note_version");
        // Once no candidate is left the pass may stop early. The mark is then too low, but the
        // deletion loop has nothing to run for.
        while (texts.step() && !candidates.empty()) {
            lastVersionRead = std::max<std::int64_t>(lastVersionRead, sqlite3_column_int64(texts.handle(), 1));
            for (auto const& id : attachmentIdsIn(columnText(texts, 0)))
                candidates.erase(id);
        }
    }

    // Texts saved since the pass are checked again, in the same turn as the deletion.
    std::lock_guard const turn(writeTurn);
    // The age is tested again because a file stored again during the pass has a renewed time and
    // must stay. Notes can change in place, so all of them are searched once more, while versions
    // are searched only above the highest id already read. This relies on new versions getting
    // higher ids.
    Statement remove(connection.handle(),
        "DELETE FROM attachment WHERE hash = ?1 AND created_at < ?2"
        " AND NOT EXISTS (SELECT 1 FROM note WHERE instr(content, 'attachment:' || ?1) > 0)"
        " AND NOT EXISTS (SELECT 1 FROM note_version WHERE id > ?3 AND instr(decompress_text(content), 'attachment:' || ?1) > 0)");
    std::size_t removed = 0;
    for (auto const& id : candidates) {
        StatementRun const run(remove);
        bindText(remove, 1, id);
        bindText(remove, 2, createdBefore);
        sqlite3_bind_int64(remove.handle(), 3, lastVersionRead);
        remove.step();
        // A candidate that gained a reference or a newer time in the meantime counts 0 here, a
        // deleted one counts 1.
        removed += static_cast<std::size_t>(sqlite3_changes(connection.handle()));
    }
    return removed;
}

}
