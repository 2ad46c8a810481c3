/*
 * Answers the export, import and progress commands. A progress query is answered at once; the
 * other two take the single running slot and hand a job to a blocking worker, which shows the
 * dialog, does the transfer and replies. The shared Transfer joins them: the worker stores its
 * counts there while later progress queries read them. Each way out after the slot is taken has to
 * release it, or further transfers would be refused.
 */
#include "workspace_files/workspace_commands.hpp"

#include "attachments/attachment_store.hpp"
#include "sql_bridge/sql_bridge.hpp"
#include "workspace_files/workspace_database.hpp"
#include "workspace_files/workspace_folder.hpp"

#include <atomic>
#include <exception>
#include <mutex>
#include <filesystem>
#include <optional>
#include <system_error>

namespace nimbo {

namespace fs = std::filesystem;

namespace {

// The fields are atomic because the worker writes them while the handler reads them from another
// call.
struct Transfer {
    std::atomic<bool> running = false;
    std::atomic<std::size_t> done = 0;
    std::atomic<std::size_t> total = 0;

    void report(std::size_t doneNow, std::size_t totalNow)
    {
        // The total is stored first, and the progress answer loads the count first, so a count it
        // sees comes with its own total or a later one.
        total = totalNow;
        done = doneNow;
    }
};

// A folder that does not exist yet inside `parent`: "Nimbo notes", else "Nimbo notes (2)", …
fs::path freshFolder(fs::path const& parent)
{
    std::error_code error;
    fs::path folder = parent / "Nimbo notes";
    // An error also enters the body, where it is thrown: a path that cannot be examined must not
    // pass for a free name.
    for (int n = 2; fs::exists(folder, error) || error; ++n) {
        if (error)
            throw std::runtime_error(error.message());
        folder = parent / ("Nimbo notes (" + std::to_string(n) + ")");
    }
    return folder;
}

Json exportTo(SqlBridge& bridge, std::string const& url, fs::path const& chosen, Transfer& transfer)
{
    Workspace workspace;
    // The notes are read whole before any file is written, and the connection is asked for again
    // for each attachment, so it is not held for the whole export.
    bridge.withConnection(url, [&](Connection& db, std::mutex&) { workspace = readWorkspace(db); });
    fs::path const folder = freshFolder(chosen);
    // One attachment's piece at a time, straight from app.db to its file.
    auto const attachmentPieces = [&](std::string const& id, auto const& write) {
        return bridge.withConnection(url, [&](Connection& db, std::mutex&) { return streamAttachment(db, id, write); });
    };
    writeWorkspaceFolder(workspace, folder, attachmentPieces, [&](std::size_t done, std::size_t total) { transfer.report(done, total); });
    return { { "notes", workspace.notes.size() }, { "folder", folder.string() } };
}

Json importFrom(SqlBridge& bridge, std::string const& url, fs::path const& chosen, Transfer& transfer)
{
    // The folder is read before the write turn is taken, so other writers do not wait for the
    // scan. Attachment bytes are the exception: importWorkspace asks for them one at a time while
    // it writes.
    WorkspaceRead const read = readWorkspaceFolder(chosen, [&](std::size_t done, std::size_t total) { transfer.report(done, total); });
    ImportCounts counts;
    bridge.withConnection(url, [&](Connection& db, std::mutex& writeTurn) {
        std::lock_guard const writing(writeTurn);
        counts = importWorkspace(db, read.workspace, attachmentFile(chosen));
    });
    Json skipped = Json::array();
    for (auto const& [path, reason] : read.skipped)
        skipped.push_back({ { "path", path }, { "reason", reason } });
    return { { "folders", counts.folders }, { "notes", counts.notes }, { "skipped", std::move(skipped) } };
}

}

// The returned handler keeps references to `runtime` and `dialogs`, which must outlive it and its
// jobs, and a share in the bridge. It returns true for a command it answers or will answer, and
// false for another name, without replying.
OwnCommandHandler makeWorkspaceFilesHandler(AsyncRuntime& runtime, Dialogs& dialogs, std::shared_ptr<SqlBridge> bridge, std::string databaseUrl)
{
    auto transfer = std::make_shared<Transfer>();
    return [&runtime, &dialogs, bridge = std::move(bridge), url = std::move(databaseUrl), transfer](Request const& request, Reply& reply) {
        if (request.name == "workspace_transfer_progress") {
            reply(Answer::success(transfer->running ? Json { { "done", transfer->done.load() }, { "total", transfer->total.load() } } : Json()));
            return true;
        }
        bool const exporting = request.name == "export_workspace";
        if (!exporting && request.name != "import_workspace")
            return false;

        ArgumentReader args(request, request.name);
        auto title = args.optional<std::string>("title");
        // Arguments are checked before the slot is taken, so a bad request has nothing to release.
        if (args.failed()) {
            reply(Answer::failure(args.error()));
            return true;
        }
        // The exchange tests and takes the slot in one step: of two requests arriving together,
        // one reads false and goes on, and the other reads true and is refused.
        if (transfer->running.exchange(true)) {
            reply(Answer::failure("A workspace export or import is already running"));
            return true;
        }
        transfer->report(0, 0);
        FileDialogOptions options;
        options.directory = true;
        options.title = std::move(title);
        try {
            // The job has its own copy of the reply, because it answers after this handler has
            // returned; the original is still there for the catch below.
            runtime.spawnBlocking([&dialogs, bridge, url, transfer, exporting, options = std::move(options), jobReply = reply] {
                // This answer stands when the dialog gives no folder, as neither branch below
                // replaces it.
                Answer answer = Answer::failure("No folder selected");
                try {
                    if (auto const chosen = dialogs.openFile(options); chosen && !chosen->empty()) {
                        fs::path const folder = chosen->front();
                        answer = Answer::success(exporting ? exportTo(*bridge, url, folder, *transfer) : importFrom(*bridge, url, folder, *transfer));
                    }
                } catch (std::exception const& e) {
                    answer = Answer::failure(std::string(exporting ? "Failed to export the workspace: " : "Failed to import the folder: ") + e.what());
                }
                // The slot is released before the reply, so a caller that starts the next transfer
                // on receiving the answer is not refused.
                transfer->running = false;
                jobReply(std::move(answer));
            });
        } catch (std::exception const& e) {
            // The job was not started, so its own release will not run and the slot is given back
            // here.
            transfer->running = false;
            reply(Answer::failure(std::string("Failed to spawn blocking task: ") + e.what()));
        }
        return true;
    };
}

}
