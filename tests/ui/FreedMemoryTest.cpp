// Large freed blocks are kept for the next Apply and given back once the
// program has been idle. Counted in page faults: a block written into kept
// memory takes none, one written into memory fresh from the system takes one
// per page. Its own CTest test, since it changes the allocator of the process.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QTest>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>

#include "FreedMemory.h"

namespace {

// Larger than glibc's own 32 MiB limit for blocks from the heap.
constexpr std::size_t kBlock = std::size_t{64} << 20;
// A block in fresh memory faults at least once per huge page.
constexpr long kFreshFaults = static_cast<long>(kBlock >> 21);

long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The page faults of filling a new block of kBlock bytes, which is freed.
long FaultsOfANewBlock()
{
    const auto block = std::make_unique_for_overwrite<std::uint8_t[]>(kBlock);
    const long before = MinorFaults();
    std::memset(block.get(), 1, kBlock);
    // Keeps the compiler from dropping the writes to a block that is never read.
    asm volatile("" : : "r"(block.get()) : "memory");
    return MinorFaults() - before;
}

TEST(FreedMemory, IsKeptForTheNextBlockThenGivenBackWhenIdle)
{
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
    GTEST_SKIP() << "the allocator is not glibc's";
#endif
    KeepFreedMemory();
    EXPECT_GE(FaultsOfANewBlock(), kFreshFaults) << "the first block is fresh memory";
    EXPECT_LE(FaultsOfANewBlock(), 2) << "the second takes the first one's memory";

    ReturnFreedMemoryAfter(std::chrono::hours(1));
    EXPECT_LE(FaultsOfANewBlock(), 2) << "kept until the program has been idle";
    // No time to wait: given back as soon as the event loop is idle.
    const int returns = FreedMemoryReturns();
    ReturnFreedMemoryAfter(std::chrono::milliseconds(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return FreedMemoryReturns() > returns; }, 5000));
    EXPECT_GE(FaultsOfANewBlock(), kFreshFaults) << "given back once idle";
}

}  // namespace
