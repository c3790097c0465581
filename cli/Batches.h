// Many inputs worked through several at once: a batch holds as many as fit
// together in half the memory the process may still take (a larger one goes
// alone), as their headers announce it, and at most a few per thread, so that
// records appear as the run goes on. Large pictures are so decoded side by
// side, each decoder on a thread of its own, as separate processes would. The
// inputs of a batch run as tasks of the caller's scheduler, each free to
// spread its own work further.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "Picture.h"
#include "Result.h"

class ProgressLine;

// Calls work(i, input) for every input i, in batches, then report(i) for
// each input of a batch in input order once the whole batch is done, on the
// calling thread. Each input is opened once, on the calling thread, as its
// batch is formed (what its header announces decides the batch), and handed
// to work opened or with why it could not be: a pipe or FIFO is read once.
// `opening(i)` is told first: opening a FIFO waits for its writer. The
// memory the process may take is asked anew for each batch, so what the
// caller holds throughout (an original picture) counts already.
void InBatches(const std::vector<std::string>& inputs, unsigned threads,
               const std::function<void(std::size_t)>& opening,
               const std::function<void(std::size_t, Result<PictureInput>&)>& work,
               const std::function<void(std::size_t)>& report);

// Reads an opened input of a batch, refusing one that is cut short, and tells
// the progress line how far reading input `index` has come.
Result<PictureFile> ReadBatchInput(Result<PictureInput>& opened, ProgressLine& line, std::size_t index);

// Why an input could not be measured when memory ran out.
std::string NoMemoryToMeasure(const std::string& path);
