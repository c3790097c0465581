/*
 * Shares numbered tasks among the calling thread and its helpers through one atomic counter, and
 * hands the first exception to the caller after joining.
 */
#include "Tasks.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

void ParallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task)
{
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr firstError;
    std::mutex errorMutex;

    auto work = [&] {
        // A failure stops threads from taking new numbers; tasks already running go on to their
        // end.
        for (std::size_t i; !failed.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < count;) {
            try {
                task(i);
            } catch (...) {
                const std::lock_guard lock(errorMutex);
                if (!firstError) firstError = std::current_exception();
                failed = true;
            }
        }
    };

    // The caller does a share itself: 4 threads for 10 tasks need 3 helpers, for 2 tasks 1, for
    // none 0.
    const std::size_t helpers = std::min<std::size_t>(std::max(threads, 1u), count) - (count > 0 ? 1 : 0);
    std::vector<std::jthread> pool;
    pool.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the system gives no more threads: the ones we have do the work
        }
    }
    work();
    pool.clear();  // joins
    // Read without the mutex, as the helpers have been joined.
    if (firstError) std::rethrow_exception(firstError);
}
