#include "lib/startup.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace nimbo {
namespace {

struct Recorder {
    std::vector<std::string> events;
    StartupSteps<int> steps()
    {
        return {
            [this] { events.push_back("assemble"); },
            [this] {
                pthread_attr_t attributes;
                pthread_getattr_np(pthread_self(), &attributes);
                std::size_t stack = 0;
                pthread_attr_getstacksize(&attributes, &stack);
                pthread_attr_destroy(&attributes);
                events.push_back("context on " + std::to_string(stack));
                return 7;
            },
            [this](int context) { events.push_back("shell " + std::to_string(context)); },
            // Written out too, so that a test of a process that ends can see it.
            [this](std::string const& message) {
                events.push_back("shown " + message);
                std::fprintf(stderr, "shown to the user: %s\n", message.c_str());
            },
        };
    }
};

TEST(Startup, AssemblesThenBuildsTheContextOnAnEightMebibyteStackThenRunsTheShell)
{
    Recorder recorder;
    EXPECT_EQ(startup(recorder.steps()), 0);
    // A good start shows the user nothing.
    EXPECT_EQ(recorder.events, (std::vector<std::string> { "assemble", "context on 8388608", "shell 7" }));
}

// Each failure that ends with 101 is shown to the user, after the report on standard error.
TEST(StartupDeathTest, ThreadCreationFailureExitsWith101)
{
    Recorder recorder;
    auto steps = recorder.steps();
    // No system hands out a stack this large, so creating the worker fails.
    steps.stackBytes = std::size_t(1) << 62;
    EXPECT_EXIT(std::exit(startup(steps)), testing::ExitedWithCode(101),
        "fatal error: unable to create thread with 8MiB stack: .*\nshown to the user: unable to create thread with 8MiB stack: ");
}

TEST(StartupDeathTest, ContextFailureExitsImmediatelyWith101)
{
    Recorder recorder;
    auto steps = recorder.steps();
    steps.buildContext = []() -> int { throw std::runtime_error("broken built-in data"); };
    steps.runShell = [](int) { std::fputs("shell ran\n", stderr); };
    // The immediate exit skips the outer routine: the shell never runs and status 0 is never returned.
    EXPECT_EXIT(std::exit(startup(steps) + 50), testing::ExitedWithCode(101),
        "broken built-in data(.|\n)*failed to create the generated application context\n"
        "shown to the user: building the application context failed: broken built-in data");
}

TEST(StartupDeathTest, ShellFailureExitsWith101)
{
    Recorder recorder;
    auto steps = recorder.steps();
    steps.runShell = [](int) { throw std::runtime_error("cannot open display"); };
    EXPECT_EXIT(std::exit(startup(steps)), testing::ExitedWithCode(101),
        "running the application failed: cannot open display\nshown to the user: running the application failed: cannot open display");
}

}
}
