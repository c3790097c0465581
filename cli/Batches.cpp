#include "Batches.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "MemoryBudget.h"
#include "Progress.h"
#include "Tasks.h"

namespace {

// A picture whose size cannot be told counts as this much. Every batch holds
// at least one input, however large.
constexpr std::uint64_t kUnknownBytes = std::uint64_t{256} << 20;
// Inputs per batch, per thread: enough for many small pictures to keep every
// thread busy, few enough that results appear as the run goes on.
constexpr std::size_t kBatchInputsPerThread = 4;
// Inputs open at once at most, whatever the threads: each holds a file.
constexpr std::size_t kMostOpenInputs = 256;

// What the inputs of one batch may take together: half the memory the
// process may still take, the rest left for the work beside them and for
// guesses that fall short.
std::uint64_t BatchBudget()
{
    return AvailableMemory() / 2;
}

// The memory one input takes while it is read and measured, as its header
// announces it.
std::uint64_t EstimatedBytes(const Result<PictureInput>& input)
{
    const std::uint64_t bytes = input ? input->ReadingBytes() : 0;
    return input && bytes == 0 ? kUnknownBytes : bytes;
}

}  // namespace

void InBatches(const std::vector<std::string>& inputs, unsigned threads,
               const std::function<void(std::size_t)>& opening,
               const std::function<void(std::size_t, Result<PictureInput>&)>& work,
               const std::function<void(std::size_t)>& report)
{
    const std::size_t maxInputs = std::min(kBatchInputsPerThread * std::max(threads, 1u), kMostOpenInputs);
    std::optional<Result<PictureInput>> carried;  // opened, and the first of the next batch
    for (std::size_t begin = 0; begin < inputs.size();) {
        // Asked again for every batch: the memory of the one before is free.
        const std::uint64_t budget = BatchBudget();
        std::vector<Result<PictureInput>> batch;
        std::uint64_t bytes = 0;
        while (begin + batch.size() < inputs.size() && batch.size() < maxInputs) {
            const std::size_t index = begin + batch.size();
            if (!carried) opening(index);
            Result<PictureInput> next = carried ? std::move(*carried) : PictureInput::Open(inputs[index]);
            carried.reset();
            const std::uint64_t estimate = EstimatedBytes(next);
            if (!batch.empty() && SaturatingSum(bytes, estimate) > budget) {
                carried = std::move(next);
                break;
            }
            bytes = SaturatingSum(bytes, estimate);
            batch.push_back(std::move(next));
        }
        ParallelFor(batch.size(), [&](std::size_t i) { work(begin + i, batch[i]); });
        for (std::size_t i = 0; i < batch.size(); ++i) report(begin + i);
        begin += batch.size();
    }
}

Result<PictureFile> ReadBatchInput(Result<PictureInput>& opened, ProgressLine& line, std::size_t index)
{
    StepProgress& reading = line.Next(index, "reading");
    if (!opened) return std::unexpected(opened.error());
    return opened->Read(CutShort::Refuse, 0, [&](std::uint64_t done, std::uint64_t total) {
        reading.total = total;
        reading.done = done;
    });
}

std::string NoMemoryToMeasure(const std::string& path)
{
    return "cannot measure \"" + path + "\": there is not enough memory (fewer --threads need less).";
}
