// The memory budget: the figures read from a folder laid out as /proc and
// /sys/fs/cgroup are, the least of them, and the message of a refusal.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "BmpFixture.h"
#include "MemoryBudget.h"

namespace {

namespace fs = std::filesystem;

// The top 64-bit value plays two roles here: AvailableFrom gives it when no source sets a bound,
// and the saturating sum and product stop at it.
constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

// A root folder with the files the budget reads.
class FakeSystem {
public:
    // Makes the missing parent folders, then replaces the whole file, so a later Put of the same
    // name changes what the next read sees. The path must be relative, since joining an absolute
    // one would drop the root. The temporary stream closes at the end of its statement, so the
    // text is on disk before anything reads it.
    void Put(const std::string& file, const std::string& text) const
    {
        const fs::path path = m_dir.Path() / file;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    const fs::path& Root() const { return m_dir.Path(); }

private:
    fixture::TempDir m_dir;
};

TEST(MemoryBudget, EachSourceIsReadWhereTheSystemKeepsIt)
{
    FakeSystem system;
    system.Put("proc/meminfo",
               "MemTotal:       16000000 kB\nMemFree:         1000000 kB\n"
               "MemAvailable:    2000000 kB\nBuffers:           10000 kB\n");
    // The soft column counts, not the unlimited hard one, and the row is found by its name, as the
    // stack row comes first.
    system.Put("proc/self/limits",
               "Limit                     Soft Limit           Hard Limit           Units\n"
               "Max stack size            8388608              unlimited            bytes\n"
               "Max address space         900000000            unlimited            bytes\n");
    // VmPeak stands before VmSize and is twice as large; only VmSize may count as the address
    // space in use.
    system.Put("proc/self/status", "Name:\tortavel-cli\nVmPeak:\t  200000 kB\nVmSize:\t  100000 kB\n");
    // A unified hierarchy: the process's group has no limit, its parent has.
    system.Put("proc/self/cgroup", "0::/user.slice/app/run\n");
    system.Put("sys/fs/cgroup/user.slice/app/run/memory.max", "max\n");
    system.Put("sys/fs/cgroup/user.slice/app/run/memory.current", "5000\n");
    system.Put("sys/fs/cgroup/user.slice/app/memory.max", "1000000000\n");
    system.Put("sys/fs/cgroup/user.slice/app/memory.current", "700000000\n");
    system.Put("sys/fs/cgroup/user.slice/app/memory.stat", "anon 500000000\nfile 200000000\n");

    const MemorySources sources = ReadMemorySources(system.Root());
    EXPECT_EQ(sources.systemAvailable, 2000000ull * 1024);
    EXPECT_EQ(sources.addressLimit, 900000000ull);
    EXPECT_EQ(sources.addressUsed, 100000ull * 1024);
    // Its file cache is reclaimed before the group is refused memory.
    EXPECT_EQ(sources.groupAvailable, 1000000000ull - (700000000 - 200000000));
    // The address space leaves 900000000 - 102400000 = 797600000 and the system 2048000000, so the
    // group's 500000000 is the least.
    EXPECT_EQ(AvailableFrom(sources), 1000000000ull - 500000000);
}

TEST(MemoryBudget, LegacyGroupsAndMissingFiles)
{
    FakeSystem system;
    // The memory controller's line sits between two others, so neither the first line nor the last
    // gives the right path.
    system.Put("proc/self/cgroup", "5:cpu:/\n4:memory:/jobs/42\n0::/\n");
    system.Put("sys/fs/cgroup/memory/jobs/42/memory.limit_in_bytes", "9223372036854771712\n");
    system.Put("sys/fs/cgroup/memory/jobs/42/memory.usage_in_bytes", "300000000\n");
    // The group's own limit file holds a huge value, so the hierarchical limit binds. Usage is
    // 300000000 less total_cache 100000000, not less the smaller cache figure.
    system.Put("sys/fs/cgroup/memory/jobs/42/memory.stat",
               "cache 1000\nhierarchical_memory_limit 400000000\ntotal_cache 100000000\n");
    MemorySources sources = ReadMemorySources(system.Root());
    EXPECT_EQ(sources.groupAvailable, 400000000ull - 200000000);
    EXPECT_FALSE(sources.systemAvailable);
    EXPECT_FALSE(sources.addressLimit);

    // No limit anywhere: nothing is refused.
    system.Put("sys/fs/cgroup/memory/jobs/42/memory.stat", "hierarchical_memory_limit 9223372036854771712\n");
    system.Put("proc/self/limits", "Max address space         unlimited            unlimited            bytes\n");
    sources = ReadMemorySources(system.Root());
    EXPECT_FALSE(sources.groupAvailable);
    EXPECT_FALSE(sources.addressLimit);
    EXPECT_EQ(AvailableFrom(sources), kNone);
    // A root that does not exist reads as no limit, not as an error or as zero.
    EXPECT_EQ(AvailableFrom(ReadMemorySources(system.Root() / "nothing here")), kNone);
}

TEST(MemoryBudget, TheLeastFigureHolds)
{
    struct Case {
        MemorySources sources;
        std::uint64_t available;
    };
    // The initialisers go by position: the last two are the address limit and the part in use, so
    // 5000 and 1000 leave 4000. With no figure for use, the whole limit counts as room.
    const Case cases[] = {
        {{8000, 9000, std::nullopt, std::nullopt}, 8000},
        {{8000, 3000, std::nullopt, std::nullopt}, 3000},
        {{8000, std::nullopt, 5000, 1000}, 4000},
        {{8000, std::nullopt, 5000, 6000}, 0},  // already past its limit
        {{std::nullopt, std::nullopt, 5000, std::nullopt}, 5000},
    };
    for (const Case& c : cases) EXPECT_EQ(AvailableFrom(c.sources), c.available);
}

TEST(MemoryBudget, RefusalsNameBothFiguresNeverTheNeedBelowTheRoom)
{
    // A need equal to the room is accepted.
    EXPECT_TRUE(CheckMemory(100, 100));
    EXPECT_EQ(CheckMemory(5'100'000'000, 2'000'000'000).error(), "needs 5.1 GB, 2.0 GB available");
    // 2.01 GB against 2.09 GB would both read "2.0 GB": the need rounds up.
    EXPECT_EQ(CheckMemory(2'090'000'000, 2'010'000'000).error(), "needs 2.1 GB, 2.0 GB available");
    EXPECT_EQ(CheckMemory(640'000'001, 999).error(), "needs 640.1 MB, 999 bytes available");

    // Units step by 1000 and the default rounding cuts down, so 999'999'999 stays 999.9 MB. GB is
    // the largest unit, however big the figure. The first pair spells out its type because the
    // bare braces after it give the compiler nothing to deduce from.
    for (const auto& [bytes, text] : {std::pair<std::uint64_t, const char*>{0, "0 bytes"},
                                      {1, "1 byte"},
                                      {999, "999 bytes"},
                                      {1000, "1.0 kB"},
                                      {12'345, "12.3 kB"},
                                      {999'999'999, "999.9 MB"},
                                      {5'190'000'000, "5.1 GB"},
                                      {kNone, "18446744073.7 GB"}})
        EXPECT_EQ(DescribeBytes(bytes), text) << bytes;
    // One byte past an exact tenth moves up to the next; the exact tenth below stays.
    EXPECT_EQ(DescribeBytes(5'100'000'001, Rounding::Up), "5.2 GB");
    EXPECT_EQ(DescribeBytes(5'100'000'000, Rounding::Up), "5.1 GB");
}

TEST(MemoryBudget, SizesFromHeadersCannotWrapAround)
{
    // 2^40 times 2^30 is 2^70, which would wrap to 0 in 64 bits and pass for a tiny need.
    EXPECT_EQ(SaturatingProduct(std::uint64_t{1} << 40, std::uint64_t{1} << 30), kNone);
    EXPECT_EQ(SaturatingProduct(3, 7), 21u);
    EXPECT_EQ(SaturatingSum(kNone - 1, 2), kNone);
    EXPECT_EQ(SaturatingSum(3, 7), 10u);
}

// What the process may still take follows an address-space limit (ulimit -v):
// at most the limit less what is mapped, and it shrinks with what is taken.
TEST(MemoryBudget, TheAddressSpaceLimitOfARunningProcessBinds)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer maps far more than an address-space limit allows";
#endif
    EXPECT_GT(AvailableMemory(), std::uint64_t{16} << 20);
    // In a child of its own, so that the limit binds nothing else.
    const pid_t child = fork();
    // The child leaves only through _Exit, so it neither runs the remaining tests nor flushes
    // output buffers copied from the parent. It exits with 2 if the limit cannot be set and 1 if
    // the figures are wrong.
    if (child == 0) {
        rlimit limit{};
        std::int64_t pages = 0;
        // The first field of statm is the total mapped size, in pages.
        std::ifstream("/proc/self/statm") >> pages;
        const std::int64_t mapped = pages * sysconf(_SC_PAGESIZE);
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(mapped + (std::int64_t{64} << 20));
        if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
        // Signed, so that subtracting 15 MiB below cannot wrap; an unlimited answer turns into -1
        // and fails the lower bound.
        const auto before = static_cast<std::int64_t>(AvailableMemory());
        // 16 MiB are taken but a drop of only 15 is asked for, which leaves slack for memory the
        // heap had already mapped.
        std::vector<std::uint8_t> taken(std::size_t{16} << 20, 1);
        const auto after = static_cast<std::int64_t>(AvailableMemory());
        std::_Exit(before <= (std::int64_t{64} << 20) && before > (std::int64_t{32} << 20) &&
                           after <= before - (std::int64_t{15} << 20) && taken[0] == 1
                       ? 0
                       : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal fails too. The raw status is printed, so on Linux exit code 2
    // shows as 512.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
