/*
 * Maps a kernel path to a table of three function pointers: convert, pipeline and rebuild. The
 * reference table is built here from the plain kernels, and the baseline and AVX2 tables come from
 * their own functions. A caller gets a reference to a whole table, so its passes belong together.
 */
#include "ConversionPasses.h"

#include "ConversionFast.h"
#include "ConversionKernels.h"

namespace conversion_kernels {

namespace {

void ReferencePipeline(const Conversion& c, const fast_kernels::Geometry& g, const std::uint8_t* bgr,
                       std::int32_t subRowBegin, std::int32_t subRowEnd, std::uint8_t* y, std::uint8_t* cb,
                       std::uint8_t* cr, std::uint8_t* cbSub, std::uint8_t* crSub, std::uint8_t* recon)
{
    // The conversion must come first, since RebuildRows reads the y, cbSub and crSub rows that it
    // fills.
    ConvertSubRows(c, g, bgr, subRowBegin, subRowEnd, y, cb, cr, cbSub, crSub);
    const Rows rows = RowsOfSubRows(g, subRowBegin, subRowEnd);
    RebuildRows(c, g, y, cbSub, crSub, rows.begin, rows.end, recon);
}

constexpr ConversionPasses kReferencePasses{ConvertSubRows, ReferencePipeline, RebuildRows};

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
            // Without the AVX2 kernels compiled in, both AVX2 paths still get a working table, the
            // baseline one.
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
