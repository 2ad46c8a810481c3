#pragma once

#include "sql_bridge/connection.hpp"
#include "workspace_files/workspace_folder.hpp"

#include <cstddef>

namespace nimbo {

enum class TrashToo { No, Yes };

// The folders and notes of app.db, oldest first, in one read: the live ones with the
// attachments they refer to, or with those in the Trash too and every attachment stored (what
// a version refers to as well). Attachments come without their bytes. `syncBlobs`, when given,
// gets the blob id a sync last stored for each note's text that has not changed since.
Workspace readWorkspace(Connection&, TrashToo = TrashToo::No, NoteBlobs* syncBlobs = nullptr);

struct ImportCounts {
    std::size_t folders = 0;
    std::size_t notes = 0;
    std::size_t attachments = 0;
};

// Adds every folder, note and attachment (its bytes from `attachmentBytes`, one at a time) of
// `workspace` to app.db in one transaction: all of it or, on an error, none. A folder whose
// name a sibling already holds takes "Name (2)"; an id this database already holds is replaced
// by a new one, so an import is always a copy. An attachment keeps its id, so references to it
// hold; one whose bytes are not there, or not the listed ones, is left out.
ImportCounts importWorkspace(Connection&, Workspace const&, AttachmentBytes const& attachmentBytes = {});

}
