/*
 * Converts pictures between BGR and RGBA by flipping the row order and swapping red and blue, and
 * makes an amplified difference of two BGR pictures. The functions keep no state and allocate
 * nothing; the caller supplies buffers without row padding. Each loop counts rows from the top and
 * mirrors the index on the BGR side only.
 */
#include "Rgba.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace {

// Widens before the offsets are multiplied, so products past 2 GiB don't overflow a signed 32-bit
// integer.
std::size_t Pixels(std::int32_t n)
{
    return static_cast<std::size_t>(n);
}

// Row y from the top of a bottom-up buffer.
const std::uint8_t* RowFromTop(const std::uint8_t* bgr, std::int32_t width, std::int32_t height, std::int32_t y)
{
    // With width 2 and height 3, row 0 starts at byte 3 * 2 * 2 = 12.
    return bgr + 3 * Pixels(width) * Pixels(height - 1 - y);
}

}  // namespace

void RgbaFromBgr(const std::uint8_t* bgrBottomUp, std::int32_t width, std::int32_t height, std::uint8_t* rgba)
{
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = RowFromTop(bgrBottomUp, width, height, y);
        std::uint8_t* out = rgba + 4 * Pixels(width) * Pixels(y);
        for (std::size_t x = 0; x < Pixels(width); ++x) {
            out[4 * x] = in[3 * x + 2];
            out[4 * x + 1] = in[3 * x + 1];
            out[4 * x + 2] = in[3 * x];
            out[4 * x + 3] = 255;
        }
    }
}

void BgrFromRgba(const std::uint8_t* rgba, std::int32_t width, std::int32_t height, std::uint8_t* bgrBottomUp)
{
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = rgba + 4 * Pixels(width) * Pixels(y);
        std::uint8_t* out = bgrBottomUp + 3 * Pixels(width) * Pixels(height - 1 - y);
        for (std::size_t x = 0; x < Pixels(width); ++x) {
            // Alpha is dropped without blending, so a transparent pixel keeps its stored colour.
            out[3 * x] = in[4 * x + 2];
            out[3 * x + 1] = in[4 * x + 1];
            out[3 * x + 2] = in[4 * x];
        }
    }
}

void RgbaDifference(const std::uint8_t* bgrA, const std::uint8_t* bgrB, std::int32_t width, std::int32_t height,
                    std::int32_t gain, std::uint8_t* rgba)
{
    const auto channel = [gain](std::uint8_t a, std::uint8_t b) {
        // Capped before narrowing: 10 against 200 with gain 2 gives 380, stored as 255 instead of
        // wrapping to 124.
        return static_cast<std::uint8_t>(std::min(std::abs(int{a} - int{b}) * gain, 255));
    };
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* a = RowFromTop(bgrA, width, height, y);
        const std::uint8_t* b = RowFromTop(bgrB, width, height, y);
        std::uint8_t* out = rgba + 4 * Pixels(width) * Pixels(y);
        for (std::size_t x = 0; x < Pixels(width); ++x) {
            out[4 * x] = channel(a[3 * x + 2], b[3 * x + 2]);
            out[4 * x + 1] = channel(a[3 * x + 1], b[3 * x + 1]);
            out[4 * x + 2] = channel(a[3 * x], b[3 * x]);
            // Opaque regardless of the inputs, so equal pixels show black.
            out[4 * x + 3] = 255;
        }
    }
}
