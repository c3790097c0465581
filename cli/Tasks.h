// Runs numbered tasks on a few threads of their own.
#pragma once

#include <cstddef>
#include <functional>

// Calls task(i) for every i in [0, count), on at most `threads` threads (the
// calling thread is one of them). Tasks are taken in order of their number.
// If any task throws, the remaining ones are skipped and the first exception
// is thrown again here once every thread has stopped.
void ParallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task);
