// Many inputs worked through several at once: a batch holds as many as fit
// together in a fixed amount of memory (a larger one goes alone), and at most
// a few per thread, so that records appear as the run goes on. The inputs of
// a batch run as tasks of the caller's scheduler, each free to spread its own
// work further.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Calls work(i) for every input i, in batches, then report(i) for each input
// of a batch in input order once the whole batch is done, on the calling
// thread. `heldBytes` is memory the caller holds throughout (an original
// picture), which a batch leaves room for.
void InBatches(const std::vector<std::string>& inputs, unsigned threads, std::int64_t heldBytes,
               const std::function<void(std::size_t)>& work, const std::function<void(std::size_t)>& report);
