#pragma once

#include <string>

namespace nimbo {

// Shows why the program could not start in a native error box, and waits until it is closed.
// Without a display it does nothing: standard error is then all there is.
void showStartupFailure(std::string const& message);

}
