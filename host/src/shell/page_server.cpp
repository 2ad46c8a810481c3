#include "shell/page_server.hpp"

#include "attachments/attachment_requests.hpp"
#include "attachments/attachment_store.hpp"
#include "commands/command.hpp"
#include "config/page_origin.hpp"
#include "shell/answer_queue.hpp"
#include "shell/remote_content.hpp"
#include "shell/startup_trace.hpp"

#include <libsoup/soup.h>

#include <asio/post.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nimbo {

namespace {

// Every page response carries this policy: the page loads only from its own origin, data: and
// blob:; inline styles are allowed because notes bring their own <style>; nothing remote is
// scripted, fetched, framed or embedded. Remote images are the one exception, and only while
// the user allows them (see RemoteContent); without its filters https: is left out.
std::string contentSecurityPolicy(bool remoteImagesSwitchable)
{
    return std::string("default-src 'self' data: blob:; script-src 'self'; style-src 'self' 'unsafe-inline' data: blob:; "
                       "img-src 'self' data: blob:")
        + (remoteImagesSwitchable ? " https:" : "")
        + "; font-src 'self' data:; media-src 'self' data: blob:; connect-src 'self' data: blob:; worker-src 'self'; "
          "object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";
}

}

PageServer::PageServer(AssetStore const& assets, RemoteContent const& remote, Attachments& attachments)
    : m_assets(assets)
    , m_remote(remote)
    , m_attachments(attachments)
    , m_answers(std::make_shared<AnswerQueue>())
{
}

PageServer::~PageServer() = default;

void PageServer::registerScheme(WebKitWebContext* context)
{
    webkit_web_context_register_uri_scheme(context, std::string(pageScheme).c_str(), serve, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(pageScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(pageScheme).c_str());
}

void PageServer::join() { m_workers.join(); }

// Decompressing the page script takes milliseconds and a note may ask for it thousands of
// times, so requests are served on workers; WebKit wants the answer on the main thread.
void PageServer::serve(WebKitURISchemeRequest* request, gpointer data)
{
    auto* self = static_cast<PageServer*>(data);
    if (isAttachmentUrl(webkit_uri_scheme_request_get_uri(request))) {
        self->serveAttachment(request);
        return;
    }
    // WebKit asks for images first when an <img> or a CSS image loads.
    SoupMessageHeaders* requestHeaders = webkit_uri_scheme_request_get_http_headers(request);
    char const* accept = requestHeaders ? soup_message_headers_get_one(requestHeaders, "Accept") : nullptr;
    auto const destination = accept && std::string_view(accept).starts_with("image/") ? Destination::Image : Destination::Any;
    struct Served {
        std::shared_ptr<AnswerQueue> answers;
        AnswerQueue::Finished finished;
    };
    auto* served = new Served { self->m_answers, { WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), contentSecurityPolicy(self->m_remote.switchable()), {} } };
    startupTrace::mark("asked", webkit_uri_scheme_request_get_path(request));
    asio::post(self->m_workers, [self, served, destination, uri = std::string(webkit_uri_scheme_request_get_uri(request))] {
        served->finished.response = self->m_assets.serve(uri, destination);
        g_main_context_invoke(nullptr, [](gpointer held) -> gboolean {
            std::unique_ptr<Served> const done(static_cast<Served*>(held));
            startupTrace::mark("answered", webkit_uri_scheme_request_get_path(done->finished.request));
            done->answers->push(std::move(done->finished));
            return G_SOURCE_REMOVE;
        }, served);
    });
}

namespace {

std::string header(SoupMessageHeaders* headers, char const* name)
{
    char const* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    return value ? value : "";
}

// Reads at most `limit` bytes; `over` tells whether more were there.
std::vector<unsigned char> readBody(GInputStream* stream, std::size_t limit, bool& over)
{
    std::vector<unsigned char> body;
    over = false;
    if (!stream)
        return body;
    std::size_t constexpr chunk = 256 * 1024;
    while (true) {
        auto const size = body.size();
        body.resize(size + chunk);
        gsize read = 0;
        gboolean const ok = g_input_stream_read_all(stream, body.data() + size, chunk, &read, nullptr, nullptr);
        body.resize(size + read);
        if (!ok || read < chunk)
            break;
        if (body.size() > limit) {
            over = true;
            break;
        }
    }
    if (body.size() > limit)
        over = true;
    return body;
}

}

// A paste of 25 MB is read and stored on a worker; only the answer comes back here.
void PageServer::serveAttachment(WebKitURISchemeRequest* request)
{
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    char const* method = webkit_uri_scheme_request_get_http_method(request);
    struct Served {
        std::shared_ptr<AnswerQueue> answers;
        AnswerQueue::Finished finished;
    };
    auto* served = new Served { m_answers, { WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), attachmentPolicy, {} } };
    asio::post(m_workers, [this, served, method = std::string(method ? method : "GET"), uri = std::string(webkit_uri_scheme_request_get_uri(request)),
                              origin = header(headers, "Origin"), referer = header(headers, "Referer"), contentType = header(headers, "Content-Type"),
                              body = webkit_uri_scheme_request_get_http_body(request)] {
        bool over = false;
        auto const bytes = readBody(body, maxAttachmentBytes, over);
        if (body)
            g_object_unref(body);
        try {
            served->finished.response = answerAttachmentRequest(m_attachments, { method, uri, origin, referer, contentType, bytes, over });
        } catch (std::exception const& error) {
            std::string const text = std::string("{\"error\":\"failed\",\"detail\":") + Json(error.what()).dump() + "}";
            served->finished.response = { 500, "application/json", std::make_shared<std::vector<unsigned char> const>(text.begin(), text.end()) };
        }
        g_main_context_invoke(nullptr, [](gpointer held) -> gboolean {
            std::unique_ptr<Served> const done(static_cast<Served*>(held));
            done->answers->push(std::move(done->finished));
            return G_SOURCE_REMOVE;
        }, served);
    });
}

}
