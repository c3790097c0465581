// `ortavel-cli compare` on a generated 6000 x 4000 picture (72 MB of pixels)
// at 1, 4 and all threads: wall time and peak memory of the streamed route
// (each tile rebuilt under every scheme just before it is measured) beside
// the whole-picture route (six full reconstructions, then the metrics).
//
// Peak memory is a property of a whole process, so every run is a child
// process of its own: forked with the picture already in memory, it measures
// and exits, and the parent reads its wall time and its peak resident set
// (wait4) into the counters peak_MB and over_picture_MB (peak less the
// picture). The goal is over_picture_MB <= 100 at every thread count.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ColourTables.h"
#include "Metrics.h"
#include "PhotoLikePicture.h"
#include "SchemeMeasure.h"
#include "Tasks.h"
#include "YCbCrConverter.h"

namespace {

constexpr std::int32_t kWidth = 6000, kHeight = 4000;
constexpr std::size_t kBytes = std::size_t(kWidth) * std::size_t(kHeight) * 3;

const std::uint8_t* Picture()
{
    return SharedPhotoLikePicture<kWidth, kHeight>();
}

void Streamed()
{
    benchmark::DoNotOptimize(MeasureSchemes(Picture(), kWidth, kHeight, kSamplingSchemes));
}

void WholePicture()
{
    std::vector<std::unique_ptr<std::uint8_t[]>> reconstructions(kSamplingSchemes.size());
    ParallelFor(kSamplingSchemes.size(), [&](std::size_t i) {
        CYCbCrConverter converter;
        converter.ConvertAndReconstruct(Picture(), kWidth, kHeight, std::wstring(kSamplingSchemes[i].name),
                                        SchedulerBands());
        reconstructions[i] = std::move(converter.m_pRecon);
    });
    std::vector<const std::uint8_t*> pointers;
    for (const auto& r : reconstructions) pointers.push_back(r.get());
    benchmark::DoNotOptimize(MeasurePictures(Picture(), pointers, kWidth, kHeight, {AvailableCpus(), true}));
}

struct ChildRun {
    double seconds = 0;
    double peakMb = 0;
    bool ok = false;
};

// Runs the route in a child process on `threads` threads.
ChildRun InChild(void (*route)(), unsigned threads)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        RunWithThreads(threads, route);
        std::_Exit(0);
    }
    ChildRun run;
    if (child < 0) return run;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMb = double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

void Register(const std::string& name, void (*route)(), unsigned threads)
{
    benchmark::RegisterBenchmark(name.c_str(),
                                 [=](benchmark::State& state) {
                                     double peak = 0;
                                     for (auto _ : state) {
                                         const ChildRun run = InChild(route, threads);
                                         if (!run.ok) {
                                             state.SkipWithError("the measuring process failed");
                                             return;
                                         }
                                         state.SetIterationTime(run.seconds);
                                         peak = std::max(peak, run.peakMb);
                                     }
                                     state.counters["peak_MB"] = peak;
                                     state.counters["over_picture_MB"] = peak - double(kBytes) / (1024.0 * 1024.0);
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
}

}  // namespace

int main(int argc, char** argv)
{
    Picture();  // made once, before any child, so every child starts with it
    std::vector<unsigned> counts{1, 4};
    if (AvailableCpus() != 1 && AvailableCpus() != 4) counts.push_back(AvailableCpus());
    for (const unsigned threads : counts) {
        const std::string suffix = "/threads:" + std::to_string(threads);
        Register("Compare/streamed/6000x4000" + suffix, Streamed, threads);
        Register("Compare/whole-picture/6000x4000" + suffix, WholePicture, threads);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
