#pragma once

#include "commands/command.hpp"

#include <webkit2/webkit2.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace nimbo {

// Counts the key presses handed to the web view, and how many of them came before the last mouse
// press on it. The web view queues key events apart from mouse events, so under load a click can
// reach the page before keys typed ahead of it; with these counts the page waits, before it acts
// on a click or a close, until every earlier key has reached it. Counts restart with each page.
class TypedKeys {
public:
    void watch(WebKitWebView* view);

    std::uint64_t handed() const { return m_handed.load(); }

    // Takes `typed_keys`, answering {handed, beforeLastPress}; declines every other command. Any thread.
    bool handleCommand(Request const& request, Reply& reply);

private:
    static gboolean keyPressed(GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean buttonPressed(GtkWidget*, GdkEventButton*, gpointer self);
    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    bool seenBefore(GdkEventKey const& event);

    std::atomic<std::uint64_t> m_handed { 0 };
    std::atomic<std::uint64_t> m_beforeLastPress { 0 };
    // A key the page leaves unhandled comes back through the window for GTK's own bindings, as
    // the same event (same time and key); the last few counted are kept to count each press once.
    struct Stroke {
        guint32 time = 0;
        guint16 keycode = 0;
    };
    std::array<Stroke, 32> m_recent {};
    std::size_t m_next = 0;
};

}
