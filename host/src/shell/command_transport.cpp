/*
 * Turns each message posted to the page's handler into a request, stamps it with the window label
 * and the view's origin, and gives it to the dispatcher. The answer goes back as JSON text: the
 * dispatcher's callback only packs it, and the main context delivers it. The callback and a
 * delivery under way share the pending reply, and when the last of them goes, it is released on
 * the main thread.
 */
#include "shell/command_transport.hpp"

#include "commands/command_message.hpp"
#include "commands/dispatcher.hpp"
#include "commands/invoke_script.hpp"
#include "shell/origin.hpp"
#include "shell/startup_trace.hpp"

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

namespace nimbo {

namespace {

// A reply that WebKit is waiting for. It must be answered and released on the main thread.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;

    // The script receives the JSON as one string value, not as an object.
    void answer(std::string const& json)
    {
        JSCValue* value = jsc_value_new_string(context, json.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }
    void release()
    {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
};

}

CommandTransport::CommandTransport(Dispatcher const& dispatcher, std::string windowLabel)
    : m_dispatcher(dispatcher)
    , m_windowLabel(std::move(windowLabel))
{
}

void CommandTransport::listen(WebKitUserContentManager* content)
{
    webkit_user_content_manager_register_script_message_handler_with_reply(content, messageHandlerName, nullptr);
    // The detail after "::" limits the signal to messages posted under this handler's name.
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + messageHandlerName).c_str(), G_CALLBACK(receive), this);
}

gboolean CommandTransport::receive(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    auto* self = static_cast<CommandTransport*>(data);
    startupTrace::mark("first command");
    // May be null for a value JSON cannot express; such a message is dropped like a malformed one.
    char* json = jsc_value_to_json(value, 0);
    std::optional<Request> request = json ? readCommandMessage(json) : std::nullopt;
    g_free(json);
    if (!request) {
        // Without a key nobody may be answered; the reply goes unused.
        std::fputs("nimbo: dropped a command message that is not a request\n", stderr);
        return TRUE;
    }
    request->windowLabel = self->m_windowLabel;
    // Taken from the view and written over the parsed request, so the message itself cannot choose
    // its origin. Without an address the origin is empty.
    request->origin = originOf(webkit_web_view_get_uri(self->m_view) ? webkit_web_view_get_uri(self->m_view) : "");

    // The answer may come after this handler has returned, so the reply and its context are both
    // referenced here; release() undoes both.
    webkit_script_message_reply_ref(reply);
    auto* pending = new PendingReply { reply, JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))) };
    // The dispatcher calls the reply once, from any thread; a dropped request never calls it,
    // and the pending reply is then released with the dispatcher's copy of the callback.
    auto release = std::shared_ptr<PendingReply>(pending, [](PendingReply* unanswered) {
        g_main_context_invoke(
            nullptr,
            [](gpointer held) -> gboolean {
                auto* toRelease = static_cast<PendingReply*>(held);
                toRelease->release();
                delete toRelease;
                return G_SOURCE_REMOVE;
            },
            unanswered);
    });
    self->m_dispatcher.dispatch(*request, [release](Answer answer) {
        struct Delivery {
            std::shared_ptr<PendingReply> pending;
            std::string json;
        };
        // The delivery holds its own share, so the reply outlives the dispatcher's callback until
        // the answer is given.
        auto* delivery = new Delivery { release, answerJson(answer) };
        g_main_context_invoke(
            nullptr,
            [](gpointer held) -> gboolean {
                std::unique_ptr<Delivery> toDeliver(static_cast<Delivery*>(held));
                toDeliver->pending->answer(toDeliver->json);
                return G_SOURCE_REMOVE;
            },
            delivery);
    });
    return TRUE;
}

}
