#include "shell/view_policy.hpp"

#include "config/page_origin.hpp"
#include "shell/origin.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace nimbo {

namespace {

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// Whether a GPU can draw: without a render node, GL runs on the processor, where compositing
// layers takes cores from the page's own thread and costs more than drawing directly.
bool hasGpu()
{
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (startsWith(entry.path().filename().string(), "renderD"))
            return true;
    }
    return false;
}

// Right-click menu entries that act on the text or the selection. Everything else (reload,
// back, forward, stop, opening in a new window, the inspector, downloads) is left out, so the
// menu can never throw the page and its unsaved text away.
constexpr std::array keptMenuActions {
    WEBKIT_CONTEXT_MENU_ACTION_COPY,
    WEBKIT_CONTEXT_MENU_ACTION_CUT,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
    WEBKIT_CONTEXT_MENU_ACTION_DELETE,
    WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
    WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
    WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
    WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD,
    WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
    WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
    WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
    WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
    WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
};

// The page never leaves its origin: not even for about:blank, which would take `invoke`
// with it. Addresses the user follows open in their own application; everything else is
// refused. (about:srcdoc is only ever a frame's document.)
gboolean decidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));

    bool const inPlace = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION;
    if (inPlace && (originOf(uri) == pageOrigin || uri == "about:srcdoc")) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    bool const external = startsWith(uri, "http://") || startsWith(uri, "https://") || startsWith(uri, "mailto:");
    if (external && webkit_navigation_action_is_user_gesture(action)) {
        GError* error = nullptr;
        GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
        if (!gtk_show_uri_on_window(GTK_WINDOW(toplevel), uri.c_str(), GDK_CURRENT_TIME, &error)) {
            std::fprintf(stderr, "nimbo: could not open %s: %s\n", uri.c_str(), error->message);
            g_error_free(error);
        }
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean filterContextMenu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer)
{
    // Owned references, so that emptying the menu keeps them.
    std::vector<WebKitContextMenuItem*> kept;
    bool separatorDue = false;
    for (GList* entry = webkit_context_menu_get_items(menu); entry; entry = entry->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
        if (webkit_context_menu_item_is_separator(item)) {
            separatorDue = !kept.empty();
            continue;
        }
        if (std::ranges::find(keptMenuActions, webkit_context_menu_item_get_stock_action(item)) == keptMenuActions.end())
            continue;
        if (separatorDue)
            kept.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref_sink(webkit_context_menu_item_new_separator())));
        separatorDue = false;
        kept.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)));
    }
    webkit_context_menu_remove_all(menu);
    for (auto* item : kept) {
        webkit_context_menu_append(menu, item);
        g_object_unref(item);
    }
    // Nothing left to offer: no menu at all.
    return kept.empty();
}

// WebKit's idle callbacks, off by default: without them the editor's background parse of a long
// note runs in fixed slices of 100 ms, which a keystroke waits behind.
void enableIdleCallbacks(WebKitSettings* settings)
{
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (g_strcmp0(webkit_feature_get_identifier(feature), "RequestIdleCallback") == 0)
            webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
    webkit_feature_list_unref(features);
}

}

void applyViewPolicy(WebKitWebView* view)
{
    g_signal_connect(view, "decide-policy", G_CALLBACK(decidePolicy), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(filterContextMenu), nullptr);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    if (!hasGpu())
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    enableIdleCallbacks(settings);
}

}
