// nimbo-bench-bare-view [--script=<file.js>] [--cache-model=viewer|browser] [--memory-limit=<MB>]
//                       [--no-acceleration]
//
// The start-up and memory baseline: a plain GTK 3 window of the app's size with one web view that
// serves the same page from the same asset store through the same kind of custom scheme, and
// nothing else (no commands, no database). The script, when given, runs at document start in
// place of the host's bridge. The other options try the web view's settings one at a time.

#include "assets/asset_store.hpp"
#include "assets/embedded.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

// Runs for each "nimbo" request, with main's store as `data`. serve() is called without a
// destination, so an unknown path still gets the entry document with 200, and 500 is left for a
// store that cannot give even that.
void servePage(WebKitURISchemeRequest* request, gpointer data)
{
    auto const* store = static_cast<nimbo::AssetStore const*>(data);
    auto const response = store->serve(webkit_uri_scheme_request_get_uri(request));
    // The stream reads the shared bytes in place; the last reader lets them go.
    auto const size = response.body->size();
    // The heap copy of the shared pointer is a second owner of the vector. The bytes thus stay
    // valid after `response` goes out of scope here, and after the store's cache drops the entry,
    // until GBytes calls the free function.
    GBytes* bytes = g_bytes_new_with_free_func(response.body->data(), size,
        [](gpointer held) { delete static_cast<nimbo::AssetBytes*>(held); }, new nimbo::AssetBytes(response.body));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // The stream holds its own reference to the bytes, so only the local one ends here.
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    webkit_uri_scheme_response_set_content_type(answer, response.contentType.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", response.contentType.c_str());
    // The answer takes ownership of the headers, which is why they are not released below as the
    // answer and stream are.
    webkit_uri_scheme_response_set_http_headers(answer, headers);
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
    g_object_unref(stream);
}

// Takes the first match: a bare name gives "1", "name=value" gives the value, and no match gives
// an empty string. "--script=" therefore counts as not given.
std::string option(int argc, char** argv, std::string_view name)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view const arg = argv[i];
        if (arg == name)
            return "1";
        // The "=" must come right after the name, so a longer option does not match: in
        // "--scripts=x" the character at index 8 is "s". The size check keeps that index in range.
        if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=')
            return std::string(arg.substr(name.size() + 1));
    }
    return {};
}

}

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    // The scheme handler gets a bare pointer to this store, so it has to live until gtk_main
    // returns.
    nimbo::AssetStore const store(nimbo::embeddedAssets());

    auto const memoryLimit = option(argc, argv, "--memory-limit");
    WebKitMemoryPressureSettings* pressure = nullptr;
    if (!memoryLimit.empty()) {
        pressure = webkit_memory_pressure_settings_new();
        webkit_memory_pressure_settings_set_memory_limit(pressure, static_cast<guint>(std::atoi(memoryLimit.c_str())));
        // This covers the network process, while the context property below covers the web
        // processes. Both are read when a process starts, so they are set before the view exists.
        webkit_website_data_manager_set_memory_pressure_settings(pressure);
    }
    // The property can only be set at construction. Null, when no limit was given, keeps WebKit's
    // defaults.
    WebKitWebContext* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
    if (pressure)
        webkit_memory_pressure_settings_free(pressure);
    auto const cacheModel = option(argc, argv, "--cache-model");
    if (cacheModel == "viewer")
        webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    else if (cacheModel == "browser")
        webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_WEB_BROWSER);

    // The cast only fits the gpointer parameter; servePage turns it back into a const pointer.
    // There is no destroy function because main owns the store.
    webkit_web_context_register_uri_scheme(context, "nimbo", servePage, const_cast<nimbo::AssetStore*>(&store), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "nimbo");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "nimbo");

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (auto const path = option(argc, argv, "--script"); !path.empty()) {
        std::ifstream in(path);
        // Reads the whole file; one that cannot be opened gives empty text, and the run goes on
        // with an empty script.
        std::string const source { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
        WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }

    // The context and the content manager can only be given at construction, so the view is made
    // with g_object_new once both are set up.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    if (!option(argc, argv, "--no-acceleration").empty())
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare view");
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 700);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // The path "/" loses its slash, becomes "index.html" in requestedPath, and is looked up as
    // "/index.html".
    webkit_web_view_load_uri(view, "nimbo://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
