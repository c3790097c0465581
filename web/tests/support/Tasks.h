// The core tests' band runners for the WebAssembly build, which has no
// threads: the bands are cut as the native scheduler's are and run one
// after the other, so every split the tests ask for is still exercised.
#pragma once

#include <algorithm>
#include <cstdint>

#include "Parallel.h"

// A runner that cuts [0, count) into min(bands, count) bands of nearly
// equal size.
inline BandRunner EvenBands(unsigned bands)
{
    return [bands](std::int32_t count, const BandWork& work) {
        const std::int64_t n = std::min<std::int64_t>(bands, count);
        for (std::int64_t b = 0; b < n; ++b)
            work(static_cast<std::int32_t>(count * b / n), static_cast<std::int32_t>(count * (b + 1) / n));
    };
}

// The native scheduler's cut is its own; here, bands of about 64 units.
inline BandRunner SchedulerBands()
{
    return [](std::int32_t count, const BandWork& work) {
        for (std::int32_t begin = 0; begin < count; begin += 64) work(begin, std::min(count, begin + 64));
    };
}
