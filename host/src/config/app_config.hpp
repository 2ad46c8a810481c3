#pragma once

#include "config/semver.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbo {

enum class WindowTheme { Light, Dark };

// What the shell needs to open one window.
struct WindowConfig {
    std::string label;
    std::string title;
    // The page entry, a path in the asset store.
    std::string url;
    // Inner size in logical pixels. No position: the system places the window.
    int width = 0;
    int height = 0;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool fullscreen = false;
    bool maximized = false;
    bool visible = true;
    bool focused = true;
    bool transparent = false;
    bool shadow = true;
    bool alwaysOnTop = false;
    bool fileDropEnabled = true;
    bool zoomHotkeysEnabled = false;
    // Unset: the window follows the system's theme.
    std::optional<WindowTheme> theme;
    // The page keeps its local storage between runs only when this is off.
    bool incognito = false;
};

enum class PageSource { AssetStore, DevServer };

struct PageLocation {
    PageSource source;
    // Points into the configuration or at a constant; valid while the configuration lives.
    std::string_view url;
};

struct AppConfig {
    std::string productName;
    std::string version;
    std::string identifier;
    std::string description;
    std::vector<std::string> authors;
    std::vector<WindowConfig> windows;
    // The page build, relative to the host's folder; the build compiles it into the asset store.
    std::string frontendDist;
    // Serves the page in development builds only.
    std::string devUrl;
    std::vector<std::string> bundleIcons;
    // Settings blocks by plugin name.
    nlohmann::json plugins;

    // The settings block of one plugin, or null when it has none.
    nlohmann::json pluginSettings(std::string_view plugin) const;

    // Where the window loads the page from: the asset store, or the dev server in a development build.
    PageLocation pageLocation() const;
};

// Name, version and authors as the shell reports them.
struct PackageInfo {
    std::string name;
    SemVer version;
    std::string description;
    std::vector<std::string> authors;
};

// The configuration compiled into this program. Nothing is read from outside the executable.
AppConfig embeddedConfig();

}
