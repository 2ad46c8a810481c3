#pragma once

#include "assets/asset_store.hpp"

#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <string>

namespace nimbo {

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

    AnswerQueue() = default;
    ~AnswerQueue();
    AnswerQueue(AnswerQueue const&) = delete;
    AnswerQueue& operator=(AnswerQueue const&) = delete;

    void push(Finished finished);

private:
    static constexpr int maxBeingRead = 4;
    // A place is given back when WebKit lets go of the answer's bytes, or after this long in
    // any case, so an answer WebKit holds on to can never stop the page's loads.
    static constexpr guint placeSeconds = 2;

    struct Place;
    struct Held;

    void handOver();
    static void respond(Finished const& finished, std::shared_ptr<Place> place);
    static void released(gpointer data);

    std::deque<Finished> m_waiting;
    int m_beingRead = 0;
};

}
