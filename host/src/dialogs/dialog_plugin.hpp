#pragma once

#include "commands/command.hpp"
#include "commands/runtime.hpp"
#include "dialogs/dialogs.hpp"

namespace nimbo {

// The plugin "dialog": message, confirm, ask, open and save, each shown on a blocking worker.
// Its page script replaces the page's `alert` and `confirm` with native message boxes.
// The dialogs and the runtime must outlive every command in flight.
Plugin makeDialogPlugin(Dialogs& dialogs, AsyncRuntime& runtime);

}
