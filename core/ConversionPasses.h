// The passes of the conversions other than the classic one, on each kernel
// path: the plain kernels of ConversionKernels.h, or fast ones that give
// their bytes. Each pass takes a band of the work, so that callers may spread
// a picture over threads (see Parallel.h); any split gives the same bytes.
#pragma once

#include <cstdint>

#include "Conversion.h"
#include "FastKernels.h"

namespace conversion_kernels {

struct ConversionPasses {
    // Sub-rows [subRowBegin, subRowEnd) of both subsampled planes, with the
    // picture rows of those sub-rows converted into the full-size planes.
    void (*convert)(const Conversion& conversion, const fast_kernels::Geometry& g, const std::uint8_t* bgr,
                    std::int32_t subRowBegin, std::int32_t subRowEnd, std::uint8_t* y, std::uint8_t* cb,
                    std::uint8_t* cr, std::uint8_t* cbSub, std::uint8_t* crSub);
    // convert, then the picture rows of those sub-rows rebuilt, for the
    // conversions whose upsampler reads a pixel's own sub-row alone
    // (Upsampler::Replicate): each sub-row is done while it is in the cache.
    void (*pipeline)(const Conversion& conversion, const fast_kernels::Geometry& g, const std::uint8_t* bgr,
                     std::int32_t subRowBegin, std::int32_t subRowEnd, std::uint8_t* y, std::uint8_t* cb,
                     std::uint8_t* cr, std::uint8_t* cbSub, std::uint8_t* crSub, std::uint8_t* recon);
    // Picture rows [rowBegin, rowEnd) rebuilt from the Y plane and the whole
    // of both subsampled planes.
    void (*rebuild)(const Conversion& conversion, const fast_kernels::Geometry& g, const std::uint8_t* y,
                    const std::uint8_t* cbSub, const std::uint8_t* crSub, std::int32_t rowBegin, std::int32_t rowEnd,
                    std::uint8_t* recon);
};

// The passes of a path; ActiveConversionPasses() those of the converter's
// active path (fast_kernels::ActivePath()).
const ConversionPasses& ConversionPassesFor(fast_kernels::KernelPath path);
const ConversionPasses& ActiveConversionPasses();

}  // namespace conversion_kernels
