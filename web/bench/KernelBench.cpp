// The converter's fused pipeline in WebAssembly on a photograph-like picture
// of 4096 x 4096, one thread, for each kernel path the module has and each
// scheme: the median of several runs, one line each, for web/bench/run.sh:
//   4096x4096 4:2:0 simd128 71.5 ms
// Buffers are made once, so only the arithmetic and the memory traffic are
// measured. A WASI reactor: web/tests/run-wasi.mjs calls run_bench.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../../bench/PhotoLikePicture.h"
#include "ColourTables.h"
#include "FastKernels.h"
#include "Text.h"

namespace {

constexpr std::int32_t kSide = 4096;

double Milliseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

// Runs the benchmark, taking the median of `runs` runs.
extern "C" __attribute__((export_name("run_bench"))) int RunBench(int runs)
{
    runs = std::max(1, runs);
    const auto picture = PhotoLikePicture(kSide, kSide);
    const std::size_t bytes = std::size_t{3} * kSide * kSide;
    std::unique_ptr<std::uint8_t[]> buffers[6];
    for (auto& b : buffers) b = std::make_unique<std::uint8_t[]>(bytes);
    using fast_kernels::KernelPath;
    for (const SamplingScheme& scheme : kSamplingSchemes)
        for (const KernelPath path : {KernelPath::Reference, KernelPath::Baseline, KernelPath::Simd128}) {
            if (!fast_kernels::IsSupported(path)) continue;
            const fast_kernels::Geometry g = fast_kernels::SchemeGeometry(kSide, kSide, scheme);
            std::vector<double> times;
            for (int run = 0; run < runs; ++run) {
                const auto start = std::chrono::steady_clock::now();
                fast_kernels::PassesFor(path).pipeline(g, picture.get(), 0, fast_kernels::BandUnits(g),
                                                       buffers[0].get(), buffers[1].get(), buffers[2].get(),
                                                       buffers[3].get(), buffers[4].get(), buffers[5].get());
                times.push_back(Milliseconds(std::chrono::steady_clock::now() - start));
            }
            std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
            std::printf("%dx%d %s %s %.1f ms\n", kSide, kSide, NarrowToUtf8(scheme.name).c_str(),
                        fast_kernels::PathName(path), times[static_cast<std::size_t>(runs / 2)]);
            std::fflush(stdout);
        }
    return 0;
}
