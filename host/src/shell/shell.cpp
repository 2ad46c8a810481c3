#include "shell/shell.hpp"

#include "commands/command_message.hpp"
#include "commands/dispatcher.hpp"
#include "commands/request_key.hpp"
#include "config/page_origin.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nimbo {

namespace {

constexpr char const* messageHandlerName = "nimbo";

// Defines `window.__NIMBO__.invoke` in the page. The request key lives only in this closure.
std::string invokeScript(std::string const& key)
{
    return R"JS((() => {
  const handler = window.webkit.messageHandlers.)JS" + std::string(messageHandlerName) + R"JS(;
  const post = handler.postMessage.bind(handler);
  const key = ")JS" + key + R"JS(";
  const isBytes = (value) => value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  // WebKit drops a message nested some 40,000 levels deep without a word, so the page would
  // wait forever. The argument nested past the host's limit is named instead of sent, and the
  // host answers with its argument error. A cycle counts as too deep.
  const maxDepth = 1000;
  function tooDeep(args) {
    for (const [member, value] of Object.entries(args ?? {})) {
      const stack = [[value, 2]];
      while (stack.length) {
        const [next, depth] = stack.pop();
        if (typeof next !== 'object' || next === null) continue;
        if (depth > maxDepth) return member;
        for (const child of Object.values(next)) stack.push([child, depth + 1]);
      }
    }
    return undefined;
  }
  function invoke(name, args = {}, options) {
    const bytes = isBytes(args);
    const deep = bytes || typeof args !== 'object' ? undefined : tooDeep(args);
    const message = deep === undefined ? { key, name: String(name), bytes, args: bytes ? {} : args } : { key, name: String(name), bytes, args: {}, tooDeep: deep };
    return post(message).then((raw) => {
      const answer = JSON.parse(raw);
      if (answer.ok) return answer.value;
      throw answer.value;
    });
  }
  Object.defineProperty(window, '__NIMBO__', { value: Object.freeze({ invoke }) });
})();
)JS";
}

std::string originOf(std::string_view uri)
{
    auto schemeEnd = uri.find("://");
    if (schemeEnd == std::string_view::npos)
        return std::string(uri.substr(0, uri.find(':')));
    auto pathStart = uri.find_first_of("/?#", schemeEnd + 3);
    return std::string(uri.substr(0, pathStart));
}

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

// A reply that WebKit is waiting for. It must be answered and released on the main thread.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;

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

struct Shell::State {
    AsyncRuntime runtime;
    GtkDialogs dialogs;
    std::vector<Plugin> plugins;
    OwnCommandHandler ownCommands;

    std::unique_ptr<AppContext> context;
    std::string requestKey;
    std::unique_ptr<Dispatcher> dispatcher;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;

    bool isOwnPage(std::string_view uri) const { return originOf(uri) == pageOrigin; }

    static void servePage(WebKitURISchemeRequest* request, gpointer data)
    {
        auto* self = static_cast<State*>(data);
        auto response = self->context->assets.serve(webkit_uri_scheme_request_get_uri(request));

        auto size = response.body.size();
        GBytes* bytes = g_bytes_new(response.body.data(), size);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
        webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
        webkit_uri_scheme_response_set_content_type(reply, response.contentType.c_str());
        // Without the header, fetch() sees no content type.
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", response.contentType.c_str());
        webkit_uri_scheme_response_set_http_headers(reply, headers);
        webkit_uri_scheme_request_finish_with_response(request, reply);
        g_object_unref(reply);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    static gboolean receiveCommand(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
    {
        auto* self = static_cast<State*>(data);
        char* json = jsc_value_to_json(value, 0);
        std::optional<Request> request = json ? readCommandMessage(json) : std::nullopt;
        g_free(json);
        if (!request) {
            // Without a key nobody may be answered; the reply goes unused.
            std::fputs("nimbo: dropped a command message that is not a request\n", stderr);
            return TRUE;
        }
        request->windowLabel = self->context->config.windows.front().label;
        request->origin = originOf(webkit_web_view_get_uri(self->view) ? webkit_web_view_get_uri(self->view) : "");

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
        self->dispatcher->dispatch(*request, [release](Answer answer) {
            struct Delivery {
                std::shared_ptr<PendingReply> pending;
                std::string json;
            };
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

    // The top frame never leaves the page. Addresses the user follows open in their own
    // application; everything else is refused.
    static gboolean decidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
    {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return FALSE;
        auto* self = static_cast<State*>(data);
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));

        bool const inPlace = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION;
        if (inPlace && (self->isOwnPage(uri) || uri == "about:blank" || uri == "about:srcdoc")) {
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

        webkit_web_context_register_uri_scheme(webContext, std::string(pageScheme).c_str(), servePage, this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(webContext);
        webkit_security_manager_register_uri_scheme_as_secure(security, std::string(pageScheme).c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(pageScheme).c_str());
#ifdef NIMBO_AUTOMATION
        webkit_web_context_set_automation_allowed(webContext, TRUE);
        g_signal_connect(webContext, "automation-started", G_CALLBACK(automationStarted), this);
#endif

        WebKitUserContentManager* content = webkit_user_content_manager_new();
        webkit_user_content_manager_register_script_message_handler_with_reply(content, messageHandlerName, nullptr);
        g_signal_connect(content, (std::string("script-message-with-reply-received::") + messageHandlerName).c_str(),
            G_CALLBACK(receiveCommand), this);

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

        bool const automated =
#ifdef NIMBO_AUTOMATION
            true;
#else
            false;
#endif
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webContext, "user-content-manager", content,
            "is-controlled-by-automation", automated, nullptr));
        g_object_unref(content);
        g_object_unref(webContext);
        g_signal_connect(view, "decide-policy", G_CALLBACK(decidePolicy), this);
        if (!hasGpu())
            webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), windowConfig.title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window), windowConfig.width, windowConfig.height);
        gtk_window_set_resizable(GTK_WINDOW(window), windowConfig.resizable);
        gtk_window_set_decorated(GTK_WINDOW(window), windowConfig.decorations);
        GdkPixbuf* icon = gdk_pixbuf_new_from_data(context->windowIcon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4, nullptr, nullptr);
        gtk_window_set_icon(GTK_WINDOW(window), icon);
        g_object_unref(icon);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        dialogs.setParentWindow(GTK_WINDOW(window));

        g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer toplevel) { gtk_widget_destroy(GTK_WIDGET(toplevel)); }), window);
        g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);

        webkit_web_view_load_uri(view, std::string(context->config.pageLocation().url).c_str());
        // The view must be shown too, or the window stays blank.
        gtk_widget_show_all(window);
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

void Shell::run(AppContext context)
{
    if (!gtk_init_check(nullptr, nullptr))
        throw std::runtime_error("cannot initialise GTK: no display available");

    auto& state = *m_state;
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
    if (state.ownCommands)
        state.dispatcher->setOwnCommandHandler(state.ownCommands);

    state.openWindow();
    gtk_main();

    // Nothing may wait on the window any more: answer open dialogs, close plugins, join workers.
    state.dialogs.closeAll();
    state.dispatcher->runExitHooks();
    state.runtime.join();
}

}
