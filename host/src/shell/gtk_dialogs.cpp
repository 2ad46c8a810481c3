/*
 * Each public call wraps its options in a function that opens a dialog; onMainThread() runs that
 * function on the main context while the calling worker waits on a future. The dialog's response
 * handler delivers the result, and the first answer, from the user or from closeAll(), is the one
 * that counts. m_mutex guards the closed flag, the call numbers and the list of waiting calls.
 */
#include "shell/gtk_dialogs.hpp"

#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace nimbo {

namespace {

// The caller owns the returned chooser; runFileChooser() takes it over and releases it once there
// is a response.
GtkFileChooserNative* makeFileChooser(GtkFileChooserAction action, FileDialogOptions const& options, char const* acceptLabel)
{
    auto* chooser = gtk_file_chooser_native_new(options.title ? options.title->c_str() : nullptr, nullptr, action, acceptLabel, nullptr);
    auto* fileChooser = GTK_FILE_CHOOSER(chooser);
    for (auto const& filter : options.filters) {
        auto* gtkFilter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtkFilter, filter.name.c_str());
        // Extensions come without their dot: "png" becomes the pattern "*.png".
        for (auto const& extension : filter.extensions)
            gtk_file_filter_add_pattern(gtkFilter, ("*." + extension).c_str());
        gtk_file_chooser_add_filter(fileChooser, gtkFilter);
    }
    if (options.defaultPath)
        gtk_file_chooser_set_current_folder(fileChooser, options.defaultPath->c_str());
    // A folder is chosen from where folders are: GTK would open on Recent, which lists files.
    else if (action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER)
        gtk_file_chooser_set_current_folder(fileChooser, g_get_home_dir());
    if (options.fileName && action == GTK_FILE_CHOOSER_ACTION_SAVE)
        gtk_file_chooser_set_current_name(fileChooser, options.fileName->c_str());
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE)
        gtk_file_chooser_set_do_overwrite_confirmation(fileChooser, TRUE);
    gtk_file_chooser_set_select_multiple(fileChooser, options.multiple);
    return chooser;
}

using PathsCallback = std::function<void(std::optional<std::vector<std::string>>)>;

void runFileChooser(GtkFileChooserNative* chooser, PathsCallback done)
{
    // The signal can carry only a pointer, so the callback lives on the heap until the response
    // handler takes it back and frees it.
    auto* heldDone = new PathsCallback(std::move(done));
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
        std::unique_ptr<PathsCallback> callback(static_cast<PathsCallback*>(data));
        // Stays without a value unless the user accepts, which is how callers tell a cancelled
        // dialog.
        std::optional<std::vector<std::string>> paths;
        if (response == GTK_RESPONSE_ACCEPT) {
            paths.emplace();
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
            for (GSList* item = files; item; item = item->next) {
                // GTK hands over both the list and its strings: each name is copied, then freed,
                // and the list goes afterwards.
                paths->emplace_back(static_cast<char*>(item->data));
                g_free(item->data);
            }
            g_slist_free(files);
        }
        g_object_unref(dialog);
        (*callback)(std::move(paths));
    }), heldDone);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

GtkMessageType messageType(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Warning:
        return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
        return GTK_MESSAGE_ERROR;
    case MessageKind::Info:
        break;
    }
    return GTK_MESSAGE_INFO;
}

enum class Buttons { Ok, OkCancel };

void runMessageBox(GtkWindow* parent, MessageOptions const& options, Buttons buttons, std::function<void(bool)> done)
{
    auto* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), messageType(options.kind),
        GTK_BUTTONS_NONE, "%s", options.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), options.title ? options.title->c_str() : "Nimbo");
    // A plain message box gets only the OK button.
    if (buttons == Buttons::OkCancel)
        gtk_dialog_add_button(GTK_DIALOG(dialog), options.cancelLabel ? options.cancelLabel->c_str() : "_Cancel", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), options.okLabel ? options.okLabel->c_str() : "_OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

    auto* heldDone = new std::function<void(bool)>(std::move(done));
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        std::unique_ptr<std::function<void(bool)>> callback(static_cast<std::function<void(bool)>*>(data));
        // Only the OK button gives true; Cancel and closing the window both count as no.
        gtk_widget_destroy(GTK_WIDGET(self));
        (*callback)(response == GTK_RESPONSE_OK);
    }), heldDone);
    gtk_widget_show_all(dialog);
}

}

// Starts `show` on the main thread and waits for the result it delivers, or for closeAll().
template<typename Result>
Result GtkDialogs::onMainThread(std::function<void(std::function<void(Result)>)> show)
{
    // Shared by the waiting worker, its entry in m_pending and the dialog's callback, so a user's
    // answer that comes after closeAll() still finds it alive.
    struct Call {
        std::function<void(std::function<void(Result)>)> show;
        std::promise<Result> promise;
        std::once_flag answered;
        void answer(Result result)
        {
            // Setting a promise twice would throw, so a second answer is ignored.
            std::call_once(answered, [&] { promise.set_value(std::move(result)); });
        }
    };
    auto call = std::make_shared<Call>();
    call->show = std::move(show);
    auto future = call->promise.get_future();

    std::uint64_t id;
    {
        // The check and the entry are made under one lock: either closeAll() finds this call in
        // the list, or this call sees m_closed and returns at once. The empty result is no paths,
        // or false for a confirm.
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return Result {};
        id = m_nextCall++;
        m_pending.emplace(id, [call] { call->answer(Result {}); });
    }

    auto* held = new std::shared_ptr<Call>(call);
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
            std::unique_ptr<std::shared_ptr<Call>> heldCall(static_cast<std::shared_ptr<Call>*>(data));
            // This copy passes into the dialog's callback and keeps the call alive after the
            // heap-held pointer is freed on return.
            auto callRef = *heldCall;
            callRef->show([callRef](Result result) { callRef->answer(std::move(result)); });
            return G_SOURCE_REMOVE;
        },
        held);

    // Waits without the lock, because closeAll() needs it to cancel this very wait.
    auto result = future.get();
    std::lock_guard lock(m_mutex);
    m_pending.erase(id);
    return result;
}

void GtkDialogs::closeAll()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    // Cancelling only fulfils a promise. A worker woken by it must wait for the lock before
    // erasing its entry, so the map does not change during the loop.
    for (auto& [id, cancel] : m_pending)
        cancel();
}

std::optional<std::string> GtkDialogs::saveFile(FileDialogOptions const& options)
{
    // The options are copied: closeAll() can end the wait before the main thread has run this
    // function, and the caller's options may then be gone.
    auto paths = onMainThread<std::optional<std::vector<std::string>>>([options](auto done) {
        runFileChooser(makeFileChooser(GTK_FILE_CHOOSER_ACTION_SAVE, options, "_Save"), std::move(done));
    });
    if (!paths || paths->empty())
        return std::nullopt;
    return paths->front();
}

std::optional<std::vector<std::string>> GtkDialogs::openFile(FileDialogOptions const& options)
{
    auto action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    auto paths = onMainThread<std::optional<std::vector<std::string>>>([options, action](auto done) {
        runFileChooser(makeFileChooser(action, options, options.directory ? "_Select" : "_Open"), std::move(done));
    });
    // An accepted dialog with nothing chosen counts as cancelled.
    if (paths && paths->empty())
        return std::nullopt;
    return paths;
}

void GtkDialogs::message(MessageOptions const& options)
{
    // The bool only signals that the box was closed; its value is not used.
    onMainThread<bool>([this, options](auto done) { runMessageBox(m_parent, options, Buttons::Ok, std::move(done)); });
}

bool GtkDialogs::confirm(MessageOptions const& options)
{
    // A confirm cut short by closeAll() comes back as false, as if declined.
    return onMainThread<bool>([this, options](auto done) { runMessageBox(m_parent, options, Buttons::OkCancel, std::move(done)); });
}

}
