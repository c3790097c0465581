#include "ConversionPasses.h"

#include "ConversionFast.h"
#include "ConversionKernels.h"

namespace conversion_kernels {

namespace {

constexpr ConversionPasses kReferencePasses{ConvertSubRows, RebuildRows};

}  // namespace

const ConversionPasses& ConversionPassesFor(fast_kernels::KernelPath path)
{
    using fast_kernels::KernelPath;
    if (!fast_kernels::IsSupported(path)) return kReferencePasses;
    switch (path) {
        case KernelPath::Reference:
            break;
        case KernelPath::Baseline:
        // The WebAssembly build's conversions run the plain row kernels,
        // which the compiler vectorises for SIMD128.
        case KernelPath::Simd128:
            return BaselineConversionPasses();
        case KernelPath::Avx2:
        case KernelPath::Avx2Int:
#if defined(ORTAVEL_HAVE_AVX2_KERNELS)
            return Avx2ConversionPasses();
#else
            return BaselineConversionPasses();
#endif
    }
    return kReferencePasses;
}

const ConversionPasses& ActiveConversionPasses()
{
    return ConversionPassesFor(fast_kernels::ActivePath());
}

}  // namespace conversion_kernels
