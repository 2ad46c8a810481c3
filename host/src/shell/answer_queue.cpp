#include "shell/answer_queue.hpp"

#include <libsoup/soup.h>

#include <utility>

namespace nimbo {

// One answer's place among those being read.
struct AnswerQueue::Place {
    std::shared_ptr<AnswerQueue> queue;
    bool given = false;

    static gboolean giveBack(gpointer data)
    {
        auto& place = **static_cast<std::shared_ptr<Place>*>(data);
        if (!place.given) {
            place.given = true;
            --place.queue->m_beingRead;
            place.queue->handOver();
        }
        return G_SOURCE_REMOVE;
    }
    static void forget(gpointer data) { delete static_cast<std::shared_ptr<Place>*>(data); }
};

// What an answer's bytes carry: the shared file, and its place.
struct AnswerQueue::Held {
    AssetBytes bytes;
    std::shared_ptr<Place> place;
};

AnswerQueue::~AnswerQueue()
{
    for (auto const& waiting : m_waiting)
        g_object_unref(waiting.request);
}

void AnswerQueue::push(Finished finished)
{
    m_waiting.push_back(std::move(finished));
    handOver();
}

void AnswerQueue::handOver()
{
    while (m_beingRead < maxBeingRead && !m_waiting.empty()) {
        Finished next = std::move(m_waiting.front());
        m_waiting.pop_front();
        ++m_beingRead;
        auto place = std::make_shared<Place>(Place { shared_from_this() });
        g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, placeSeconds, Place::giveBack, new std::shared_ptr<Place>(place), Place::forget);
        respond(next, std::move(place));
        g_object_unref(next.request);
    }
}

void AnswerQueue::respond(Finished const& finished, std::shared_ptr<Place> place)
{
    auto const& response = finished.response;
    // The stream reads the shared bytes in place; WebKit letting go of them frees the place.
    auto const size = response.body->size();
    GBytes* bytes = g_bytes_new_with_free_func(response.body->data(), size, released, new Held { response.body, std::move(place) });
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
    webkit_uri_scheme_response_set_content_type(reply, response.contentType.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Without the header, fetch() sees no content type.
    soup_message_headers_append(headers, "Content-Type", response.contentType.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", finished.policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(reply, headers);
    webkit_uri_scheme_request_finish_with_response(finished.request, reply);
    g_object_unref(reply);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// WebKit may let go inside its own callbacks (or, in principle, on another thread); the next
// answer is handed over from a main-loop turn of its own.
void AnswerQueue::released(gpointer data)
{
    std::unique_ptr<Held> const held(static_cast<Held*>(data));
    g_idle_add_full(G_PRIORITY_DEFAULT, Place::giveBack, new std::shared_ptr<Place>(held->place), Place::forget);
}

}
