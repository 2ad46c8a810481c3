#pragma once

#include "dialogs/dialogs.hpp"

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace nimbo {

// Native dialogs over GTK. Each call is marshalled to the main thread, where the dialog runs
// without a nested loop, and blocks the calling worker until the user answers.
// Must never be called on the main thread.
class GtkDialogs final : public Dialogs {
public:
    // Message and confirm boxes are made modal to this window once it is set.
    void setParentWindow(GtkWindow* window) { m_parent = window; }

    std::optional<std::string> saveFile(FileDialogOptions const&) override;
    std::optional<std::vector<std::string>> openFile(FileDialogOptions const&) override;
    void message(MessageOptions const&) override;
    bool confirm(MessageOptions const&) override;

    // Answers every open and future dialog as cancelled, so that no worker waits forever once
    // the event loop has ended.
    void closeAll();

private:
    template<typename Result>
    Result onMainThread(std::function<void(std::function<void(Result)>)> show);

    GtkWindow* m_parent = nullptr;
    std::mutex m_mutex;
    bool m_closed = false;
    std::uint64_t m_nextCall = 0;
    std::map<std::uint64_t, std::function<void()>> m_pending;
};

}
