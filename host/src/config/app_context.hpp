#pragma once

#include "assets/asset_store.hpp"
#include "config/acl.hpp"
#include "config/app_config.hpp"
#include "config/window_icon.hpp"

#include <array>
#include <span>
#include <vector>

namespace nimbo {

// Everything the shell is started with. Built once per process and moved into the shell;
// read-only afterwards.
struct AppContext {
    AppConfig config;
    PackageInfo package;
    AssetStore assets;
    Acl acl;
    std::array<unsigned char, windowIconBytes> windowIcon;
};

// The program passes `embeddedAssets()` and `embeddedWindowIcon()`; tests pass their own.
// Throws std::runtime_error only when the built-in data is faulty.
AppContext buildAppContext(std::vector<AssetEntry> assets, std::span<unsigned char const, windowIconBytes> icon);

}
