// The two halves of `ortavel-cli compare` at 4096 x 4096 on 1, 2, 4 and all
// threads: the imaging work (the six schemes' reconstructions, as the tool
// runs them) and the metrics over the six results (PSNR, SSIM, largest error,
// changed share). The metrics should cost less than the imaging.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ColourTables.h"
#include "Metrics.h"
#include "PhotoLikePicture.h"
#include "Tasks.h"
#include "YCbCrConverter.h"

namespace {

constexpr std::int32_t kWidth = 4096, kHeight = 4096;
constexpr std::size_t kBytes = std::size_t(kWidth) * std::size_t(kHeight) * 3;

const std::uint8_t* Picture()
{
    return SharedPhotoLikePicture<kWidth, kHeight>();
}

// The six reconstructions of the whole picture, schemes and rows spread over
// the scheduler's threads.
std::vector<std::unique_ptr<std::uint8_t[]>> ReconstructAll()
{
    std::vector<std::unique_ptr<std::uint8_t[]>> out(kSamplingSchemes.size());
    ParallelFor(kSamplingSchemes.size(), [&](std::size_t i) {
        CYCbCrConverter converter;
        converter.ConvertAndReconstruct(Picture(), kWidth, kHeight, std::wstring(kSamplingSchemes[i].name),
                                        SchedulerBands());
        out[i] = std::move(converter.m_pRecon);
    });
    return out;
}

unsigned Threads(const benchmark::State& state)
{
    return static_cast<unsigned>(state.range(0));
}

void Imaging(benchmark::State& state)
{
    RunWithThreads(Threads(state), [&] {
        for (auto _ : state) benchmark::DoNotOptimize(ReconstructAll());
    });
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes) * 6);
}

void Metrics(benchmark::State& state)
{
    RunWithThreads(Threads(state), [&] {
        const auto reconstructions = ReconstructAll();
        std::vector<const std::uint8_t*> pointers;
        for (const auto& r : reconstructions) pointers.push_back(r.get());
        const MeasureOptions options{Threads(state), state.range(1) != 0};
        for (auto _ : state) benchmark::DoNotOptimize(MeasurePictures(Picture(), pointers, kWidth, kHeight, options));
    });
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes) * 6);
}

void ThreadCounts(benchmark::internal::Benchmark* b, bool withSsimFlag)
{
    const auto all = static_cast<std::int64_t>(AvailableCpus());
    std::vector<std::int64_t> counts{1, 2, 4};
    if (all > 4) counts.push_back(all);
    for (const std::int64_t t : counts) {
        if (withSsimFlag) {
            b->Args({t, 1});
            b->Args({t, 0});
        } else {
            b->Arg(t);
        }
    }
    b->ArgNames(withSsimFlag ? std::vector<std::string>{"threads", "ssim"} : std::vector<std::string>{"threads"});
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
}

BENCHMARK(Imaging)->Apply([](benchmark::internal::Benchmark* b) { ThreadCounts(b, false); });
BENCHMARK(Metrics)->Apply([](benchmark::internal::Benchmark* b) { ThreadCounts(b, true); });

}  // namespace

BENCHMARK_MAIN();
