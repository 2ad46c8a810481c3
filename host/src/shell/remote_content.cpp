/*
 * Compiles two WebKit content filters and, when both succeed, keeps one of them installed. install
 * starts both saves; each ends in filterSaved, and the last one moves on to installBlocking, which
 * lets the page load. After that, handleCommand parses a switch on the calling thread and hands it
 * to the main context, where setAllowed swaps the filters and gives the answer.
 */
#include "shell/remote_content.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace nimbo {

namespace {

constexpr char const* remoteBlockedFilterId = "nimbo-remote-blocked";
constexpr char const* remoteImagesFilterId = "nimbo-remote-images";
// (Content filters take no "|" in a pattern, so each scheme is a rule of its own.)
constexpr std::string_view blockRemoteRules = R"({"trigger":{"url-filter":"^https?:"},"action":{"type":"block"}},)"
                                              R"({"trigger":{"url-filter":"^wss?:"},"action":{"type":"block"}},)"
                                              R"({"trigger":{"url-filter":"^ftp:"},"action":{"type":"block"}})";
// Must come after the block rules, as it lifts only rules before it. An https image matches the
// first block rule and is then let through; an http image does not match "^https:" and stays
// blocked.
constexpr std::string_view allowImagesRule =
    R"({"trigger":{"url-filter":"^https:","resource-type":["image"]},"action":{"type":"ignore-previous-rules"}})";

std::string remoteFilterSource(bool allowImages)
{
    return "[" + std::string(blockRemoteRules) + (allowImages ? "," + std::string(allowImagesRule) : "") + "]";
}

}

RemoteContent::~RemoteContent()
{
    for (auto* filter : m_filters) {
        if (filter)
            webkit_user_content_filter_unref(filter);
    }
}

void RemoteContent::install(WebKitUserContentManager* content, std::filesystem::path const& storeDir, std::function<void()> ready)
{
    m_content = content;
    m_ready = std::move(ready);
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(storeDir.c_str());
    for (bool const allowImages : { false, true }) {
        auto const source = remoteFilterSource(allowImages);
        GBytes* bytes = g_bytes_new(source.data(), source.size());
        // Both callbacks get `this` and there is no cancellable, so the object must stay alive
        // until both have run.
        webkit_user_content_filter_store_save(store, allowImages ? remoteImagesFilterId : remoteBlockedFilterId, bytes, nullptr,
            allowImages ? &RemoteContent::filterSaved<1> : &RemoteContent::filterSaved<0>, this);
        g_bytes_unref(bytes);
    }
    g_object_unref(store);
}

template<std::size_t Index>
void RemoteContent::filterSaved(GObject* store, GAsyncResult* result, gpointer data)
{
    auto* self = static_cast<RemoteContent*>(data);
    GError* error = nullptr;
    self->m_filters[Index] = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
    if (error) {
        std::fprintf(stderr, "nimbo: remote content filter unavailable, remote images stay off: %s\n", error->message);
        g_error_free(error);
    }
    // A failed save counts down too: from 2, the second callback reaches 0 whatever the outcomes,
    // so `ready` still gets called.
    if (--self->m_pending == 0)
        self->installBlocking();
}

void RemoteContent::installBlocking()
{
    if (!switchable()) {
        for (auto*& filter : m_filters) {
            if (filter)
                webkit_user_content_filter_unref(filter);
            // Nulled so that the destructor does not release it again.
            filter = nullptr;
        }
    } else {
        webkit_user_content_manager_add_filter(m_content, m_filters[0]);
    }
    m_ready();
}

bool RemoteContent::handleCommand(Request const& request, Reply& reply)
{
    if (request.name != "set_remote_images")
        return false;
    ArgumentReader args(request, "set_remote_images");
    auto const allow = args.required<bool>("allow");
    if (args.failed()) {
        reply(Answer::failure(args.error()));
        return true;
    }
    // The filters belong to the main thread.
    struct Switch {
        RemoteContent* remote;
        Reply reply;
        bool allow;
    };
    // Runs at once if the caller already owns the main context, otherwise later from the main
    // loop; the job therefore carries its own copy of the reply.
    g_main_context_invoke(nullptr, [](gpointer data) -> gboolean {
        std::unique_ptr<Switch> const job(static_cast<Switch*>(data));
        job->reply(job->remote->setAllowed(job->allow));
        return G_SOURCE_REMOVE;
    }, new Switch { this, reply, *allow });
    return true;
}

Answer RemoteContent::setAllowed(bool allow)
{
    // Turning images off succeeds even without the filters, since m_allowed is still false then.
    if (!switchable())
        return allow ? Answer::failure("remote images are unavailable: the content filter could not be compiled") : Answer::success();
    if (allow != m_allowed) {
        // Allowing takes out slot 0 and puts in slot 1; forbidding does the reverse.
        webkit_user_content_manager_remove_filter(m_content, m_filters[allow ? 0 : 1]);
        webkit_user_content_manager_add_filter(m_content, m_filters[allow ? 1 : 0]);
        m_allowed = allow;
    }
    return Answer::success();
}

}
