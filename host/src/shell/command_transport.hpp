#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace nimbo {

class Dispatcher;

// Carries the page's `invoke` messages to the dispatcher and its answers back. Messages arrive
// on the main thread; an answer may come from any thread and is handed to WebKit on the main
// thread. The dispatcher must outlive the transport.
class CommandTransport {
public:
    CommandTransport(Dispatcher const& dispatcher, std::string windowLabel);
    CommandTransport(CommandTransport const&) = delete;
    CommandTransport& operator=(CommandTransport const&) = delete;

    // Receives the messages the invoke script posts to the page's handler in `content`.
    void listen(WebKitUserContentManager* content);

    // The view whose address gives every message its origin; null once the view is gone.
    void setView(WebKitWebView* view) { m_view = view; }

private:
    static gboolean receive(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data);

    Dispatcher const& m_dispatcher;
    std::string const m_windowLabel;
    WebKitWebView* m_view = nullptr;
};

}
