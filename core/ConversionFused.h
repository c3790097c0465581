// The fused AVX2 pipelines of the conversions other than the classic one:
// each block of pixels is converted, subsampled and rebuilt in registers, so
// that every buffer is written once and nothing is read back, with the bytes
// of the plain kernels of ConversionKernels.h. Each unit is built for AVX2
// alone and chosen only on a processor that has it.
#pragma once

#include <cstddef>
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

// The words past either end of a chroma row that JpegRebuildRowsAvx2 reads,
// and the scratch words it needs for a geometry.
inline constexpr std::size_t kRowPadding = 16;
constexpr std::size_t JpegRebuildScratch(const fast_kernels::Geometry& g)
{
    return 2 * (static_cast<std::size_t>(g.subWidth) + kRowPadding + 1);
}

// Picture rows [rowBegin, rowEnd) of a conversion in libjpeg's arithmetic
// (jpeg or jpeg-smooth) rebuilt from the Y plane and the whole of both
// subsampled planes, as the rebuild pass of ConversionPasses; `scratch`
// holds JpegRebuildScratch(g) words.
void JpegRebuildRowsAvx2(const Conversion& c, const fast_kernels::Geometry& g, const std::uint8_t* y,
                         const std::uint8_t* cbSub, const std::uint8_t* crSub, std::int32_t rowBegin,
                         std::int32_t rowEnd, std::uint8_t* recon, std::int16_t* scratch);

}  // namespace conversion_kernels
