#include "ConversionRows.h"

#include "ConversionRowBodies.h"

namespace conversion_kernels {

constinit const ConversionRowKernels kBaselineRowKernels = kUnitRowKernels;

}  // namespace conversion_kernels
