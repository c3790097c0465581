// The baseline metric kernels, and the choice of a set for this processor.
#include "MetricsBodies.h"

namespace metric_kernels {

#if defined(ORTAVEL_HAVE_AVX2_METRICS)
// MetricsKernelsAvx2.cpp, built for AVX2 processors only.
extern const MetricKernels kAvx2MetricKernels;
#endif

bool IsSupported(MetricPath path)
{
    switch (path) {
        case MetricPath::Baseline:
            return true;
        case MetricPath::Avx2:
#if defined(ORTAVEL_HAVE_AVX2_METRICS)
            // Checked here, in code built for every processor: the AVX2 unit
            // runs nothing until it is chosen.
            return __builtin_cpu_supports("avx2");
#else
            return false;
#endif
    }
    return false;
}

const MetricKernels& KernelsFor(MetricPath path)
{
#if defined(ORTAVEL_HAVE_AVX2_METRICS)
    if (path == MetricPath::Avx2 && IsSupported(path)) return kAvx2MetricKernels;
#endif
    return kUnitKernels;
}

const MetricKernels& BestKernels()
{
    static const MetricKernels& best =
        KernelsFor(IsSupported(MetricPath::Avx2) ? MetricPath::Avx2 : MetricPath::Baseline);
    return best;
}

}  // namespace metric_kernels
