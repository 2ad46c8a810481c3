#pragma once

#include "sql_bridge/connection.hpp"
#include "sync/sync_repository.hpp"

#include <cstddef>

namespace nimbo {

struct AppliedSync {
    // Notes whose text, title, folder, pin or place in the Trash changed, added or deleted.
    std::size_t notesChanged = 0;
    // Notes marked "Changed on another machine".
    std::size_t conflicts = 0;
};

// Brings app.db from `change.before` to `change.after` in one transaction, touching only what
// the sync changed, so that text typed here since `before` was read stays:
// - a note whose text the sync changed gets it through `note_save`, the text it replaces kept
//   as a version; if its text here changed meanwhile, that text stays and the other goes into
//   its history, and the note is marked (`changed_elsewhere`), as for a conflict of the merge;
// - a note or folder deleted for good on the other machine, and unchanged here, goes;
// - a folder's name is made free among its siblings if it must be.
// - each text it writes keeps its blob id (`note.sync_blob`), so the next sync need not hash it.
AppliedSync applySyncChange(Connection&, SyncChange const&);

// Keeps the blob id of each of `local`'s texts that `blobs` gives, on the notes that still hold
// that text, for the next sync (`readWorkspace`'s `syncBlobs`).
void rememberBlobs(Connection&, Workspace const& local, NoteBlobs const& blobs);

}
