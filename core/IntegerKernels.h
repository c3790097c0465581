// How often the exact integer kernels (KernelPath::Avx2Int) take the
// exception path, for benchmarks and tools: the same tests the kernels make,
// counted over a picture, with nothing counted in the kernels themselves.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fast_kernels {

struct FallbackCount {
    std::size_t vectors = 0;  // vectors looked at (16 pixels forward, 16 chroma samples inverse)
    // Of them, those that hold an exception.
    std::size_t fallbacks = 0;
    // Of those, the ones handed to the double kernels whole (forward, with a
    // run of the pixels after it): every inverse one, and the forward ones
    // with more such lanes than the reference computes one by one.
    std::size_t whole = 0;
};

struct FallbackCounters {
    // The forward vectors of every row of a packed BGR picture.
    FallbackCount (*forward)(const std::uint8_t* bgr, std::int32_t width, std::int32_t height);
    // The inverse vectors of both subsampled planes (grey-triple planes of
    // subWidth x subHeight samples, each sample for hstep pixels), 16 samples
    // of each plane a vector, once per sub-row: the rows that share a sub-row
    // share its vectors' outcome.
    FallbackCount (*inverse)(const std::uint8_t* cbSub, const std::uint8_t* crSub, std::int32_t subWidth,
                             std::int32_t subHeight, std::int32_t hstep);
};

// The counters, or nullptr where the integer kernels cannot run.
const FallbackCounters* IntegerFallbackCounters();

}  // namespace fast_kernels
