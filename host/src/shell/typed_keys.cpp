/*
 * Keeps two counts from the view's input signals: keys so far, and that number as it stood at the
 * last mouse press. After five keys, a click and two more keys, handleCommand answers handed 7 and
 * beforeLastPress 5. The signal handlers write the counts while handleCommand may read them on
 * another thread, hence the atomics.
 */
#include "shell/typed_keys.hpp"

#include <algorithm>

namespace nimbo {

void TypedKeys::watch(WebKitWebView* view)
{
    // Before the view's own handlers, which hand the event to the page; the event goes on.
    g_signal_connect(view, "key-press-event", G_CALLBACK(keyPressed), this);
    g_signal_connect(view, "button-press-event", G_CALLBACK(buttonPressed), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(loadChanged), this);
}

bool TypedKeys::seenBefore(GdkEventKey const& event)
{
    auto const same = [&](Stroke const& stroke) { return stroke.time == event.time && stroke.keycode == event.hardware_keycode; };
    if (std::any_of(m_recent.begin(), m_recent.end(), same))
        return true;
    // Overwrites the oldest stroke: the index wraps from 31 to 0, so a repeat is recognised only
    // among the last 32 counted.
    m_recent[m_next] = { event.time, event.hardware_keycode };
    m_next = (m_next + 1) % m_recent.size();
    return false;
}

gboolean TypedKeys::keyPressed(GtkWidget*, GdkEventKey* event, gpointer self)
{
    auto* keys = static_cast<TypedKeys*>(self);
    if (!keys->seenBefore(*event))
        ++keys->m_handed;
    return FALSE;
}

gboolean TypedKeys::buttonPressed(GtkWidget*, GdkEventButton*, gpointer self)
{
    auto* keys = static_cast<TypedKeys*>(self);
    keys->m_beforeLastPress = keys->m_handed.load();
    return FALSE;
}

void TypedKeys::loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self)
{
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    auto* keys = static_cast<TypedKeys*>(self);
    // A committed load brings a new document, which has received none of the earlier keys.
    keys->m_handed = 0;
    keys->m_beforeLastPress = 0;
}

bool TypedKeys::handleCommand(Request const& request, Reply& reply)
{
    if (request.name != "typed_keys")
        return false;
    reply(Answer::success(Json { { "handed", m_handed.load() }, { "beforeLastPress", m_beforeLastPress.load() } }));
    return true;
}

}
