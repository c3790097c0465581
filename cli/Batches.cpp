#include "Batches.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "Tasks.h"

namespace {

// Pictures worked on at once take together at most about this much memory
// (a larger one is worked on alone), however many threads there are; each
// one's own work needs only a few small buffers per thread.
constexpr std::int64_t kBatchBytes = std::int64_t{256} << 20;
// Inputs per batch, per thread: enough for many small pictures to keep every
// thread busy, few enough that results appear as the run goes on.
constexpr std::size_t kBatchInputsPerThread = 4;

// Inputs open at once at most, whatever the threads: each holds a file.
constexpr std::size_t kMostOpenInputs = 256;

// The memory one input takes while it is read and measured, as its header
// announces it. Unknown sizes (a stream's, or no picture at all) count as a
// whole batch.
std::int64_t EstimatedBytes(const Result<PictureInput>& input)
{
    const std::uint64_t bytes = input ? input->ReadingBytes() : 0;
    if (input && bytes == 0) return kBatchBytes;
    return static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, INT64_MAX / 2));
}

}  // namespace

void InBatches(const std::vector<std::string>& inputs, unsigned threads, std::int64_t heldBytes,
               const std::function<void(std::size_t)>& opening,
               const std::function<void(std::size_t, Result<PictureInput>&)>& work,
               const std::function<void(std::size_t)>& report)
{
    const std::size_t maxInputs = std::min(kBatchInputsPerThread * std::max(threads, 1u), kMostOpenInputs);
    std::optional<Result<PictureInput>> carried;  // opened, and the first of the next batch
    for (std::size_t begin = 0; begin < inputs.size();) {
        std::vector<Result<PictureInput>> batch;
        std::int64_t bytes = heldBytes;
        while (begin + batch.size() < inputs.size() && batch.size() < maxInputs) {
            const std::size_t index = begin + batch.size();
            if (!carried) opening(index);
            Result<PictureInput> next = carried ? std::move(*carried) : PictureInput::Open(inputs[index]);
            carried.reset();
            const std::int64_t estimate = EstimatedBytes(next);
            if (!batch.empty() && bytes + estimate > kBatchBytes) {
                carried = std::move(next);
                break;
            }
            bytes += estimate;
            batch.push_back(std::move(next));
        }
        ParallelFor(batch.size(), [&](std::size_t i) { work(begin + i, batch[i]); });
        for (std::size_t i = 0; i < batch.size(); ++i) report(begin + i);
        begin += batch.size();
    }
}
