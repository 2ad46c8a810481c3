#pragma once

#include <string>

namespace nimbo {

// The name the page posts its commands to; the shell registers its message handler under it.
inline constexpr char const* messageHandlerName = "nimbo";

// The script that defines `window.__NIMBO__.invoke` in the page, the sending half of the
// messages readCommandMessage reads. Arguments holding a function or a Symbol are refused at
// once with an argument error instead of sent. `key` is the per-process request key; it lives
// only in the script's closure, never on a global.
std::string invokeScript(std::string const& key);

}
