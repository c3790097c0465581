// The metric kernels for processors with AVX2. This unit alone is built with
// -mavx2 (and, like the rest, no FMA and -ffp-contract=off); nothing in it
// runs until MetricsKernels.cpp has found AVX2 on the processor.
#include "MetricsBodies.h"

namespace metric_kernels {

extern const MetricKernels kAvx2MetricKernels;
constinit const MetricKernels kAvx2MetricKernels = kUnitKernels;

}  // namespace metric_kernels
