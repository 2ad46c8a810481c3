/*
 * Answers `sync_now` with a blocking job that carries one sync from end to end. The job reads the
 * local workspace, hands it to the repository, whose callbacks read attachments from the database
 * and write the incoming change to it, and finally stores the blob ids the repository returned.
 * Each database step borrows a connection of its own, so none is held for the length of the sync.
 * An exception in any step becomes the failure answer.
 */
#include "sync/sync_command.hpp"

#include "attachments/attachment_store.hpp"
#include "migrations/app_migrations.hpp"
#include "sql_bridge/sql_bridge.hpp"
#include "sync/sync_database.hpp"
#include "sync/sync_repository.hpp"
#include "workspace_files/workspace_database.hpp"

#include <exception>
#include <mutex>

namespace nimbo {

OwnCommandHandler makeSyncHandler(AsyncRuntime& runtime, std::shared_ptr<SqlBridge> bridge, ConfigDirProvider configDir)
{
    // Shared by the jobs of this handler; each holds it from start to end, which is what keeps two
    // syncs apart.
    auto oneAtATime = std::make_shared<std::mutex>();
    return [&runtime, bridge = std::move(bridge), configDir = std::move(configDir), oneAtATime](Request const& request, Reply& reply) {
        // False leaves `reply` untouched for another handler; true means that the request is
        // answered or will be.
        if (request.name != "sync_now")
            return false;
        ArgumentReader args(request, "sync_now");
        auto remote = args.required<std::string>("remote");
        if (args.failed()) {
            reply(Answer::failure(args.error()));
            return true;
        }
        if (remote->empty()) {
            reply(Answer::failure("No remote is set"));
            return true;
        }
        try {
            // The job gets a copy of `reply`, so that the handler can still answer when spawning
            // throws.
            runtime.spawnBlocking([bridge, configDir, oneAtATime, remote = std::move(*remote), jobReply = reply] {
                std::lock_guard const turn(*oneAtATime);
                Answer answer = Answer::success();
                try {
                    auto const base = configDir();
                    if (!base)
                        throw std::runtime_error("there is no folder for the sync repository");
                    SyncRepository repository(*base / databaseDirName / "sync.git");
                    Workspace local;
                    NoteBlobs storedBlobs;
                    bridge->withConnection(appDatabaseUrl, [&](Connection& db, std::mutex&) { local = readWorkspace(db, TrashToo::Yes, &storedBlobs); });
                    AppliedSync applied;
                    auto const attachmentPieces = [&](std::string const& id, auto const& write) {
                        return bridge->withConnection(appDatabaseUrl, [&](Connection& db, std::mutex&) { return streamAttachment(db, id, write); });
                    };
                    NoteBlobs const hashed = repository.sync(local, storedBlobs, remote, attachmentPieces, [&](SyncChange const& change) {
                        bridge->withConnection(appDatabaseUrl, [&](Connection& db, std::mutex& writeTurn) {
                            // Held just for the database write, so that other writers do not wait
                            // for the rest of the sync.
                            std::lock_guard const writing(writeTurn);
                            applied = applySyncChange(db, change);
                        });
                    });
                    // Reached only when the sync returned normally. Notes may have changed since
                    // `local` was read, so rememberBlobs compares their text again.
                    bridge->withConnection(appDatabaseUrl, [&](Connection& db, std::mutex& writeTurn) {
                        std::lock_guard const writing(writeTurn);
                        rememberBlobs(db, local, hashed);
                    });
                    answer = Answer::success({ { "notesChanged", applied.notesChanged }, { "conflicts", applied.conflicts } });
                } catch (std::exception const& e) {
                    answer = Answer::failure(std::string("Sync failed: ") + e.what());
                }
                jobReply(std::move(answer));
            });
        } catch (std::exception const& e) {
            reply(Answer::failure(std::string("Failed to spawn blocking task: ") + e.what()));
        }
        return true;
    };
}

}
