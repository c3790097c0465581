// A test build's replacement of the global operator new and delete that can
// be told to fail: when armed, chosen allocations throw std::bad_alloc (or
// give null for the nothrow forms) as if the machine had run out of memory.
// Link FailingAllocator.cpp into a test executable to use it; unarmed, it
// allocates like the standard one.
#pragma once

#include <cstddef>

namespace failing_allocator {

// Only the nth allocation (1 = the next one) of at least minBytes bytes
// fails; those before and after it succeed.
void FailNth(std::size_t nth, std::size_t minBytes = 0);

// Every allocation of at least minBytes bytes fails.
void FailEvery(std::size_t minBytes);

// Back to ordinary allocation.
void Disarm();

// Allocations asked for by code in a shared library whose file name holds
// this text (such as "libQt6") never fail and are not counted; null: none
// is exempt. For libraries that are not written to survive a failure.
void ExemptCallersIn(const char* libraryName);

// Allocations that failed since the allocator was last armed.
std::size_t Failures();

// Arms the allocator for the life of the object.
class ScopedFailure {
public:
    // nth == 0: every allocation of at least minBytes bytes fails.
    ScopedFailure(std::size_t nth, std::size_t minBytes)
    {
        if (nth == 0)
            FailEvery(minBytes);
        else
            FailNth(nth, minBytes);
    }
    ~ScopedFailure() { Disarm(); }
    ScopedFailure(const ScopedFailure&) = delete;
    ScopedFailure& operator=(const ScopedFailure&) = delete;
};

// Arms the allocator from the environment variable ORTAVEL_FAIL_ALLOCATION,
// "NTH:MIN_BYTES" (NTH 0 = every one), so that a whole program built with
// this allocator can be made to fail from outside; at exit it then prints
// "failing allocator: N allocations failed, M counted" to standard error (M:
// the allocations of at least MIN_BYTES bytes seen while counting towards
// NTH). Does nothing when the variable is unset.
void ArmFromEnvironment();

}  // namespace failing_allocator
