#pragma once

#include "assets/asset_store.hpp"

#include <span>
#include <string_view>

namespace nimbo {

class Attachments;

// Every attachment answer carries this policy and `X-Content-Type-Options: nosniff`: an SVG
// opened on its own runs no script and loads nothing.
inline constexpr char const attachmentPolicy[] = "default-src 'none'; style-src 'unsafe-inline'; sandbox";

// One request of the page for its attachments: GET /attachments/<id> reads one, POST
// /attachments/<name, percent-encoded> stores the body under that name.
struct AttachmentRequest {
    std::string_view method;
    std::string_view url;
    std::string_view origin; // The Origin header, empty when absent.
    // WebKit sends no Origin on the page's own scheme; the Referer then tells where it came from.
    std::string_view referer;
    std::string_view contentType;
    std::span<unsigned char const> body;
    bool bodyOverLimit = false; // The body was cut off at maxAttachmentBytes + 1.
};

// Whether `url` is for the attachments rather than the page's files.
bool isAttachmentUrl(std::string_view url);

// Answers with the file (its stored type), or for a POST with {"id","name","type","size"} as
// JSON; a refusal answers {"error": "too-large" | "empty" | "not-that-image" | "forbidden"} with
// its status. Blocks on the database.
AssetResponse answerAttachmentRequest(Attachments& attachments, AttachmentRequest const& request);

}
