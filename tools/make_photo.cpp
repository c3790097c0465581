// Draws a picture like a holiday photograph, for the README's sheet of the
// conversions: a sky that fades towards the horizon, a low sun, blue mountains, a
// meadow of fine green texture with red and yellow flowers, and a red-roofed
// white house with dark windows. Strong colours meet at sharp edges (the
// roof against the sky, the flowers in the grass), where thinning out the
// chroma shows, and the saturated red is where the classic conversion wraps.
//
// Everything is integer arithmetic, so the output is the same on every
// machine and compiler.
//
// Usage: make_photo OUTPUT.bmp

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "SaveFile.h"

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 320;
constexpr int kHorizon = 150;

struct Rgb {
    int r, g, b;
};

// A well-mixed hash of a pixel position: the grain and texture of the picture.
std::uint32_t Hash(int x, int y, std::uint32_t salt)
{
    std::uint32_t h =
        static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u ^ salt * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    return h ^ (h >> 15);
}

// a + (b - a) * t / n, rounded down.
Rgb Mix(Rgb a, Rgb b, int t, int n)
{
    return {a.r + (b.r - a.r) * t / n, a.g + (b.g - a.g) * t / n, a.b + (b.b - a.b) * t / n};
}

// The hills' top edge at column x: two slow waves, in rows.
int HillTop(int x)
{
    const int a = (x * 7) % 360, b = (x * 3 + 100) % 240;
    const int waveA = a < 180 ? a : 360 - a;  // 0..180..0
    const int waveB = b < 120 ? b : 240 - b;  // 0..120..0
    return kHorizon - 10 - waveA / 9 - waveB / 12;
}

Rgb Sky(int x, int y)
{
    Rgb sky = Mix({38, 92, 176}, {196, 222, 240}, y, kHorizon);
    // The sun's glow, and the sun itself.
    const int dx = x - 380, dy = y - 70;
    const int d2 = dx * dx + dy * dy;
    if (d2 < 18 * 18) return {255, 250, 226};
    if (d2 < 90 * 90) sky = Mix(sky, {255, 236, 190}, 90 * 90 - d2, 2 * 90 * 90);
    return sky;
}

Rgb Meadow(int x, int y)
{
    // Darker and coarser towards the front; every blade its own green.
    const int depth = y - kHorizon;
    Rgb grass = Mix({96, 150, 70}, {40, 104, 30}, depth, kHeight - kHorizon);
    const int blade = int(Hash(x / (1 + depth / 40), y, 1) % 48) - 24;
    grass = {grass.r + blade / 2, grass.g + blade, grass.b + blade / 3};
    // Flowers: small round blobs on a grid jittered by the hash.
    const int cell = 10 + depth / 8;
    const int cx = x / cell, cy = y / cell;
    const std::uint32_t h = Hash(cx, cy, 2);
    if (h % 3 == 0 && depth > 20) {
        const int fx = cx * cell + int(h >> 8) % cell, fy = cy * cell + int(h >> 16) % cell;
        const int r = 2 + depth / 40;
        const int d2 = (x - fx) * (x - fx) + (y - fy) * (y - fy);
        if (d2 <= r * r) return h % 2 ? Rgb{242, 16, 28} : Rgb{246, 206, 30};
    }
    return grass;
}

// The house: a white wall with two dark windows and a door, under a red
// roof, standing on the meadow.
bool House(int x, int y, Rgb& colour)
{
    constexpr int left = 90, right = 210, eaves = 150, ground = 214, peak = 108;
    const int middle = (left + right) / 2;
    if (y >= peak && y < eaves) {
        const int half = (right - left) / 2 + 8;
        const int reach = half * (y - peak) / (eaves - peak);
        if (x >= middle - reach && x <= middle + reach) {
            // Roof tiles: darker lines every 6 rows.
            colour = (y - peak) % 6 == 5 ? Rgb{150, 20, 24} : Rgb{204, 36, 30};
            return true;
        }
    }
    if (y < eaves || y >= ground || x < left || x >= right) return false;
    const bool window = (y >= 164 && y < 188) && ((x >= 104 && x < 130) || (x >= 170 && x < 196));
    const bool door = y >= 176 && x >= 140 && x < 160;
    colour = window ? Rgb{34, 52, 78} : door ? Rgb{92, 54, 30} : Rgb{236, 232, 222};
    return true;
}

Rgb Pixel(int x, int y)
{
    Rgb c;
    if (!House(x, y, c)) {
        if (y < HillTop(x))
            c = Sky(x, y);
        else if (y < kHorizon)
            c = Mix({70, 104, 150}, {80, 128, 110}, y - HillTop(x), kHorizon - HillTop(x) + 1);
        else
            c = Meadow(x, y);
    }
    // A little grain, as a camera gives.
    const int grain = int(Hash(x, y, 3) % 7) - 3;
    return {std::clamp(c.r + grain, 0, 255), std::clamp(c.g + grain, 0, 255), std::clamp(c.b + grain, 0, 255)};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_photo OUTPUT.bmp\n");
        return 2;
    }
    // Packed BGR, bottom row first, as the core holds pictures.
    std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight * 3);
    for (int row = 0; row < kHeight; ++row)
        for (int x = 0; x < kWidth; ++x) {
            const Rgb c = Pixel(x, kHeight - 1 - row);
            std::uint8_t* p = &pixels[(std::size_t(row) * kWidth + std::size_t(x)) * 3];
            p[0] = std::uint8_t(c.b);
            p[1] = std::uint8_t(c.g);
            p[2] = std::uint8_t(c.r);
        }
    const Result<void> saved = SaveBmp24(argv[1], pixels.data(), kWidth, kHeight);
    if (!saved) {
        std::fprintf(stderr, "make_photo: %s\n", saved.error().c_str());
        return 1;
    }
    return 0;
}
