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
//
// Then many large inputs: `ortavel-cli compare` on ten 6000 x 4000 PNGs at its
// default thread count beside ten one-thread processes of it started side by
// side, as xargs -P would, in one run each per iteration. The counter
// one_over_ten is their ratio of wall times; the goal is at most 1.2.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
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

// --- Many large inputs -------------------------------------------------------

constexpr int kManyInputs = 10;

// The ten PNGs of the photograph-like picture, written once into the build
// folder and kept for the next run (PNG encoding takes seconds); fast
// compression, which hardly changes how long decoding takes.
std::vector<std::string> ManyPngs()
{
    const std::filesystem::path folder = std::filesystem::path(ORTAVEL_BENCH_DIR) / "many-pngs";
    std::vector<std::string> files;
    for (int i = 0; i < kManyInputs; ++i) files.push_back((folder / ("photo-" + std::to_string(i) + ".png")).string());
    if (std::ranges::all_of(files, [](const std::string& f) { return std::filesystem::exists(f); })) return files;
    std::filesystem::create_directories(folder);
    QImage image(kWidth, kHeight, QImage::Format_RGB888);
    for (int y = 0; y < kHeight; ++y) {
        const std::uint8_t* row = Picture() + std::size_t(kHeight - 1 - y) * kWidth * 3;
        std::uint8_t* out = image.scanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
        }
    }
    const std::string staged = files.front() + ".part";
    if (!image.save(QString::fromStdString(staged), "PNG", 90)) return {};
    std::filesystem::rename(staged, files.front());
    for (std::size_t i = 1; i < files.size(); ++i)
        std::filesystem::copy_file(files.front(), files[i], std::filesystem::copy_options::overwrite_existing);
    return files;
}

// Starts ortavel-cli with the arguments, its output to /dev/null.
pid_t StartCli(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{ORTAVEL_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The wall time of the processes from their start to the end of the last,
// or a negative time when one failed.
double WallOf(const std::vector<std::vector<std::string>>& runs)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> children;
    for (const auto& args : runs) children.push_back(StartCli(args));
    bool ok = true;
    for (const pid_t child : children) {
        int status = 0;
        ok = ok && child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ok ? seconds : -1;
}

void ManyInputs(benchmark::State& state)
{
    const std::vector<std::string> files = ManyPngs();
    if (files.empty()) {
        state.SkipWithError("the PNGs could not be written");
        return;
    }
    std::vector<std::string> together{"compare", "--json", "--quiet"};
    together.insert(together.end(), files.begin(), files.end());
    std::vector<std::vector<std::string>> apart;
    for (const std::string& file : files) apart.push_back({"compare", "--json", "--quiet", "--threads", "1", file});
    double one = 0, ten = 0;
    for (auto _ : state) {
        const double a = WallOf({together}), b = WallOf(apart);
        if (a < 0 || b < 0) {
            state.SkipWithError("a run of ortavel-cli failed");
            return;
        }
        state.SetIterationTime(a);
        one += a;
        ten += b;
    }
    state.counters["ten_processes_s"] = ten / double(state.iterations());
    state.counters["one_over_ten"] = one / ten;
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
    benchmark::RegisterBenchmark("Compare/ten-pngs/6000x4000/default-threads-vs-ten-processes", ManyInputs)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
