#pragma once

#include <cstddef>
#include <span>

namespace nimbo {

inline constexpr std::size_t windowIconSide = 32;
inline constexpr std::size_t windowIconBytes = windowIconSide * windowIconSide * 4;

// The default icon of every window: 32 × 32 RGBA pixels, rows from the top, no padding.
// Defined in a source that the build generates from the bundle's 32 × 32 icon.
std::span<unsigned char const, windowIconBytes> embeddedWindowIcon();

}
