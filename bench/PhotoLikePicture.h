// The generated picture of the benchmarks that measure photographs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

// Packed BGR, like a photograph: smooth gradients with a fine texture on top,
// neither flat (which would flatter the filters' data) nor pure noise.
inline std::unique_ptr<std::uint8_t[]> PhotoLikePicture(std::int32_t width, std::int32_t height)
{
    auto p = std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t(width) * std::size_t(height) * 3);
    std::uint32_t state = 2463534242u;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            std::uint8_t* px = p.get() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
            const int grain = int(state >> 28) - 8;
            px[0] = std::uint8_t(std::clamp((x >> 4) + grain, 0, 255));
            px[1] = std::uint8_t(std::clamp((y >> 4) + grain, 0, 255));
            px[2] = std::uint8_t(std::clamp(((x + y) >> 5) + grain, 0, 255));
        }
    return p;
}

// The photograph-like picture of one size, made once for the whole run.
template <std::int32_t width, std::int32_t height>
const std::uint8_t* SharedPhotoLikePicture()
{
    static const std::unique_ptr<std::uint8_t[]> picture = PhotoLikePicture(width, height);
    return picture.get();
}
