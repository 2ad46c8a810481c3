#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nimbo {

class Connection;

// The largest file a note may carry.
inline constexpr std::size_t maxAttachmentBytes = 25 * 1024 * 1024;

// Why a file was refused; nothing was written.
class AttachmentRefused : public std::runtime_error {
public:
    enum class Reason { TooLarge, Empty, NotThatImage };
    AttachmentRefused(Reason why, std::string const& message)
        : std::runtime_error(message)
        , reason(why)
    {
    }
    Reason const reason;
};

struct AttachmentInfo {
    std::string id; // The SHA-256 of the bytes, in lower-case hex.
    std::string type;
    std::string name;
    std::int64_t size;
};

struct Attachment {
    AttachmentInfo info;
    std::vector<unsigned char> bytes;
};

// The image type the bytes really are (PNG, JPEG, GIF, WebP or SVG), or nothing for any other
// file. Only these are ever served as images.
std::optional<std::string> imageTypeOf(std::span<unsigned char const> bytes);

// Stores a file once: bytes already stored keep their row, whose creation time is renewed so a
// removal running now leaves it. The stored type is the image type the bytes are, else
// application/octet-stream; a file said to be an image must be that image. Throws
// AttachmentRefused for a file over the limit, an empty one, or one that is not the image it
// says. The caller holds the file's write turn.
AttachmentInfo storeAttachment(Connection& connection, std::span<unsigned char const> bytes, std::string_view declaredType, std::string_view name);

std::optional<Attachment> readAttachment(Connection& connection, std::string_view id);

// Hands a stored attachment's bytes to `write` a piece at a time, read in place, so a file of
// 25 MB is never copied whole. False when it is not stored.
bool streamAttachment(Connection& connection, std::string_view id, std::function<void(std::string_view piece)> const& write);

// Stores bytes that came listed as attachment `id` (from a workspace folder or another
// machine); false, storing nothing, when they are not those bytes or not a file a note may
// carry. The caller holds the file's write turn.
bool storeListedAttachment(Connection& connection, std::string_view id, std::span<unsigned char const> bytes, std::string_view name);

// Gives a stored attachment the name another machine knows it by, so that both list it alike.
void renameAttachment(Connection& connection, std::string_view id, std::string_view name);

// Whether `text` is an attachment's id: 64 lower-case hex digits.
bool isAttachmentId(std::string_view text);

// The id the file's bytes would have, read a piece at a time. Throws std::runtime_error when
// the file cannot be read.
std::string attachmentIdOfFile(std::filesystem::path const& file);

// The ids a text refers to as `attachment:<id>`.
std::set<std::string> attachmentIdsIn(std::string_view text);

// Removes the attachments stored before `createdBefore` (an SQLite datetime) that no note and no
// version in a note's history refers to; a note in the Trash still refers. Reads every note and
// version without holding `writeTurn`, then deletes under it, checking again what was written
// meanwhile. Answers how many went.
std::size_t removeUnusedAttachments(Connection& connection, std::mutex& writeTurn, std::string const& createdBefore);

}
