#pragma once

#include "assets/asset_store.hpp"

#include <vector>

namespace nimbo {

// The page build, compressed into the program. Defined in the source that the build generates
// from dist/ with nimbo-embed-assets.
std::vector<AssetEntry> embeddedAssets();

}
