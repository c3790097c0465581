// The fused AVX2 pipelines of the conversions other than the classic one:
// each block of pixels is converted, subsampled and rebuilt in registers, so
// that every buffer is written once and nothing is read back, with the bytes
// of the plain kernels of ConversionKernels.h. Each unit is built for AVX2
// alone and chosen only on a processor that has it.
#pragma once

#include <cstdint>

#include "Conversion.h"
#include "FastKernels.h"

namespace conversion_kernels {

// Whether a conversion thins its chroma out with libjpeg's box (jpeg and
// jpeg-smooth), whose sub-rows JpegSubRowsAvx2 makes.
constexpr bool UsesLibjpegBox(const Conversion& c)
{
    return c.arithmetic == Arithmetic::Libjpeg && c.downsampler == Downsampler::Libjpeg;
}

// Sub-rows [subRowBegin, subRowEnd) of a libjpeg-box conversion, as the
// convert pass of ConversionPasses makes them; with `recon` (only for
// jpeg's replication) their picture rows rebuilt too, as its pipeline pass.
void JpegSubRowsAvx2(const fast_kernels::Geometry& g, const std::uint8_t* bgr, std::int32_t subRowBegin,
                     std::int32_t subRowEnd, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, std::uint8_t* cbSub,
                     std::uint8_t* crSub, std::uint8_t* recon);

}  // namespace conversion_kernels
