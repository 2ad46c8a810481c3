#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace nimbo {

// The main thread keeps its default stack; the context is built on a worker with this one.
inline constexpr std::size_t contextStackBytes = 8 * 1024 * 1024;
// Every start-up failure ends the process with this status.
inline constexpr int startupFailureStatus = 101;

// Runs `body` on a new thread with the given stack size and joins it.
// Throws std::runtime_error("unable to create thread with 8MiB stack: <reason>") when the
// thread cannot be created.
void runOnWorkerThread(std::size_t stackBytes, char const* threadName, std::function<void()> body);

void reportFatalError(char const* message, char const* detail);

// "<message>: <detail>", or the message alone.
std::string failureText(char const* message, char const* detail);

template<typename Context>
struct StartupSteps {
    // Creates the shell builder and registers everything on it, on the main thread.
    std::function<void()> assemble;
    // Produces the application context; runs on the worker thread.
    std::function<Context()> buildContext;
    // Starts the shell with the context and runs its event loop; throws on failure.
    std::function<void(Context)> runShell;
    // Shows a start-up failure to the user, on the main thread, before the process ends with
    // 101: started from a menu, nobody reads standard error. Optional.
    std::function<void(std::string const&)> showFailure;
    std::size_t stackBytes = contextStackBytes;
};

// Assembles, builds the context on its own thread, then runs the shell. Returns the process
// status: 0 after a normal close, 101 after a start-up failure on the main thread. A failure
// while building the context ends the process at once with 101, once the main thread has
// shown it.
template<typename Context>
int startup(StartupSteps<Context> const& steps)
{
    auto fail = [&](char const* message, char const* detail) {
        reportFatalError(message, detail);
        if (steps.showFailure)
            steps.showFailure(failureText(message, detail));
        return startupFailureStatus;
    };
    try {
        steps.assemble();

        std::optional<Context> context;
        std::optional<std::string> contextError;
        runOnWorkerThread(steps.stackBytes, "nimbo-context", [&] {
            try {
                context.emplace(steps.buildContext());
            } catch (std::exception const& e) {
                contextError = e.what();
            }
        });
        if (contextError) {
            reportFatalError("building the application context failed", contextError->c_str());
            std::fputs("nimbo: failed to create the generated application context\n", stderr);
            if (steps.showFailure)
                steps.showFailure(failureText("building the application context failed", contextError->c_str()));
            std::_Exit(startupFailureStatus);
        }

        try {
            steps.runShell(std::move(*context));
        } catch (std::exception const& e) {
            return fail("running the application failed", e.what());
        }
        return 0;
    } catch (std::exception const& e) {
        return fail(e.what(), nullptr);
    }
}

}
