/*
 * Writes startup stamps to standard error and, once the page has loaded, asks the page itself for
 * its timings. watch hooks the view's load events; loadChanged turns two of them into marks and
 * starts the script, whose result arrives in pageTimingsRead. Both mark and watch do nothing
 * unless tracing is enabled.
 */
#include "shell/startup_trace.hpp"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace nimbo::startupTrace {

namespace {

bool enabled()
{
    // Looked up once per process, and only presence counts: NIMBO_STARTUP_TRACE=0 turns tracing on
    // as well.
    static bool const on = std::getenv("NIMBO_STARTUP_TRACE") != nullptr;
    return on;
}

// Waits for the first folder row on screen, then reads the page's navigation and resource timings.
constexpr std::string_view pageTimings = R"(
const drawn = await new Promise((resolve) => {
  const check = () => (document.querySelector('[data-folder-row]') ? resolve(performance.now()) : requestAnimationFrame(check));
  check();
});
const times = (entry) => Object.fromEntries(Object.entries(entry.toJSON()).filter(([, value]) => typeof value === 'number'));
return JSON.stringify({
  origin: performance.timeOrigin,
  drawn,
  navigation: times(performance.getEntriesByType('navigation')[0]),
  resources: performance.getEntriesByType('resource').map((entry) => ({ name: entry.name, ...times(entry) })),
});
)";

void pageTimingsRead(GObject* view, GAsyncResult* result, gpointer)
{
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    // A null value means that the script failed, and `error` is set only then.
    if (!value) {
        std::fprintf(stderr, "nimbo-startup-page {\"error\": \"%s\"}\n", error->message);
        g_error_free(error);
        return;
    }
    char* json = jsc_value_to_string(value);
    std::fprintf(stderr, "nimbo-startup-page %s\n", json);
    g_free(json);
    g_object_unref(value);
}

void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    if (event == WEBKIT_LOAD_COMMITTED)
        mark("page committed");
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    mark("page loaded");
    // The script checks once per animation frame, so its result can come well after this event;
    // without a folder row it keeps waiting.
    webkit_web_view_call_async_javascript_function(view, pageTimings.data(), static_cast<gssize>(pageTimings.size()), nullptr, nullptr,
        nullptr, nullptr, pageTimingsRead, nullptr);
}

}

void mark(std::string_view phase, std::string_view detail)
{
    if (!enabled())
        return;
    static std::set<std::string, std::less<>> reached;
    std::string name(phase);
    // The detail becomes part of the key, so one phase with two details prints two lines, while
    // repeating the same pair prints one.
    if (!detail.empty())
        name.append(" ").append(detail);
    if (!reached.emplace(name).second)
        return;
    std::fprintf(stderr, "nimbo-startup %s %lld\n", name.c_str(), static_cast<long long>(g_get_monotonic_time()));
}

void watch(WebKitWebView* view)
{
    if (enabled())
        g_signal_connect(view, "load-changed", G_CALLBACK(loadChanged), nullptr);
}

}
