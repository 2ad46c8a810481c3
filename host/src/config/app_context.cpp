/*
 * Gathers the built-in configuration, the page's permission table and the caller's assets and icon
 * into one AppContext.
 */
#include "config/app_context.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace nimbo {

AppContext buildAppContext(std::vector<AssetEntry> assets, std::span<unsigned char const, windowIconBytes> icon)
{
    auto config = embeddedConfig();
    auto version = SemVer::parse(config.version);
    if (!version)
        throw std::runtime_error("the built-in version \"" + config.version + "\" is not a semantic version");

    // Must come before `config` is moved into the result, because it still reads the name,
    // description and authors from it.
    PackageInfo package {config.productName, std::move(*version), config.description, config.authors};
    std::array<unsigned char, windowIconBytes> windowIcon;
    std::ranges::copy(icon, windowIcon.begin());
    return {std::move(config), std::move(package), AssetStore(assets), pageAcl(), windowIcon};
}

}
