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

#include "Picture.h"
#include "Result.h"

// Calls work(i, input) for every input i, in batches, then report(i) for
// each input of a batch in input order once the whole batch is done, on the
// calling thread. Each input is opened once, on the calling thread, as its
// batch is formed (what its header announces decides the batch), and handed
// to work opened or with why it could not be: a pipe or FIFO is read once.
// `heldBytes` is memory the caller holds throughout (an original picture),
// which a batch leaves room for.
// `opening(i)` is told first: opening a FIFO waits for its writer.
void InBatches(const std::vector<std::string>& inputs, unsigned threads, std::int64_t heldBytes,
               const std::function<void(std::size_t)>& opening,
               const std::function<void(std::size_t, Result<PictureInput>&)>& work,
               const std::function<void(std::size_t)>& report);
