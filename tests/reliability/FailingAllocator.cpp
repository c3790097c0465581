/*
 * Replaces the global allocation operators so that a test can make chosen allocations fail. The
 * new operators pass size, alignment and return address to Allocate, which asks ShouldFail and
 * then either takes memory from the C heap or reports failure by exception or null. The plan and
 * its counters are process-wide atomics: Arm rewrites them, and Disarm only clears the switch, so
 * Failures stays readable until the next arming. The exempt library is set separately and survives
 * both.
 */
#include "FailingAllocator.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace failing_allocator {
namespace {

// Constant-initialised, so allocations made before main see them disarmed.
std::atomic<bool> g_armed{false};
std::atomic<std::size_t> g_minBytes{0};
std::atomic<std::size_t> g_nth{0};  // 0: every allocation at or above g_minBytes
std::atomic<std::size_t> g_seen{0};
std::atomic<std::size_t> g_failures{0};
std::atomic<const char*> g_exemptLibrary{nullptr};

// Looks up the loaded object that contains the return address and searches its file name. Without
// an exempt text dladdr is not run, and an address it cannot place counts as not exempt.
bool IsExempt(const void* caller)
{
    const char* exempt = g_exemptLibrary.load(std::memory_order_relaxed);
    Dl_info info;
    return exempt != nullptr && dladdr(caller, &info) != 0 && info.dli_fname != nullptr &&
           std::strstr(info.dli_fname, exempt) != nullptr;
}

bool ShouldFail(std::size_t bytes, const void* caller)
{
    if (!g_armed.load(std::memory_order_relaxed) || bytes < g_minBytes.load(std::memory_order_relaxed)) return false;
    if (IsExempt(caller)) return false;
    const std::size_t nth = g_nth.load(std::memory_order_relaxed);
    // With nth 0 the short circuit leaves g_seen untouched. Otherwise the atomic increment gives
    // each candidate its own number, even across threads: for nth 3 the old values 0, 1 and 2
    // become 1, 2 and 3, so the third fails and the fourth succeeds.
    const bool fail = nth == 0 || g_seen.fetch_add(1, std::memory_order_relaxed) + 1 == nth;
    if (fail) g_failures.fetch_add(1, std::memory_order_relaxed);
    return fail;
}

void* Allocate(std::size_t bytes, std::size_t alignment, bool mayThrow, const void* caller)
{
    void* p = nullptr;
    if (!ShouldFail(bytes, caller)) {
        // malloc(0) may return null, which would be taken for a failure below.
        const std::size_t size = bytes == 0 ? 1 : bytes;
        // Forms without an alignment pass 0 and land on malloc. Otherwise the size is rounded up
        // to a multiple of the alignment: 100 bytes at 64 give 163 / 64 * 64 = 128.
        if (alignment <= alignof(std::max_align_t))
            p = std::malloc(size);
        else
            p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    // A real shortage ends here too, but is not counted in g_failures.
    if (p == nullptr && mayThrow) throw std::bad_alloc();
    return p;
}

void Arm(std::size_t nth, std::size_t minBytes)
{
    g_armed.store(false);
    g_minBytes.store(minBytes);
    g_nth.store(nth);
    g_seen.store(0);
    g_failures.store(0);
    g_armed.store(true);
}

}  // namespace

void FailNth(std::size_t nth, std::size_t minBytes)
{
    // Arm reads 0 as every allocation, so 0 becomes the next one here.
    Arm(nth == 0 ? 1 : nth, minBytes);
}
void FailEvery(std::size_t minBytes)
{
    Arm(0, minBytes);
}
void Disarm()
{
    g_armed.store(false);
}
void ExemptCallersIn(const char* libraryName)
{
    // Only the pointer is kept, so the text must stay alive while allocations may consult it.
    g_exemptLibrary.store(libraryName);
}
std::size_t Failures()
{
    return g_failures.load();
}

void ArmFromEnvironment()
{
    const char* plan = std::getenv("ORTAVEL_FAIL_ALLOCATION");
    if (plan == nullptr || *plan == '\0') return;
    char* rest = nullptr;
    const unsigned long long nth = std::strtoull(plan, &rest, 10);
    // "3:2000" gives nth 3 and 2000 bytes; "3" alone leaves the minimum at 0.
    const unsigned long long minBytes = *rest == ':' ? std::strtoull(rest + 1, nullptr, 10) : 0;
    Arm(static_cast<std::size_t>(nth), static_cast<std::size_t>(minBytes));
    // Tells whoever armed it from outside whether anything failed.
    std::atexit([] {
        std::fprintf(stderr, "failing allocator: %zu allocations failed, %zu counted\n", Failures(), g_seen.load());
    });
}

}  // namespace failing_allocator

using failing_allocator::Allocate;

// Every form of the global allocation functions, so that none bypasses the
// failures; the deallocation functions match them. Each passes on where it
// was called from.
#define ORTAVEL_CALLER __builtin_return_address(0)
// The return address must be taken in the operator itself; inside Allocate it would point back
// into this operator, not to the code that asked for memory.
void* operator new(std::size_t bytes)
{
    return Allocate(bytes, 0, true, ORTAVEL_CALLER);
}
void* operator new[](std::size_t bytes)
{
    return Allocate(bytes, 0, true, ORTAVEL_CALLER);
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept
{
    return Allocate(bytes, 0, false, ORTAVEL_CALLER);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept
{
    return Allocate(bytes, 0, false, ORTAVEL_CALLER);
}
void* operator new(std::size_t bytes, std::align_val_t a)
{
    return Allocate(bytes, static_cast<std::size_t>(a), true, ORTAVEL_CALLER);
}
void* operator new[](std::size_t bytes, std::align_val_t a)
{
    return Allocate(bytes, static_cast<std::size_t>(a), true, ORTAVEL_CALLER);
}
void* operator new(std::size_t bytes, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return Allocate(bytes, static_cast<std::size_t>(a), false, ORTAVEL_CALLER);
}
void* operator new[](std::size_t bytes, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return Allocate(bytes, static_cast<std::size_t>(a), false, ORTAVEL_CALLER);
}

// Memory from malloc and aligned_alloc alike goes back through free, so the delete forms ignore
// size and alignment.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
