#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace nimbo {

// The application id under which one process per configuration folder runs. Two processes on
// one folder would share its database, so a second launch there hands over to the first; a
// launch on another folder (another user's, a test's) is a separate instance. The result is a
// valid application id: `identifier` followed by an element made from a hash of the folder.
std::string instanceId(std::string_view identifier, std::filesystem::path const& configDir);

}
