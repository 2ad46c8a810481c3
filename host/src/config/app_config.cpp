/*
 * Supplies the built-in configuration and answers two questions about it: a plugin's settings and
 * the page's address.
 */
#include "config/app_config.hpp"

#include "config/page_origin.hpp"

namespace nimbo {

nlohmann::json AppConfig::pluginSettings(std::string_view plugin) const
{
    // On a JSON value that is not an object, find returns end(), so unset `plugins` also yields
    // null.
    auto const block = plugins.find(plugin);
    return block != plugins.end() ? *block : nlohmann::json();
}

PageLocation AppConfig::pageLocation() const
{
#if defined(NIMBO_DEV_SERVER)
    // The URL is a view into this object's devUrl, so changing or destroying the configuration
    // invalidates it.
    return {PageSource::DevServer, devUrl};
#else
    return {PageSource::AssetStore, pageStartUrl};
#endif
}

AppConfig embeddedConfig()
{
    WindowConfig main;
    main.label = "main";
    main.title = "Nimbo";
    main.url = "index.html";
    main.width = 1200;
    main.height = 700;

    // Designated initializers must keep the order in which AppConfig declares its members.
    return {
        .productName = "Nimbo",
        .version = "1.3.0",
        .identifier = "com.app.nimbo",
        .description = "A code note-taking app.",
        .authors = {"Nimbo developers"},
        .windows = {main},
        .frontendDist = "../dist",
        .devUrl = "http://localhost:1420",
        .bundleIcons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"},
        .plugins = {{"sql", {{"preload", nlohmann::json::array({"sqlite:folders_nimbo.db"})}}}},
    };
}

}
