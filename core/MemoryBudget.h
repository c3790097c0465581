// What this process may still allocate, asked before any large allocation so
// that a picture too large for the machine is refused with both figures
// instead of failing half-way (or being killed) for want of memory.
//
// The budget is the least of three figures: the memory the system has
// available (MemAvailable: free memory and what can be reclaimed at once),
// what the process's control group may still take (its limit, and those of
// the groups above it, less what the group holds beyond its file cache), and
// what the address-space limit (RLIMIT_AS, "ulimit -v") leaves beside the
// process's present size. A figure the system does not give limits nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Result.h"

// The figures, in bytes, each where the system gives it.
struct MemorySources {
    std::optional<std::uint64_t> systemAvailable;  // /proc/meminfo MemAvailable
    std::optional<std::uint64_t> groupAvailable;   // the tightest control group on the way up
    std::optional<std::uint64_t> addressLimit;     // the soft RLIMIT_AS
    std::optional<std::uint64_t> addressUsed;      // the process's virtual size now
};

// Reads them from the files of /proc and /sys/fs/cgroup under `root` (tests
// give a folder laid out the same way).
MemorySources ReadMemorySources(const std::filesystem::path& root = "/");

// The least that the figures leave; UINT64_MAX when none of them limits.
std::uint64_t AvailableFrom(const MemorySources& sources);

// What this process may allocate now.
std::uint64_t AvailableMemory();

// A ceiling of the process's own over what AvailableMemory gives, for runs
// that must stay smaller than the machine allows (a fuzzer, a test of what a
// small machine does); nothing lifts it.
void CapAvailableMemory(std::optional<std::uint64_t> bytes);

// Whether `bytes` more would fit; if not, why, with both figures rounded
// so that the need never reads as less than what is there:
// "needs 5.1 GB, 2.0 GB available".
Result<void> CheckMemory(std::uint64_t bytes);
Result<void> CheckMemory(std::uint64_t bytes, std::uint64_t available);

// Bytes for the user: "5.1 GB", "640.2 MB", "12.0 kB", "100 bytes"; the
// decimal is cut down, or rounded up.
enum class Rounding { Down, Up };
std::string DescribeBytes(std::uint64_t bytes, Rounding rounding = Rounding::Down);

// a x b, or UINT64_MAX when the product does not fit: sizes of needs computed
// from a header cannot wrap around.
std::uint64_t SaturatingProduct(std::uint64_t a, std::uint64_t b);
std::uint64_t SaturatingSum(std::uint64_t a, std::uint64_t b);
