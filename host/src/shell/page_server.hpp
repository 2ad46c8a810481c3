#pragma once

#include "assets/asset_store.hpp"

#include <webkit2/webkit2.h>

#include <asio/thread_pool.hpp>

#include <memory>

namespace nimbo {

class AnswerQueue;
class Attachments;
class RemoteContent;

// Answers the page's own scheme from the asset store, each answer with the page's content
// security policy, and its attachment requests from app.db. Main thread only; the store,
// `remote` and `attachments` must outlive the server.
class PageServer {
public:
    PageServer(AssetStore const& assets, RemoteContent const& remote, Attachments& attachments);
    ~PageServer();
    PageServer(PageServer const&) = delete;
    PageServer& operator=(PageServer const&) = delete;

    // Serves the page's scheme in `context`, registered as secure and CORS-enabled.
    void registerScheme(WebKitWebContext* context);

    // Waits for the requests being served. No request may arrive after it.
    void join();

private:
    static void serve(WebKitURISchemeRequest* request, gpointer data);
    void serveAttachment(WebKitURISchemeRequest* request);

    AssetStore const& m_assets;
    RemoteContent const& m_remote;
    Attachments& m_attachments;
    std::shared_ptr<AnswerQueue> m_answers;
    // Declared last, so that it is joined before anything its tasks use goes.
    asio::thread_pool m_workers { 2 };
};

}
