#pragma once

#include "sql_bridge/connection.hpp"
#include "workspace_files/workspace_folder.hpp"

#include <cstddef>

namespace nimbo {

// The live folders and notes of app.db (the Trash left out), oldest first, in one read.
Workspace readWorkspace(Connection&);

struct ImportCounts {
    std::size_t folders = 0;
    std::size_t notes = 0;
};

// Adds every folder and note of `workspace` to app.db in one transaction: all of it or, on an
// error, none. A folder whose name a sibling already holds takes "Name (2)"; an id this
// database already holds is replaced by a new one, so an import is always a copy.
ImportCounts importWorkspace(Connection&, Workspace const&);

}
