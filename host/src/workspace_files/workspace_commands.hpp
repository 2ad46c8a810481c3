#pragma once

#include "commands/command.hpp"
#include "commands/runtime.hpp"
#include "dialogs/dialogs.hpp"

#include <memory>
#include <string>

namespace nimbo {

class SqlBridge;

// The commands that carry the workspace to and from a folder of Markdown files:
// - `export_workspace` asks for a folder and writes every live folder and note into a new
//   "Nimbo notes" folder inside it, answering { notes, folder };
// - `import_workspace` asks for a folder and adds what it holds to the database, answering
//   { folders, notes, skipped: [{ path, reason }] };
// - `workspace_transfer_progress` answers { done, total } of the one running, or null.
// The dialog and the work run on a blocking worker; one transfer runs at a time.
OwnCommandHandler makeWorkspaceFilesHandler(AsyncRuntime& runtime, Dialogs& dialogs, std::shared_ptr<SqlBridge> bridge, std::string databaseUrl);

}
