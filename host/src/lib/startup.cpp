/*
 * Runs a function on a thread with a chosen stack size, waits for it to finish, and turns start-up
 * failures into text.
 */
#include "lib/startup.hpp"

#include <pthread.h>

#include <cstring>
#include <stdexcept>

namespace nimbo {

namespace {

void* threadEntry(void* argument)
{
    // Points at the `body` parameter of runOnWorkerThread, which stays alive because that function
    // joins the thread before returning.
    auto& body = *static_cast<std::function<void()>*>(argument);
    body();
    return nullptr;
}

}

void runOnWorkerThread(std::size_t stackBytes, char const* threadName, std::function<void()> body)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // These calls return their error code instead of setting errno; a refused stack size skips the
    // creation and is reported below.
    int error = pthread_attr_setstacksize(&attributes, stackBytes);
    pthread_t thread {};
    if (error == 0)
        error = pthread_create(&thread, &attributes, threadEntry, &body);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        throw std::runtime_error(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));

    pthread_setname_np(thread, threadName);
    pthread_join(thread, nullptr);
}

std::string failureText(char const* message, char const* detail)
{
    return detail ? std::string(message) + ": " + detail : std::string(message);
}

void reportFatalError(char const* message, char const* detail)
{
    if (detail)
        std::fprintf(stderr, "nimbo: fatal error: %s: %s\n", message, detail);
    else
        std::fprintf(stderr, "nimbo: fatal error: %s\n", message);
}

}
