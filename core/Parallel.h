// How the converter spreads the rows of one picture: its operations hand
// their row bands to a band runner that the caller gives them. The core
// itself starts no threads; a caller with a task scheduler passes a runner
// built on it, and the default runs everything on the calling thread.
#pragma once

#include <cstdint>
#include <functional>

// The work of a band: units [begin, end) of the operation.
using BandWork = std::function<void(std::int32_t begin, std::int32_t end)>;

// Calls work(begin, end) for bands that together cover [0, count) once each,
// in any order and on any threads, and returns when every band is done. Every
// split gives the same bytes, so a runner may cut the range as it likes.
using BandRunner = std::function<void(std::int32_t count, const BandWork& work)>;

// The runner that does all of [0, count) at once on the calling thread.
void RunOnCallingThread(std::int32_t count, const BandWork& work);
