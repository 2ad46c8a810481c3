#pragma once

#include <string>

namespace nimbo {

// A fresh per-process secret that the page must send with every command: 32 random bytes
// from the system's generator, as lower-case hex. Throws std::runtime_error when the
// generator fails. Never write it anywhere.
std::string generateRequestKey();

}
