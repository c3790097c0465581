// The fast passes of the conversions other than the classic one: the row
// kernels of ConversionRows.h walked over each band, every row converted,
// filtered and rebuilt through one-byte and double row buffers. They give
// the plain kernels' bytes.
#pragma once

#include "ConversionPasses.h"

namespace conversion_kernels {

// Built for any processor.
const ConversionPasses& BaselineConversionPasses();
#if defined(ORTAVEL_HAVE_AVX2_KERNELS)
// Built for AVX2; only for a processor that has it.
const ConversionPasses& Avx2ConversionPasses();
#endif

}  // namespace conversion_kernels
