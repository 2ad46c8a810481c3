#include "shell/shell.hpp"

#include "commands/command_message.hpp"
#include "commands/dispatcher.hpp"
#include "commands/invoke_script.hpp"
#include "commands/request_key.hpp"
#include "config/instance_id.hpp"
#include "config/page_origin.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nimbo {

namespace {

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

// Every page response carries this policy: the page loads only from its own origin, data: and
// blob:; inline styles are allowed because notes bring their own <style>; nothing remote is
// scripted, fetched, framed or embedded. Remote images are the one exception, and only while
// the user allows them (see the content filters below); without the filters https: is left out.
std::string contentSecurityPolicy(bool remoteImagesSwitchable)
{
    return std::string("default-src 'self' data: blob:; script-src 'self'; style-src 'self' 'unsafe-inline' data: blob:; "
                       "img-src 'self' data: blob:")
        + (remoteImagesSwitchable ? " https:" : "")
        + "; font-src 'self' data:; media-src 'self' data: blob:; connect-src 'self' data: blob:; worker-src 'self'; "
          "object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";
}

// Two compiled content filters, of which exactly one is installed at a time. Both block every
// load from another host, whatever the policy says (pings, prefetches); the second lets https
// images through. CSS backgrounds and SVG images count as images here, so they follow the setting.
constexpr char const* remoteBlockedFilterId = "nimbo-remote-blocked";
constexpr char const* remoteImagesFilterId = "nimbo-remote-images";
// (Content filters take no "|" in a pattern, so each scheme is a rule of its own.)
constexpr std::string_view blockRemoteRules = R"({"trigger":{"url-filter":"^https?:"},"action":{"type":"block"}},)"
                                              R"({"trigger":{"url-filter":"^wss?:"},"action":{"type":"block"}},)"
                                              R"({"trigger":{"url-filter":"^ftp:"},"action":{"type":"block"}})";
constexpr std::string_view allowImagesRule =
    R"({"trigger":{"url-filter":"^https:","resource-type":["image"]},"action":{"type":"ignore-previous-rules"}})";

std::string remoteFilterSource(bool allowImages)
{
    return "[" + std::string(blockRemoteRules) + (allowImages ? "," + std::string(allowImagesRule) : "") + "]";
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

// The page may define `window.nimboFlushBeforeClose` to save what is pending; the window waits
// for its promise, at most this long.
constexpr guint flushBeforeCloseSeconds = 5;
constexpr std::string_view flushBeforeCloseScript =
    "if (typeof window.nimboFlushBeforeClose === 'function') await window.nimboFlushBeforeClose(); return null;";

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

// Finished page answers, handed to WebKit a few at a time. WebKit reads an answer in 8 KB
// pieces, and a main-loop turn reads one piece of every answer it holds: with thousands held (a
// note asking for thousands of files), one turn copied megabytes and took hundreds of
// milliseconds. Main thread only; the answers being read keep it alive.
class AnswerQueue : public std::enable_shared_from_this<AnswerQueue> {
public:
    struct Finished {
        WebKitURISchemeRequest* request; // Held until handed over.
        std::string policy;
        AssetResponse response;
    };

    ~AnswerQueue()
    {
        for (auto const& waiting : m_waiting)
            g_object_unref(waiting.request);
    }

    void push(Finished finished)
    {
        m_waiting.push_back(std::move(finished));
        handOver();
    }

private:
    static constexpr int maxBeingRead = 4;
    // A place is given back when WebKit lets go of the answer's bytes, or after this long in
    // any case, so an answer WebKit holds on to can never stop the page's loads.
    static constexpr guint placeSeconds = 2;

    // One answer's place among those being read.
    struct Place {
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
    struct Held {
        AssetBytes bytes;
        std::shared_ptr<Place> place;
    };

    void handOver()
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

    static void respond(Finished const& finished, std::shared_ptr<Place> place)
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
        webkit_uri_scheme_response_set_http_headers(reply, headers);
        webkit_uri_scheme_request_finish_with_response(finished.request, reply);
        g_object_unref(reply);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    // WebKit may let go inside its own callbacks (or, in principle, on another thread); the next
    // answer is handed over from a main-loop turn of its own.
    static void released(gpointer data)
    {
        std::unique_ptr<Held> const held(static_cast<Held*>(data));
        g_idle_add_full(G_PRIORITY_DEFAULT, Place::giveBack, new std::shared_ptr<Place>(held->place), Place::forget);
    }

    std::deque<Finished> m_waiting;
    int m_beingRead = 0;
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
    GtkApplication* application = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    // [everything remote blocked, https images let through]; both null when they could not be compiled.
    std::array<WebKitUserContentFilter*, 2> remoteFilters {};
    bool remoteImagesAllowed = false;
    int filtersPending = 2;
    // Set once the window was asked to close; it goes when the page has saved or time is up.
    bool closing = false;
    guint closeTimeout = 0;
    std::shared_ptr<AnswerQueue> answers = std::make_shared<AnswerQueue>();
    // Declared after the context, so it is joined before the context goes.
    asio::thread_pool assetWorkers { 2 };

    ~State()
    {
        if (application)
            g_object_unref(application);
        if (content)
            g_object_unref(content);
        for (auto* filter : remoteFilters) {
            if (filter)
                webkit_user_content_filter_unref(filter);
        }
    }

    bool isOwnPage(std::string_view uri) const { return originOf(uri) == pageOrigin; }
    bool remoteImagesSwitchable() const { return remoteFilters[0] && remoteFilters[1]; }

    // Decompressing the page script takes milliseconds and a note may ask for it thousands of
    // times, so requests are served on workers; WebKit wants the answer on the main thread.
    static void servePage(WebKitURISchemeRequest* request, gpointer data)
    {
        auto* self = static_cast<State*>(data);
        // WebKit asks for images first when an <img> or a CSS image loads.
        SoupMessageHeaders* requestHeaders = webkit_uri_scheme_request_get_http_headers(request);
        char const* accept = requestHeaders ? soup_message_headers_get_one(requestHeaders, "Accept") : nullptr;
        auto const destination = accept && std::string_view(accept).starts_with("image/") ? Destination::Image : Destination::Any;
        struct Served {
            std::shared_ptr<AnswerQueue> answers;
            AnswerQueue::Finished finished;
        };
        auto* served = new Served { self->answers, { WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), contentSecurityPolicy(self->remoteImagesSwitchable()), {} } };
        asio::post(self->assetWorkers, [self, served, destination, uri = std::string(webkit_uri_scheme_request_get_uri(request))] {
            served->finished.response = self->context->assets.serve(uri, destination);
            g_main_context_invoke(nullptr, [](gpointer held) -> gboolean {
                std::unique_ptr<Served> const done(static_cast<Served*>(held));
                done->answers->push(std::move(done->finished));
                return G_SOURCE_REMOVE;
            }, served);
        });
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

    // The page never leaves its origin: not even for about:blank, which would take `invoke`
    // with it. Addresses the user follows open in their own application; everything else is
    // refused. (about:srcdoc is only ever a frame's document.)
    static gboolean decidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
    {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return FALSE;
        auto* self = static_cast<State*>(data);
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));

        bool const inPlace = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION;
        if (inPlace && (self->isOwnPage(uri) || uri == "about:srcdoc")) {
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

    static gboolean filterContextMenu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer)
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
        webkit_web_view_call_async_javascript_function(view, flushBeforeCloseScript.data(), static_cast<gssize>(flushBeforeCloseScript.size()),
            nullptr, nullptr, nullptr, nullptr,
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

    // Compiles both content filters (or takes them from the store's cache), installs the
    // blocking one and then loads the page, so that no document ever runs without it.
    void prepareRemoteFiltersThenLoad(std::filesystem::path const& storeDir)
    {
        WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(storeDir.c_str());
        for (bool const allowImages : { false, true }) {
            auto const source = remoteFilterSource(allowImages);
            GBytes* bytes = g_bytes_new(source.data(), source.size());
            webkit_user_content_filter_store_save(store, allowImages ? remoteImagesFilterId : remoteBlockedFilterId, bytes, nullptr,
                allowImages ? &State::filterSaved<1> : &State::filterSaved<0>, this);
            g_bytes_unref(bytes);
        }
        g_object_unref(store);
    }

    template<std::size_t Index>
    static void filterSaved(GObject* store, GAsyncResult* result, gpointer data)
    {
        auto* self = static_cast<State*>(data);
        GError* error = nullptr;
        self->remoteFilters[Index] = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
        if (error) {
            std::fprintf(stderr, "nimbo: remote content filter unavailable, remote images stay off: %s\n", error->message);
            g_error_free(error);
        }
        if (--self->filtersPending == 0)
            self->loadPage();
    }

    void loadPage()
    {
        if (!remoteImagesSwitchable()) {
            for (auto*& filter : remoteFilters) {
                if (filter)
                    webkit_user_content_filter_unref(filter);
                filter = nullptr;
            }
        } else {
            webkit_user_content_manager_add_filter(content, remoteFilters[0]);
        }
        if (view)
            webkit_web_view_load_uri(view, std::string(context->config.pageLocation().url).c_str());
    }

    Answer setRemoteImages(bool allow)
    {
        if (!remoteImagesSwitchable())
            return allow ? Answer::failure("remote images are unavailable: the content filter could not be compiled") : Answer::success();
        if (allow != remoteImagesAllowed) {
            webkit_user_content_manager_remove_filter(content, remoteFilters[allow ? 0 : 1]);
            webkit_user_content_manager_add_filter(content, remoteFilters[allow ? 1 : 0]);
            remoteImagesAllowed = allow;
        }
        return Answer::success();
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

        content = webkit_user_content_manager_new();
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
        g_object_unref(webContext);
        g_signal_connect(view, "decide-policy", G_CALLBACK(decidePolicy), this);
        g_signal_connect(view, "context-menu", G_CALLBACK(filterContextMenu), this);
        if (!hasGpu())
            webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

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
        }), this);

        // The view must be shown too, or the window stays blank.
        gtk_widget_show_all(window);
        prepareRemoteFiltersThenLoad(cacheDir / "content-filters");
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

bool Shell::claimInstance(std::string const& identifier)
{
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
        if (request.name != "set_remote_images")
            return others && others(request, reply);
        ArgumentReader args(request, "set_remote_images");
        auto const allow = args.required<bool>("allow");
        if (args.failed()) {
            reply(Answer::failure(args.error()));
            return true;
        }
        // The filters belong to the main thread.
        struct Switch {
            State* state;
            Reply reply;
            bool allow;
        };
        g_main_context_invoke(nullptr, [](gpointer data) -> gboolean {
            std::unique_ptr<Switch> const job(static_cast<Switch*>(data));
            job->reply(job->state->setRemoteImages(job->allow));
            return G_SOURCE_REMOVE;
        }, new Switch { &state, reply, *allow });
        return true;
    });

    g_signal_connect(state.application, "activate", G_CALLBACK(State::activate), &state);
    g_application_run(G_APPLICATION(state.application), 0, nullptr);
    // Lets the instance's name go now, so that a launch right after this one starts afresh.
    g_object_unref(state.application);
    state.application = nullptr;

    // Nothing may wait on the window any more: answer open dialogs, close plugins, join workers.
    state.dialogs.closeAll();
    state.dispatcher->runExitHooks();
    state.assetWorkers.join();
    state.runtime.join();
}

}
