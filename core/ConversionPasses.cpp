#include "ConversionPasses.h"

#include "ConversionKernels.h"

namespace conversion_kernels {

namespace {

constexpr ConversionPasses kReferencePasses{ConvertSubRows, RebuildRows};

}  // namespace

const ConversionPasses& ConversionPassesFor(fast_kernels::KernelPath)
{
    return kReferencePasses;
}

const ConversionPasses& ActiveConversionPasses()
{
    return ConversionPassesFor(fast_kernels::ActivePath());
}

}  // namespace conversion_kernels
