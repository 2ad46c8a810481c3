#pragma once

#include <cstddef>
#include <cstdint>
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

// The ids a text refers to as `attachment:<id>`.
std::set<std::string> attachmentIdsIn(std::string_view text);

// Removes the attachments stored before `createdBefore` (an SQLite datetime) that no note and no
// version in a note's history refers to; a note in the Trash still refers. Reads every note and
// version without holding `writeTurn`, then deletes under it, checking again what was written
// meanwhile. Answers how many went.
std::size_t removeUnusedAttachments(Connection& connection, std::mutex& writeTurn, std::string const& createdBefore);

}
