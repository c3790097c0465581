// The baseline metric kernels, and the choice of a set for this processor.
#include "KernelPaths.h"
#include "MetricsBodies.h"

namespace metric_kernels {

#if defined(ORTAVEL_HAVE_AVX2_METRICS)
// MetricsKernelsAvx2.cpp, built for AVX2 processors only.
extern const MetricKernels kAvx2MetricKernels;
#else
// A build without the AVX2 unit never chooses the avx2 row; the baseline
// kernels only fill it.
constexpr const MetricKernels& kAvx2MetricKernels = kUnitKernels;
#endif

namespace {

bool HasAvx2Metrics()
{
#if defined(ORTAVEL_HAVE_AVX2_METRICS)
    return ProcessorHasAvx2();
#else
    return false;
#endif
}

struct Path {
    MetricPath path;
    const char* name;
    const MetricKernels* kernels;
    bool (*supported)();
};

constexpr PathTable<MetricPath, Path, 2> kPaths{std::array{
    Path{MetricPath::Baseline, "baseline", &kUnitKernels, EveryProcessor},
    Path{MetricPath::Avx2, "avx2", &kAvx2MetricKernels, HasAvx2Metrics},
}};

}  // namespace

bool IsSupported(MetricPath path)
{
    return kPaths.IsSupported(path);
}

const MetricKernels& KernelsFor(MetricPath path)
{
    return *kPaths.RowOf(IsSupported(path) ? path : MetricPath::Baseline).kernels;
}

const MetricKernels& BestKernels()
{
    static const MetricKernels& best = KernelsFor(kPaths.Best());
    return best;
}

}  // namespace metric_kernels
