#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace nimbo {

// The plugin commands one window may send from one origin. Read-only once built, so any thread
// may ask it.
class Acl {
public:
    Acl(std::string windowLabel, std::string origin, std::span<std::string_view const> commands);

    // True only for the granted window label, on exactly the granted origin, for a granted name.
    bool allows(std::string_view windowLabel, std::string_view origin, std::string_view command) const;

    std::size_t grantedCount() const { return m_commands.size(); }

private:
    std::string m_windowLabel;
    std::string m_origin;
    std::set<std::string, std::less<>> m_commands;
};

// The one grant of this program: the window "main" on the page's own origin may use the SQL
// bridge, the native dialogs and the shell's default core commands. The host's own commands
// are not plugin commands and are not listed.
Acl pageAcl();

}
