#pragma once

#include "commands/command.hpp"

#include <webkit2/webkit2.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>

namespace nimbo {

// Whether the page may load remote images, which the user switches with `set_remote_images`.
// Two compiled content filters, of which exactly one is installed at a time. Both block every
// load from another host, whatever the policy says (pings, prefetches); the second lets https
// images through. CSS backgrounds and SVG images count as images here, so they follow the
// setting. Main thread only, but for handleCommand.
class RemoteContent {
public:
    RemoteContent() = default;
    ~RemoteContent();
    RemoteContent(RemoteContent const&) = delete;
    RemoteContent& operator=(RemoteContent const&) = delete;

    // Compiles both filters (or takes them from the filter store's cache in `storeDir`), installs
    // the blocking one in `content` and only then calls `ready`, which loads the page, so that
    // no document ever runs without it.
    void install(WebKitUserContentManager* content, std::filesystem::path const& storeDir, std::function<void()> ready);

    // Whether both filters compiled. Without them remote images stay off.
    bool switchable() const { return m_filters[0] && m_filters[1]; }

    // Takes `set_remote_images` and answers it from the main thread; declines every other
    // command. Any thread.
    bool handleCommand(Request const& request, Reply& reply);

private:
    template<std::size_t Index>
    static void filterSaved(GObject* store, GAsyncResult* result, gpointer data);
    void installBlocking();
    Answer setAllowed(bool allow);

    WebKitUserContentManager* m_content = nullptr;
    std::function<void()> m_ready;
    // [everything remote blocked, https images let through]; both null when they could not be compiled.
    std::array<WebKitUserContentFilter*, 2> m_filters {};
    bool m_allowed = false;
    int m_pending = 2;
};

}
