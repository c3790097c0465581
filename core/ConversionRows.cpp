/*
 * Hands out one of two constant kernel tables by path, the baseline one being built here.
 */
#include "ConversionRows.h"

#include "ConversionRowBodies.h"

namespace conversion_kernels {

constinit const ConversionRowKernels kBaselineRowKernels = kUnitRowKernels;

const ConversionRowKernels& RowKernelsFor(fast_kernels::KernelPath path)
{
#if defined(ORTAVEL_HAVE_AVX2_KERNELS)
    using fast_kernels::KernelPath;
    // Both AVX2 paths share one table; a path that IsSupported rejects falls through to the
    // baseline.
    if ((path == KernelPath::Avx2 || path == KernelPath::Avx2Int) && fast_kernels::IsSupported(path))
        return kAvx2RowKernels;
#endif
    (void)path;
    return kBaselineRowKernels;
}

}  // namespace conversion_kernels
