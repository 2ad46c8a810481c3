/*
 * Notes the file paths while a drag is over the view, and takes the drop over if it belongs to
 * that same drag. The rest runs through callbacks: the page says whether the point is in its text,
 * a worker stores the files, and the main thread passes the results to the page as JSON.
 * m_dragging and m_files describe one drag and are replaced together by offered(). forget() may
 * clear m_view between two steps, so it is checked again before each later one.
 */
#include "shell/file_drops.hpp"

#include "attachments/attachments.hpp"
#include "commands/command.hpp"
#include "commands/runtime.hpp"

#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

namespace nimbo {

namespace {

// A page that has not defined the function answers false, and the files are then not stored.
constexpr std::string_view dropTargetScript = "return window.nimboDropTarget?.(x, y) ?? false;";
// The results arrive as JSON text in `files`. Returning null keeps whatever the page's function
// returns out of the answer.
constexpr std::string_view droppedFilesScript = "window.nimboDroppedFiles?.(JSON.parse(files)); return null;";

void callPage(WebKitWebView* view, std::string_view script, GVariant* arguments, GAsyncReadyCallback done, gpointer data)
{
    // The keys of `arguments` become the variable names the script reads, such as x and y. The
    // null world name selects the page's own world, where its functions are visible.
    webkit_web_view_call_async_javascript_function(view, script.data(), static_cast<gssize>(script.size()), arguments, nullptr, nullptr, nullptr, done, data);
}

// The page's answer, or nothing when it failed (reported, as the close's flush does).
JSCValue* answerOf(GObject* source, GAsyncResult* result)
{
    GError* error = nullptr;
    // On success the caller owns the value and must release it.
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (error) {
        std::fprintf(stderr, "nimbo: the page could not take a dropped file: %s\n", error->message);
        g_error_free(error);
    }
    return value;
}

}

FileDrops::FileDrops(AsyncRuntime& runtime, Attachments& attachments)
    : m_runtime(runtime)
    , m_attachments(attachments)
{
}

FileDrops::~FileDrops() { offered(nullptr, {}); }

void FileDrops::watch(WebKitWebView* view)
{
    m_view = view;
    // Ahead of the view's own handlers, which run last.
    g_signal_connect(view, "drag-data-received", G_CALLBACK(dataReceived), this);
    g_signal_connect(view, "drag-drop", G_CALLBACK(dropped), this);
}

void FileDrops::forget()
{
    m_view = nullptr;
    offered(nullptr, {});
}

void FileDrops::offered(GdkDragContext* context, std::vector<std::string> files)
{
    if (m_dragging)
        g_object_unref(m_dragging);
    // Held, so that a later drag can never pass for this one at the same address.
    m_dragging = context ? GDK_DRAG_CONTEXT(g_object_ref(context)) : nullptr;
    // Replaces the whole list, so a drag whose data arrives twice does not list its files twice.
    m_files = std::move(files);
}

// The view asks for the drag's data on its way in; the file addresses are noted, and the view
// gets the data as ever. A drag from the page itself has a source widget here, and is its own.
void FileDrops::dataReceived(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint, gpointer self)
{
    if (gtk_drag_get_source_widget(context) || gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list"))
        return;
    std::vector<std::string> files;
    gchar** uris = gtk_selection_data_get_uris(data);
    // The list is null when the data holds no addresses. An address that is not a file, such as an
    // https: one, gives no path and is skipped; if no path is left, dropped() leaves the drop to
    // the view.
    for (gchar** uri = uris; uri && *uri; ++uri)
        if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
            files.emplace_back(path);
            g_free(path);
        }
    g_strfreev(uris);
    static_cast<FileDrops*>(self)->offered(context, std::move(files));
}

gboolean FileDrops::dropped(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self)
{
    auto* drops = static_cast<FileDrops*>(self);
    // FALSE lets the view's own handler take the drop.
    if (context != drops->m_dragging || drops->m_files.empty() || !drops->m_view)
        return FALSE;
    // The view would insert the addresses as text.
    g_signal_stop_emission_by_name(widget, "drag-drop");
    // With the view's handler stopped, the drag has to be finished here. The first flag reports
    // success; the second tells the source not to delete its files.
    gtk_drag_finish(context, TRUE, FALSE, time);
    struct Dropped {
        FileDrops* drops;
        std::vector<std::string> files;
    };
    // The files move out before offered() clears the noted drag, and travel with the question to
    // the page.
    auto* pending = new Dropped { drops, std::move(drops->m_files) };
    drops->offered(nullptr, {});
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "x", "d", static_cast<double>(x));
    g_variant_dict_insert(&arguments, "y", "d", static_cast<double>(y));
    callPage(drops->m_view, dropTargetScript, g_variant_dict_end(&arguments),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Dropped> const done(static_cast<Dropped*>(data));
            JSCValue* value = answerOf(source, result);
            // Only a real boolean true counts; a failed call or another type of value means the
            // files are let go.
            bool const inText = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
            if (value)
                g_object_unref(value);
            if (inText && done->drops->m_view)
                done->drops->store(std::move(done->files));
        },
        pending);
    return TRUE;
}

// Reading and storing 25 MB takes a while: on a worker, and only the answer comes back here.
void FileDrops::store(std::vector<std::string> files)
{
    m_runtime.spawnBlocking([this, files = std::move(files)] {
        Json answers = Json::array();
        // A refused file does not stop the others. Two files with the second refused give one
        // entry with id, name and type, then one with name and error, in the order dropped.
        for (auto const& file : files) {
            auto const result = m_attachments.storeFile(file);
            if (result.stored)
                answers.push_back({ { "id", result.stored->id }, { "name", result.stored->name }, { "type", result.stored->type } });
            else
                answers.push_back({ { "name", result.name }, { "error", result.problem } });
        }
        struct Stored {
            FileDrops* drops;
            std::string answers;
        };
        // A file name on Linux need not be valid UTF-8. Bad bytes are replaced, since a strict
        // dump would throw and the "s" argument below needs valid UTF-8.
        auto* stored = new Stored { this, answers.dump(-1, ' ', false, Json::error_handler_t::replace) };
        g_main_context_invoke(nullptr, [](gpointer data) -> gboolean {
            std::unique_ptr<Stored> const done(static_cast<Stored*>(data));
            if (!done->drops->m_view)
                return G_SOURCE_REMOVE;
            GVariantDict arguments;
            g_variant_dict_init(&arguments, nullptr);
            g_variant_dict_insert(&arguments, "files", "s", done->answers.c_str());
            callPage(done->drops->m_view, droppedFilesScript, g_variant_dict_end(&arguments),
                [](GObject* source, GAsyncResult* result, gpointer) {
                    // The answer is not used, but the call must still be finished to report an
                    // error and release the value.
                    if (JSCValue* value = answerOf(source, result))
                        g_object_unref(value);
                },
                nullptr);
            return G_SOURCE_REMOVE;
        }, stored);
    });
}

}
