/*
 * Translates the page's attachment requests into calls on the store, and the outcome into a status
 * and a body. A GET reads by the id that follows the path prefix and needs no origin; a POST must
 * pass the origin check and the size check before its body is stored under the name in the path.
 * Refusals share one form, a JSON object with an "error" field.
 */
#include "attachments/attachment_requests.hpp"

#include "attachments/attachments.hpp"
#include "commands/command.hpp"
#include "config/page_origin.hpp"

#include <string>

namespace nimbo {

namespace {

constexpr std::string_view prefix = "attachments/";

AssetResponse json(int status, Json const& value)
{
    auto const text = value.dump();
    return { status, "application/json", std::make_shared<std::vector<unsigned char> const>(text.begin(), text.end()) };
}

AssetResponse refusal(int status, char const* error) { return json(status, Json { { "error", error } }); }

}

bool isAttachmentUrl(std::string_view url)
{
    return requestedPath(url).starts_with(prefix);
}

AssetResponse answerAttachmentRequest(Attachments& attachments, AttachmentRequest const& request)
{
    auto const path = requestedPath(request.url);
    // Call this only for a URL that isAttachmentUrl accepts: substr throws when the path is
    // shorter than the prefix. The view points into `path`, which has to outlive it.
    auto const rest = std::string_view(path).substr(prefix.size());
    if (request.method == "GET") {
        auto found = attachments.read(rest);
        if (!found)
            return refusal(404, "not-found");
        return { 200, found->info.type, std::make_shared<std::vector<unsigned char> const>(std::move(found->bytes)) };
    }
    if (request.method != "POST")
        return refusal(405, "forbidden");
    // Only the page itself stores files; a page elsewhere cannot post here.
    bool const fromPage = request.origin.empty() ? request.referer.starts_with(std::string(pageOrigin) + "/") : request.origin == pageOrigin;
    // The slash added in the referer test marks the end of the origin; without it a longer host
    // name that begins the same way would match.
    if (!fromPage)
        return refusal(403, "forbidden");
    // A body that was cut off is not the whole file, so it never reaches the store.
    if (request.bodyOverLimit)
        return refusal(413, "too-large");
    try {
        auto const stored = attachments.store(request.body, request.contentType, rest);
        return json(200, Json { { "id", stored.id }, { "name", stored.name }, { "type", stored.type }, { "size", stored.size } });
    } catch (AttachmentRefused const& refused) {
        switch (refused.reason) {
        case AttachmentRefused::Reason::TooLarge:
            return refusal(413, "too-large");
        case AttachmentRefused::Reason::Empty:
            return refusal(400, "empty");
        case AttachmentRefused::Reason::NotThatImage:
            return refusal(415, "not-that-image");
        }
        // Reached only for a reason the switch does not name. Having no default case lets the
        // compiler warn when a new reason is added.
        return refusal(400, "forbidden");
    }
}

}
