/*
 * Holds the tables of plugin commands the page may call and answers whether a given window, origin
 * and command fit the grant. pageAcl joins the tables into one list and builds an Acl from it,
 * which copies the names into an ordered set; allows then compares the label and origin and looks
 * the name up there. Nothing is granted by pattern or by plugin, so a command missing from the
 * tables is refused even when a plugin implements it.
 */
#include "config/acl.hpp"

#include "config/page_origin.hpp"

#include <utility>
#include <vector>

namespace nimbo {

namespace {

// Entries must be the full "plugin:<name>|<command>" text, since Dispatcher asks with the whole
// request name. "plugin:sql|load" grants neither "load" nor any longer name that starts the same
// way.
constexpr std::string_view sqlDefaults[] = {
    "plugin:sql|load",
    "plugin:sql|select",
    "plugin:sql|close",
};

// Not in the SQL bridge's default set, so it is granted on its own.
constexpr std::string_view sqlExecute[] = {
    "plugin:sql|execute",
};

// A name here only permits the call; Dispatcher still needs a registered plugin with that command,
// and otherwise answers that it was not found.
constexpr std::string_view dialogDefaults[] = {
    "plugin:dialog|ask",
    "plugin:dialog|confirm",
    "plugin:dialog|message",
    "plugin:dialog|open",
    "plugin:dialog|save",
};

// The shell's default core set. The page uses none of these; they are granted because every
// window of a shell gets them.
constexpr std::string_view coreDefaults[] = {
    // Application.
    "plugin:app|name",
    "plugin:app|version",
    "plugin:app|identifier",
    "plugin:app|bundle_type",
    "plugin:app|shell_version",
    // Events.
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    // Images.
    "plugin:image|new",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|rgba",
    "plugin:image|size",
    // Menus.
    "plugin:menu|new",
    "plugin:menu|append",
    "plugin:menu|prepend",
    "plugin:menu|insert",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|items",
    "plugin:menu|get",
    "plugin:menu|popup",
    "plugin:menu|create_default",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu",
    "plugin:menu|set_as_help_menu",
    "plugin:menu|text",
    "plugin:menu|set_text",
    "plugin:menu|is_enabled",
    "plugin:menu|set_enabled",
    "plugin:menu|set_accelerator",
    "plugin:menu|is_checked",
    "plugin:menu|set_checked",
    "plugin:menu|set_icon",
    // Paths.
    "plugin:path|resolve_directory",
    "plugin:path|resolve",
    "plugin:path|normalize",
    "plugin:path|join",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|basename",
    "plugin:path|is_absolute",
    // Resources.
    "plugin:resources|close",
    // Tray.
    "plugin:tray|new",
    "plugin:tray|get_by_id",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_menu",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_title",
    "plugin:tray|set_visible",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_show_menu_on_left_click",
    // Web view queries.
    "plugin:webview|get_all",
    "plugin:webview|position",
    "plugin:webview|size",
    "plugin:webview|url",
    // Window queries.
    "plugin:window|get_all",
    "plugin:window|current_monitor",
    "plugin:window|primary_monitor",
    "plugin:window|monitor_from_point",
    "plugin:window|available_monitors",
    "plugin:window|cursor_position",
    "plugin:window|theme",
    "plugin:window|title",
    "plugin:window|scale_factor",
    "plugin:window|inner_position",
    "plugin:window|outer_position",
    "plugin:window|inner_size",
    "plugin:window|outer_size",
    "plugin:window|is_enabled",
    "plugin:window|is_fullscreen",
    "plugin:window|is_minimized",
    "plugin:window|is_maximized",
    "plugin:window|is_focused",
    "plugin:window|is_decorated",
    "plugin:window|is_resizable",
    "plugin:window|is_maximizable",
    "plugin:window|is_minimizable",
    "plugin:window|is_closable",
    "plugin:window|is_visible",
    "plugin:window|is_always_on_top",
    "plugin:window|is_visible_on_all_workspaces",
};

}

// The set makes its own string from each view, so the span and the text behind it need to live
// only until the constructor returns. Duplicate names collapse into one, so grantedCount counts
// distinct commands.
Acl::Acl(std::string windowLabel, std::string origin, std::span<std::string_view const> commands)
    : m_windowLabel(std::move(windowLabel))
    , m_origin(std::move(origin))
    , m_commands(commands.begin(), commands.end())
{
}

bool Acl::allows(std::string_view windowLabel, std::string_view origin, std::string_view command) const
{
    return windowLabel == m_windowLabel && origin == m_origin && m_commands.contains(command);
}

Acl pageAcl()
{
    // A new table grants nothing until it is listed here. Spans let arrays of different lengths
    // share one list; the first three add 3 + 1 + 5 = 9 names before the core set.
    std::span<std::string_view const> const grantedSets[] = {sqlDefaults, sqlExecute, dialogDefaults, coreDefaults};
    std::vector<std::string_view> granted;
    for (auto const set : grantedSets)
        granted.insert(granted.end(), set.begin(), set.end());
    // The label is a separate literal from the one in embeddedConfig, and the two must stay equal:
    // if that window were renamed alone, requests carrying its new label would be refused.
    return Acl("main", std::string(pageOrigin), granted);
}

}
