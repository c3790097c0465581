#include "Tasks.h"

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <algorithm>
#include <cstdint>
#include <thread>

unsigned AvailableCpus()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&mask)));
    return std::max(1u, std::thread::hardware_concurrency());
}

void RunWithThreads(unsigned threads, const std::function<void()>& body)
{
    // The tasks keep their buffers from one to the next and allocate little,
    // so the threads share two malloc arenas instead of reserving 64 MB of
    // address space each: under an address-space limit (ulimit -v) every
    // thread can still be started.
    mallopt(M_ARENA_MAX, 2);
    const int n = static_cast<int>(std::clamp(threads, 1u, 4096u));
    // The global limit caps the pool (and raises it past the CPU count when
    // asked to); the arena gives the calling thread that many slots.
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(n));
    tbb::task_arena arena(n);
    arena.execute(body);
}

void ParallelFor(std::size_t count, const std::function<void(std::size_t)>& task)
{
    if (count == 0) return;
    tbb::this_task_arena::isolate([&] { tbb::parallel_for(std::size_t{0}, count, [&](std::size_t i) { task(i); }); });
}

void ParallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task)
{
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i) task(i);
        return;
    }
    if (static_cast<int>(std::min(threads, 4096u)) >= tbb::this_task_arena::max_concurrency()) {
        ParallelFor(count, task);
        return;
    }
    tbb::task_arena arena(static_cast<int>(threads));
    arena.execute([&] { ParallelFor(count, task); });
}

BandRunner SchedulerBands()
{
    return [](std::int32_t count, const BandWork& work) {
        if (count <= 0) return;
        tbb::this_task_arena::isolate([&] {
            tbb::parallel_for(tbb::blocked_range<std::int32_t>(0, count),
                              [&](const tbb::blocked_range<std::int32_t>& r) { work(r.begin(), r.end()); });
        });
    };
}

BandRunner EvenBands(unsigned bands)
{
    return [bands](std::int32_t count, const BandWork& work) {
        if (count <= 0) return;
        const auto n = static_cast<std::int32_t>(std::clamp<std::int64_t>(bands, 1, count));
        const auto begin = [&](std::int32_t band) {
            return static_cast<std::int32_t>(static_cast<std::int64_t>(count) * band / n);
        };
        ParallelFor(static_cast<std::size_t>(n), [&](std::size_t band) {
            const auto b = static_cast<std::int32_t>(band);
            work(begin(b), begin(b + 1));
        });
    };
}
