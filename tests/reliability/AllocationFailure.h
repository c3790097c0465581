// Runs an operation once for every allocation it makes, that allocation
// failing, so that each road a failure can take is walked once.
#pragma once

#include <cstddef>
#include <new>

#include "FailingAllocator.h"

namespace reliability {

// Runs `operation` (which gives a bool, its own result) with its 1st, 2nd,
// 3rd, ... allocation failing until a run makes no allocation fail. After
// every failed run, `check(threw, result)` looks at what is left (threw: the
// run ended with std::bad_alloc). The last run is the operation with nothing
// failing. Gives the number of failed runs.
template <typename Operation, typename Check>
std::size_t ForEachFailingAllocation(Operation operation, Check check)
{
    for (std::size_t nth = 1;; ++nth) {
        bool threw = false;
        bool result = false;
        {
            const failing_allocator::ScopedFailure fail(nth, 0);
            try {
                result = operation();
            } catch (const std::bad_alloc&) {
                threw = true;
            }
        }
        if (failing_allocator::Failures() == 0) return nth - 1;
        check(threw, result);
    }
}

}  // namespace reliability
