#include "shell/shell.hpp"

#include "commands/dispatcher.hpp"
#include "commands/invoke_script.hpp"
#include "commands/request_key.hpp"
#include "config/instance_id.hpp"
#include "config/page_origin.hpp"
#include "shell/command_transport.hpp"
#include "shell/file_drops.hpp"
#include "shell/page_server.hpp"
#include "shell/remote_content.hpp"
#include "shell/startup_trace.hpp"
#include "shell/typed_keys.hpp"
#include "shell/view_policy.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nimbo {

namespace {

// The page may define `window.nimboFlushBeforeClose` to save what is pending, once the keys
// handed to the view so far (`keys`) have reached it; the window waits for its promise, at most
// this long.
constexpr guint flushBeforeCloseSeconds = 5;
constexpr std::string_view flushBeforeCloseScript =
    "if (typeof window.nimboFlushBeforeClose === 'function') await window.nimboFlushBeforeClose(keys); return null;";

}

struct Shell::State {
    AsyncRuntime runtime;
    GtkDialogs dialogs;
    std::vector<Plugin> plugins;
    OwnCommandHandler ownCommands;
    Attachments* attachments = nullptr;

    std::unique_ptr<AppContext> context;
    std::string requestKey;
    std::unique_ptr<Dispatcher> dispatcher;
    GtkApplication* application = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    RemoteContent remote;
    TypedKeys typedKeys;
    std::unique_ptr<FileDrops> fileDrops;
    // Set once the window was asked to close; it goes when the page has saved or time is up.
    bool closing = false;
    guint closeTimeout = 0;
    std::unique_ptr<CommandTransport> transport;
    // Declared after the context, so its workers are joined before the context goes.
    std::unique_ptr<PageServer> pages;

    ~State()
    {
        if (application)
            g_object_unref(application);
        if (content)
            g_object_unref(content);
    }

    // Closing the window first lets the page save pending text, for at most a few seconds.
    static gboolean closeRequested(GtkWidget*, GdkEvent*, gpointer data)
    {
        static_cast<State*>(data)->beginClose();
        return TRUE;
    }

    void beginClose()
    {
        if (closing || !view)
            return;
        closing = true;
        closeTimeout = g_timeout_add_seconds(flushBeforeCloseSeconds, [](gpointer data) -> gboolean {
            auto* self = static_cast<State*>(data);
            self->closeTimeout = 0;
            std::fputs("nimbo: the page did not finish saving within 5 s; closing anyway\n", stderr);
            self->finishClose();
            return G_SOURCE_REMOVE;
        }, this);
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        g_variant_dict_insert(&arguments, "keys", "t", static_cast<guint64>(typedKeys.handed()));
        webkit_web_view_call_async_javascript_function(view, flushBeforeCloseScript.data(), static_cast<gssize>(flushBeforeCloseScript.size()),
            g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (value)
                    g_object_unref(value);
                if (error) {
                    // A page that failed to save is still closed: the window cannot be kept forever.
                    std::fprintf(stderr, "nimbo: saving before close failed: %s\n", error->message);
                    g_error_free(error);
                }
                static_cast<State*>(data)->finishClose();
            },
            this);
    }

    void finishClose()
    {
        if (closeTimeout) {
            g_source_remove(closeTimeout);
            closeTimeout = 0;
        }
        if (!window)
            return;
        GtkWidget* closed = window;
        window = nullptr;
        gtk_widget_destroy(closed);
    }

#ifdef NIMBO_AUTOMATION
    static void automationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
    {
        auto* self = static_cast<State*>(data);
        auto const& package = self->context->package;
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, package.name.c_str());
        webkit_application_info_set_version(info, static_cast<guint64>(package.version.major), static_cast<guint64>(package.version.minor),
            static_cast<guint64>(package.version.patch));
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer state) -> WebKitWebView* {
            return static_cast<State*>(state)->view;
        }), self);
    }
#endif

    void openWindow()
    {
        startupTrace::mark("window building");
        auto const& windowConfig = context->config.windows.front();
        std::string const identifier = context->config.identifier;

        auto dataDir = std::filesystem::path(g_get_user_data_dir()) / identifier;
        auto cacheDir = std::filesystem::path(g_get_user_cache_dir()) / identifier;
        WebKitWebsiteDataManager* dataManager = webkit_website_data_manager_new(
            "base-data-directory", dataDir.c_str(), "base-cache-directory", cacheDir.c_str(), nullptr);
        WebKitWebContext* webContext = webkit_web_context_new_with_website_data_manager(dataManager);
        g_object_unref(dataManager);
        // One page that never navigates: no back-forward or large resource caches to keep
        // (a few MB less of the web process, with nothing to see).
        webkit_web_context_set_cache_model(webContext, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

        pages->registerScheme(webContext);
#ifdef NIMBO_AUTOMATION
        webkit_web_context_set_automation_allowed(webContext, TRUE);
        g_signal_connect(webContext, "automation-started", G_CALLBACK(automationStarted), this);
#endif

        content = webkit_user_content_manager_new();
        transport->listen(content);

        std::string const ownPages = std::string(pageOrigin) + "/*";
        char const* allowList[] = { ownPages.c_str(), nullptr };
        std::vector<std::string> scripts { invokeScript(requestKey) };
        for (auto& script : dispatcher->documentStartScripts())
            scripts.push_back(std::move(script));
        for (auto const& source : scripts) {
            WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr);
            webkit_user_content_manager_add_script(content, script);
            webkit_user_script_unref(script);
        }
        // The filters compile on WebKit's own thread while the view and the window are built; the
        // page loads once they are in, which is never before this function has returned.
        remote.install(content, cacheDir / "content-filters", [this] {
            startupTrace::mark("page requested");
            if (view)
                webkit_web_view_load_uri(view, std::string(context->config.pageLocation().url).c_str());
        });

        bool const automated =
#ifdef NIMBO_AUTOMATION
            true;
#else
            false;
#endif
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webContext, "user-content-manager", content,
            "is-controlled-by-automation", automated, nullptr));
        g_object_unref(webContext);
        startupTrace::mark("web view made");
        startupTrace::watch(view);
        transport->setView(view);
        applyViewPolicy(view);
        typedKeys.watch(view);
        fileDrops = std::make_unique<FileDrops>(runtime, *attachments);
        fileDrops->watch(view);

        window = gtk_application_window_new(application);
        gtk_window_set_title(GTK_WINDOW(window), windowConfig.title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window), windowConfig.width, windowConfig.height);
        gtk_window_set_resizable(GTK_WINDOW(window), windowConfig.resizable);
        gtk_window_set_decorated(GTK_WINDOW(window), windowConfig.decorations);
        GdkPixbuf* icon = gdk_pixbuf_new_from_data(context->windowIcon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4, nullptr, nullptr);
        gtk_window_set_icon(GTK_WINDOW(window), icon);
        g_object_unref(icon);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        dialogs.setParentWindow(GTK_WINDOW(window));

        // The user's close button lets the page save first. The page itself (or WebDriver) closing
        // the view has nothing left to save.
        g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) { static_cast<State*>(self)->finishClose(); }), this);
        g_signal_connect(window, "delete-event", G_CALLBACK(closeRequested), this);
        // The application ends with its last window.
        g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
            auto* self = static_cast<State*>(data);
            self->window = nullptr;
            self->view = nullptr;
            self->transport->setView(nullptr);
            self->fileDrops->forget();
        }), this);

        // The view must be shown too, or the window stays blank.
        gtk_widget_show_all(window);
        startupTrace::mark("window shown");
    }

    // The first activation opens the window; a later launch on the same folder activates this
    // process again, and the window comes forward.
    static void activate(GApplication*, gpointer data)
    {
        auto* self = static_cast<State*>(data);
        if (self->window)
            gtk_window_present(GTK_WINDOW(self->window));
        else if (!self->closing)
            self->openWindow();
    }
};

Shell::Shell()
    : m_state(std::make_unique<State>())
{
}

Shell::~Shell() = default;

AsyncRuntime& Shell::runtime() { return m_state->runtime; }
GtkDialogs& Shell::dialogs() { return m_state->dialogs; }

void Shell::addPlugin(Plugin plugin) { m_state->plugins.push_back(std::move(plugin)); }
void Shell::setOwnCommandHandler(OwnCommandHandler handler) { m_state->ownCommands = std::move(handler); }
void Shell::setAttachments(Attachments& attachments) { m_state->attachments = &attachments; }

bool Shell::claimInstance(std::string const& identifier)
{
    startupTrace::mark("shell started");
    if (!gtk_init_check(nullptr, nullptr))
        throw std::runtime_error("cannot initialise GTK: no display available");

    auto& state = *m_state;
    auto const id = instanceId(identifier, g_get_user_config_dir());
    state.application = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    GError* error = nullptr;
    // Without a session bus this still succeeds, as an instance that is not unique.
    if (!g_application_register(G_APPLICATION(state.application), nullptr, &error)) {
        std::string const message = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot register the application: " + message);
    }
    if (!g_application_get_is_remote(G_APPLICATION(state.application)))
        return true;
    // Asks the first instance to show its window, and waits until the request is sent.
    g_application_run(G_APPLICATION(state.application), 0, nullptr);
    return false;
}

void Shell::run(AppContext context)
{
    auto& state = *m_state;
    if (!state.application)
        throw std::logic_error("the shell runs only after claiming its instance");
    state.context = std::make_unique<AppContext>(std::move(context));
    auto const* appContext = state.context.get();
    state.requestKey = generateRequestKey();
    state.dispatcher = std::make_unique<Dispatcher>(
        state.requestKey,
        [appContext](std::string_view label, std::string_view origin, std::string_view command) {
            return appContext->acl.allows(label, origin, command);
        },
        PageIdentity { appContext->config.windows.front().label, std::string(pageOrigin) });
    for (auto& plugin : state.plugins)
        state.dispatcher->addPlugin(std::move(plugin));
    state.plugins.clear();
    state.dispatcher->setOwnCommandHandler([&state, others = std::move(state.ownCommands)](Request const& request, Reply& reply) {
        return state.remote.handleCommand(request, reply) || state.typedKeys.handleCommand(request, reply)
            || (others && others(request, reply));
    });
    state.transport = std::make_unique<CommandTransport>(*state.dispatcher, appContext->config.windows.front().label);
    if (!state.attachments)
        throw std::logic_error("the shell runs only with its attachments");
    state.pages = std::make_unique<PageServer>(appContext->assets, state.remote, *state.attachments);

    g_signal_connect(state.application, "activate", G_CALLBACK(State::activate), &state);
    g_application_run(G_APPLICATION(state.application), 0, nullptr);
    // Lets the instance's name go now, so that a launch right after this one starts afresh.
    g_object_unref(state.application);
    state.application = nullptr;

    // Nothing may wait on the window any more: answer open dialogs, close plugins, join workers.
    state.dialogs.closeAll();
    state.dispatcher->runExitHooks();
    state.pages->join();
    state.runtime.join();
}

}
