#pragma once

#include "config/app_context.hpp"

#include <functional>

namespace nimbo {

using ContextBuilder = std::function<AppContext()>;

// The context compiled into this executable: its configuration, page and icon.
AppContext buildEmbeddedContext();

// Assembles the application in its fixed order, builds the context with `buildContext` on a
// worker thread, and runs the shell until the window closes. Returns the process status:
// 0 after a normal close, 101 after a start-up failure.
int run(ContextBuilder buildContext);

}
