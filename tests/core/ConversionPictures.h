// Pictures for the tests of the conversions: packed B, G, R rows, bottom row
// first like every buffer of the converter, and the sizes and kinds the
// tables walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
inline constexpr bool kSlowConversionBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSlowConversionBuild = true;
#else
inline constexpr bool kSlowConversionBuild = false;
#endif
#else
inline constexpr bool kSlowConversionBuild = false;
#endif

struct TestPicture {
    std::string name;
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> bgr;

    std::uint8_t* Pixel(std::int32_t x, std::int32_t row)
    {
        return bgr.data() + 3 * (static_cast<std::size_t>(width) * static_cast<std::size_t>(row) + x);
    }
};

enum class PictureKind { Noise, Gradients, Primaries };

inline TestPicture MakePicture(PictureKind kind, std::int32_t width, std::int32_t height, unsigned seed = 1)
{
    TestPicture p{"", width, height, std::vector<std::uint8_t>(3 * static_cast<std::size_t>(width) * height)};
    std::mt19937 random(seed + static_cast<unsigned>(width * 7919 + height));
    for (std::int32_t row = 0; row < height; ++row)
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t* q = p.Pixel(x, row);
            switch (kind) {
                case PictureKind::Noise:
                    for (int c = 0; c < 3; ++c) q[c] = static_cast<std::uint8_t>(random());
                    p.name = "noise";
                    break;
                case PictureKind::Gradients:
                    // Red across, green down, blue along the diagonal.
                    q[0] = static_cast<std::uint8_t>(255 * (x + row) / std::max(1, width + height - 2));
                    q[1] = static_cast<std::uint8_t>(255 * row / std::max(1, height - 1));
                    q[2] = static_cast<std::uint8_t>(255 * x / std::max(1, width - 1));
                    p.name = "gradients";
                    break;
                case PictureKind::Primaries: {
                    // Saturated colours and black and white, in small patches
                    // with sharp edges: the worst case for chroma.
                    static constexpr std::uint8_t kColours[8][3] = {{0, 0, 255},   {0, 255, 0},    {255, 0, 0},
                                                                    {0, 255, 255}, {255, 0, 255},  {255, 255, 0},
                                                                    {0, 0, 0},     {255, 255, 255}};
                    const auto& colour = kColours[(x / 3 + row / 2 * 3 + random() % 2) % 8];
                    for (int c = 0; c < 3; ++c) q[c] = colour[c];
                    p.name = "primaries";
                    break;
                }
            }
        }
    return p;
}

// 4096 x 4096 pixels holding every colour once (in a slow build, 256 x 256
// pixels of strided colours).
inline TestPicture EveryColourPicture()
{
    const std::int32_t side = kSlowConversionBuild ? 256 : 4096;
    TestPicture p{"every colour", side, side, std::vector<std::uint8_t>(3 * static_cast<std::size_t>(side) * side)};
    const std::uint32_t step = kSlowConversionBuild ? 257 : 1;
    for (std::size_t i = 0; i < p.bgr.size() / 3; ++i) {
        const std::uint32_t colour = static_cast<std::uint32_t>(i) * step;
        p.bgr[3 * i] = static_cast<std::uint8_t>(colour);
        p.bgr[3 * i + 1] = static_cast<std::uint8_t>(colour >> 8);
        p.bgr[3 * i + 2] = static_cast<std::uint8_t>(colour >> 16);
    }
    return p;
}

// The sizes the oracle tables walk, small and awkward first.
struct TestSize {
    std::int32_t width, height;
};
inline constexpr TestSize kOracleSizes[] = {{1, 1}, {2, 2}, {3, 3}, {5, 2}, {37, 23}, {64, 32}};
