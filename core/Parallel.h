// Spreads the rows of one picture over threads. The converter's operations
// take a thread count and hand their row bands to RunInBands; callers with
// work of their own (several pictures or schemes at once) may use it too.
#pragma once

#include <cstdint>
#include <functional>

// Splits [0, count) into at most `threads` contiguous bands of nearly equal
// size and runs work(begin, end) once for each: the first band on the
// caller's thread, the others on threads of their own. Returns when every
// band is done. With one thread (or 0) everything runs on the caller's thread;
// a band whose thread cannot be started runs there as well.
void RunInBands(std::int32_t count, unsigned threads, const std::function<void(std::int32_t, std::int32_t)>& work);

// The processor threads that this machine offers, at least 1.
unsigned HardwareThreads();
