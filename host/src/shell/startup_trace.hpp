#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

// Stamps of a start for bench/startup/profile.py, printed only with NIMBO_STARTUP_TRACE set:
// "nimbo-startup <phase> <CLOCK_MONOTONIC µs>" on standard error, each phase the first time it
// is reached, and once the page shows its first folder row, the page's own timings as
// "nimbo-startup-page <json>" (epoch milliseconds, as the page's clock counts).
namespace nimbo::startupTrace {

// `detail`, when given, names which one: each asset served is a phase of its own.
void mark(std::string_view phase, std::string_view detail = {});
void watch(WebKitWebView* view);

}
