// The fast passes of the conversions other than the classic one: the row
// kernels of ConversionRows.h walked over each band, every row converted,
// filtered and rebuilt through one-byte and double row buffers. They give
// the plain kernels' bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ConversionKernels.h"
#include "ConversionPasses.h"

namespace conversion_kernels {

// Built for any processor.
const ConversionPasses& BaselineConversionPasses();
#if defined(ORTAVEL_HAVE_AVX2_KERNELS)
// Built for AVX2; only for a processor that has it.
const ConversionPasses& Avx2ConversionPasses();
#endif

// n pixels rebuilt from their Y and chroma sums (of weights summing to
// `total`) by the single-precision arithmetic of the AVX2 rebuild under
// bilinear upsampling, for the tests that hold it to the plain one; false
// where this build or processor lacks it or it does not take the matrix.
bool RebuildPixelsInFloat(const VideoMatrix& m, std::int32_t total, const std::uint8_t* y, const std::int16_t* cb,
                          const std::int16_t* cr, std::size_t n, std::uint8_t* bgr);

}  // namespace conversion_kernels
