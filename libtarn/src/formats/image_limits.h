// The largest images the library reads or writes. Sizes come from file
// headers, so they are checked before anything is allocated.
#pragma once

#include <cstdint>

namespace tarnsim {

constexpr std::int64_t kMaxImageSide = 32768;
constexpr std::int64_t kMaxImageBytes = std::int64_t(512) << 20;

// True when a width x height image of `bytes_per_pixel` fits the limits
// (both sides at least 1).
inline bool image_size_acceptable(std::int64_t width, std::int64_t height, int bytes_per_pixel) {
    return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height * bytes_per_pixel <= kMaxImageBytes;
}

}  // namespace tarnsim
