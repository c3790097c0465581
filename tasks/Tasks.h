// The one task scheduler of the tool, its tests and its benchmarks: oneTBB.
// Loops nest (inputs, schemes, bands of rows) and share one pool of threads
// that steals work and keeps to the CPUs this process may run on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "Parallel.h"

// The CPUs this process may run on (its affinity mask), at least 1.
unsigned AvailableCpus();

// Runs body with every parallel loop inside it spread over `threads`
// threads, the calling one among them. Exceptions pass through.
void RunWithThreads(unsigned threads, const std::function<void()>& body);

// Calls task(i) once for every i in [0, count), in any order, on the threads
// of the caller's scheduler. While it waits, the calling thread takes only
// tasks of this loop, so loops nested in the tasks of another never pile up
// unfinished outer tasks on one stack. If a task throws, the tasks not yet
// started are skipped and the first exception is thrown again here.
void ParallelFor(std::size_t count, const std::function<void(std::size_t)>& task);
// The same on at most `threads` threads.
void ParallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task);

// A band runner for the converter that lets the scheduler cut the rows.
BandRunner SchedulerBands();
// A band runner that cuts [0, count) into min(bands, count) bands of nearly
// equal size, run as tasks of the scheduler.
BandRunner EvenBands(unsigned bands);
