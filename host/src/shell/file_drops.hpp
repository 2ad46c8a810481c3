#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace nimbo {

class AsyncRuntime;
class Attachments;

// Files dropped from another program (a file manager's text/uri-list of file: addresses).
// WebKitGTK hands the page such a drop with no file, so the shell takes it instead: the page is
// asked whether the point is in its text (`window.nimboDropTarget(x, y)`, which puts the caret
// there), the files are read and stored on a worker as a paste is, and the page gets what was
// stored or refused (`window.nimboDroppedFiles(files)`). Any other drop goes to the view.
class FileDrops {
public:
    FileDrops(AsyncRuntime& runtime, Attachments& attachments);

    FileDrops(FileDrops const&) = delete;
    FileDrops& operator=(FileDrops const&) = delete;
    ~FileDrops();

    void watch(WebKitWebView* view);
    // The view is going: an answer that comes later is dropped.
    void forget();

private:
    static void dataReceived(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint, gpointer self);
    static gboolean dropped(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
    void offered(GdkDragContext* context, std::vector<std::string> files);
    void store(std::vector<std::string> files);

    AsyncRuntime& m_runtime;
    Attachments& m_attachments;
    WebKitWebView* m_view = nullptr;
    // The files the drag over the view offers, as the view asked for them on its way in.
    GdkDragContext* m_dragging = nullptr;
    std::vector<std::string> m_files;
};

}
