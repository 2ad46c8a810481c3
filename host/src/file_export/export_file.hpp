#pragma once

#include "commands/command.hpp"
#include "commands/runtime.hpp"
#include "dialogs/dialogs.hpp"

namespace nimbo {

class Attachments;

// The host's own command handler. It takes exactly `export_note`, `save_attachment` and
// `remove_unused_attachments`. The first two ask for a file in a save dialog on a blocking worker
// and write there, the note's text (with `attachments`, its attachments in a folder beside it,
// referred to by relative paths) or the attachment's bytes; the third removes, on a blocking
// worker, the attachments nothing refers to (see Attachments::removeUnused) and answers how
// many went. Every other name is declined. The runtime, the dialogs and the attachments
// must outlive every export in flight.
OwnCommandHandler makeOwnCommandHandler(AsyncRuntime& runtime, Dialogs& dialogs, Attachments& attachments);

}
