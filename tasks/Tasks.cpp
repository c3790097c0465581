#include "Tasks.h"

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>

unsigned AvailableCpus()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&mask)));
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// A whole number of bytes from the first line of a file ("max" or none: -1).
std::int64_t NumberIn(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::int64_t value = -1;
    if (!(in >> value)) return -1;
    return value;
}

// What the process's memory control group still allows (version 2, else 1),
// or -1 when it sets no limit or none can be found.
std::int64_t ControlGroupRoom()
{
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        // "0::/path" (version 2) or "4:memory:/path" (version 1).
        const std::size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        std::filesystem::path folder;
        std::string limit, usage;
        if (controllers.empty()) {
            folder = "/sys/fs/cgroup" + path;
            limit = "memory.max";
            usage = "memory.current";
        } else if (controllers == "memory") {
            folder = "/sys/fs/cgroup/memory" + path;
            limit = "memory.limit_in_bytes";
            usage = "memory.usage_in_bytes";
        } else {
            continue;
        }
        const std::int64_t most = NumberIn(folder / limit), used = NumberIn(folder / usage);
        if (most > 0 && used >= 0) return std::max<std::int64_t>(0, most - used);
    }
    return -1;
}

}  // namespace

std::int64_t AvailableMemory()
{
    std::int64_t room = std::numeric_limits<std::int64_t>::max();
    // The memory the system can give without swapping.
    std::ifstream info("/proc/meminfo");
    for (std::string key; info >> key;) {
        std::int64_t kilobytes = 0;
        info >> kilobytes;
        if (key == "MemAvailable:") room = std::min(room, kilobytes * 1024);
        info.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    // An address-space limit (ulimit -v), less what the process maps already.
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        std::int64_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const std::int64_t mapped = pages * sysconf(_SC_PAGESIZE);
        room = std::min(room, std::max<std::int64_t>(0, static_cast<std::int64_t>(limit.rlim_cur) - mapped));
    }
    if (const std::int64_t group = ControlGroupRoom(); group >= 0) room = std::min(room, group);
    return room;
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
