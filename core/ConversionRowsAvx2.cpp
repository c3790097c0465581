// The row kernels built for AVX2 processors; chosen at run time.
#include "ConversionRowBodies.h"
#include "ConversionRows.h"

namespace conversion_kernels {

constinit const ConversionRowKernels kAvx2RowKernels = kUnitRowKernels;

}  // namespace conversion_kernels
