#pragma once

#include "commands/command.hpp"
#include "commands/runtime.hpp"
#include "config/app_context.hpp"
#include "shell/gtk_dialogs.hpp"

#include <memory>
#include <string>

namespace nimbo {

class Attachments;

// The platform layer: the window, the web view, the page protocol, the command transport and
// the event loop. Everything platform-neutral lives in the core; a port replaces only this.
class Shell {
public:
    Shell();
    ~Shell();
    Shell(Shell const&) = delete;
    Shell& operator=(Shell const&) = delete;

    AsyncRuntime& runtime();
    GtkDialogs& dialogs();

    void addPlugin(Plugin);
    void setOwnCommandHandler(OwnCommandHandler);
    // The page's attachment requests are answered from these; they must outlive run().
    void setAttachments(Attachments&);

    // Makes this process the one instance for the user's configuration folder. When another
    // process already is, asks it to bring its window forward and returns false: this one has
    // nothing more to do. Throws when there is no display.
    bool claimInstance(std::string const& identifier);

    // Opens the window and runs the event loop until it is closed; then runs every plugin's
    // exit hook and joins every worker. Call after claimInstance returned true. Throws when the
    // shell cannot start.
    void run(AppContext context);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}
