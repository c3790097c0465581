// Small pictures and plane readers shared by the converter tests.
#pragma once

#include <cstdint>
#include <vector>

#include "YCbCrConverter.h"

namespace fixture {

// A packed BGR picture whose every byte comes from a simple hash of its
// index, so neighbouring pixels differ in all three channels.
inline std::vector<std::uint8_t> NoisePicture(std::int32_t width, std::int32_t height, std::uint32_t seed = 1)
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return out;
}

// The sample at (row, column) of a grey-triple plane `width` samples wide.
inline std::uint8_t Sample(const std::uint8_t* plane, std::int32_t width, std::int32_t row, std::int32_t column)
{
    return plane[3 *
                 (static_cast<std::size_t>(width) * static_cast<std::size_t>(row) + static_cast<std::size_t>(column))];
}

// True when every pixel of a plane holds three equal bytes.
inline bool IsGreyTriple(const std::uint8_t* plane, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; i += 3)
        if (plane[i] != plane[i + 1] || plane[i] != plane[i + 2]) return false;
    return true;
}

// A grey-triple plane built from samples given row by row.
inline std::vector<std::uint8_t> TriplePlane(const std::vector<std::uint8_t>& samples)
{
    std::vector<std::uint8_t> out;
    for (const std::uint8_t s : samples) out.insert(out.end(), {s, s, s});
    return out;
}

}  // namespace fixture
