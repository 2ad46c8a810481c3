/*
 * Starts GTK itself, so it needs no earlier setup, and shows one modal error box.
 */
#include "shell/failure_dialog.hpp"

#include <gtk/gtk.h>

namespace nimbo {

void showStartupFailure(std::string const& message)
{
    if (!gtk_init_check(nullptr, nullptr))
        return;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", "Nimbo could not start");
    // Passed through "%s", so a percent sign in the message is shown and not read as a format.
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Nimbo");
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}
