#pragma once

#include "commands/command.hpp"
#include "commands/runtime.hpp"
#include "dialogs/dialogs.hpp"

namespace nimbo {

// The host's own command handler. It takes exactly `export_note`: it asks for a file in a save
// dialog on a blocking worker and writes the note's text there. Every other name is declined.
// The runtime and the dialogs must outlive every export in flight.
OwnCommandHandler makeOwnCommandHandler(AsyncRuntime& runtime, Dialogs& dialogs);

}
