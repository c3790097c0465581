// Many inputs worked through several at once: a batch holds as many as fit
// together in half the memory the process may still take (a larger one goes
// alone), guessed from their headers, and at most a few per thread, so that
// records appear as the run goes on. Large pictures are so decoded side by
// side, each decoder on a thread of its own, as separate processes would. The inputs of
// a batch run as tasks of the caller's scheduler, each free to spread its own
// work further.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Calls work(i) for every input i, in batches, then report(i) for each input
// of a batch in input order once the whole batch is done, on the calling
// thread. The memory the process may take is asked anew for each batch, so
// what the caller holds throughout (an original picture) counts already.
void InBatches(const std::vector<std::string>& inputs, unsigned threads, const std::function<void(std::size_t)>& work,
               const std::function<void(std::size_t)>& report);
