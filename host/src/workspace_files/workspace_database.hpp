#pragma once

#include "sql_bridge/connection.hpp"
#include "workspace_files/workspace_folder.hpp"

#include <cstddef>

namespace nimbo {

enum class TrashToo { No, Yes };

// The folders and notes of app.db, oldest first, in one read: the live ones, or with those in
// the Trash too (each carrying when it went there).
Workspace readWorkspace(Connection&, TrashToo = TrashToo::No);

struct ImportCounts {
    std::size_t folders = 0;
    std::size_t notes = 0;
};

// Adds every folder and note of `workspace` to app.db in one transaction: all of it or, on an
// error, none. A folder whose name a sibling already holds takes "Name (2)"; an id this
// database already holds is replaced by a new one, so an import is always a copy.
ImportCounts importWorkspace(Connection&, Workspace const&);

}
