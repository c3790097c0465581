// What becomes of large blocks once they are freed. glibc gives every block
// above 32 MiB (the most its own threshold grows to) a mapping of its own and
// unmaps it on free, so each Apply on a large picture wrote its planes into
// fresh pages, whose faults cost more than the conversion. The program keeps
// freed memory in its heap for the next Apply instead, and gives it back to
// the system once the dialog has been idle for a while. Elsewhere than on
// glibc these do nothing.
#pragma once

#include <chrono>
#include <cstdint>

// At start-up, before anything large is allocated.
void KeepFreedMemory();

// Gives back what is kept once `idle` has passed without another call. Each
// Apply calls it as it ends, so a run of presses keeps its memory.
void ReturnFreedMemoryAfter(std::chrono::milliseconds idle) noexcept;

// How long the memory of one Apply is kept for the next press: ten seconds,
// unless a test sets another time.
std::chrono::milliseconds KeepFreedMemoryFor();
void SetKeepFreedMemoryFor(std::chrono::milliseconds idle);

// What the heap keeps for the next Apply: free memory at its top that the
// process may take again without asking the system for it.
std::uint64_t KeptFreedBytes() noexcept;

// How often freed memory has been given back, for tests to wait on.
int FreedMemoryReturns();
