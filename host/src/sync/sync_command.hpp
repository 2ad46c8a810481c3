#pragma once

#include "commands/command.hpp"
#include "commands/runtime.hpp"
#include "sql_bridge/database_file.hpp"

#include <memory>

namespace nimbo {

class SqlBridge;

// `sync_now` { remote }: syncs app.db with the remote through this machine's repository
// (sync.git beside app.db) on a blocking worker, answering { notesChanged, conflicts }, or
// git's error text. Syncs run one after the other.
OwnCommandHandler makeSyncHandler(AsyncRuntime& runtime, std::shared_ptr<SqlBridge> bridge, ConfigDirProvider configDir);

}
