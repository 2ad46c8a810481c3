#pragma once

#include "sync/workspace_merge.hpp"
#include "workspace_files/workspace_folder.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

struct git_repository;

namespace nimbo {

// What a sync did to this machine's workspace: `before` is what was committed from here, and
// `after` the workspace both machines now share; the caller applies the difference.
struct SyncChange {
    Workspace before;
    MergedWorkspace after;
    // The blob id of each text in `after`, as the repository holds it.
    NoteBlobs afterBlobs;
    // The bytes of an attachment `after` lists and `before` does not, from the other machine.
    AttachmentBytes attachmentBytes;
};

// Applies a change to the local store in one transaction; it throws to stop the sync, and a
// later sync then does that work again.
using ApplyChange = std::function<void(SyncChange const&)>;

// This machine's git repository of the workspace (bare: nothing is checked out), and its
// exchange with one remote. The workspace goes in as files (one per note, one per attachment,
// and the manifest); two machines' commits meet in a three-way merge, note by note.
class SyncRepository {
public:
    // Opens the repository at `path`, making it when there is none. Lock files left in it by a
    // sync that was cut off are removed: only one SyncRepository at a time may use a path.
    explicit SyncRepository(std::filesystem::path const& path);
    ~SyncRepository();

    SyncRepository(SyncRepository const&) = delete;
    SyncRepository& operator=(SyncRepository const&) = delete;

    // Commits `local` (the bytes of an attachment not committed yet from `attachmentPieces`),
    // fetches `remote` (a path to a bare repository, or an ssh or git:// URL), merges, hands what
    // changed here to `apply`, commits the merge and pushes it; a push the remote refuses because
    // it moved meanwhile starts again from the fetch. Throws std::runtime_error with git's text
    // when it cannot finish.
    // `storedBlobs` are blob ids known for some of `local`'s texts: those are not hashed again,
    // and one the repository lacks is stored from the text. Returns the ids of `local`'s other
    // texts, hashed by this sync, for the caller to keep.
    NoteBlobs sync(Workspace const& local, NoteBlobs const& storedBlobs, std::string const& remote, AttachmentPieces const& attachmentPieces,
        ApplyChange const& apply);

private:
    std::unique_ptr<git_repository, void (*)(git_repository*)> m_repository;
};

}
