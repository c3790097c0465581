// Between the core's packed bottom-up BGR buffers and the top-down RGBA
// pixels of a canvas (alpha 255).
#pragma once

#include <cstdint>

// Sizes are positive and the buffers hold width x height pixels.
void RgbaFromBgr(const std::uint8_t* bgrBottomUp, std::int32_t width, std::int32_t height, std::uint8_t* rgba);
void BgrFromRgba(const std::uint8_t* rgba, std::int32_t width, std::int32_t height, std::uint8_t* bgrBottomUp);

// The difference of two pictures as the command line writes it: each
// channel's |a - b| times gain, at most 255.
void RgbaDifference(const std::uint8_t* bgrA, const std::uint8_t* bgrB, std::int32_t width, std::int32_t height,
                    std::int32_t gain, std::uint8_t* rgba);
