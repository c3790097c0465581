#include "Batches.h"

#include <QImageReader>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "Tasks.h"

namespace {

// A picture whose size cannot be told counts as this much. Every batch holds
// at least one input, however large.
constexpr std::int64_t kUnknownBytes = std::int64_t{256} << 20;
// Inputs per batch, per thread: enough for many small pictures to keep every
// thread busy, few enough that results appear as the run goes on.
constexpr std::size_t kBatchInputsPerThread = 4;

// What the inputs of one batch may take together: half the memory the
// process may still take, the rest left for the work beside them and for
// guesses that fall short.
std::int64_t BatchBudget()
{
    return AvailableMemory() / 2;
}

// The memory one input takes while it is read and measured, guessed from its
// header: the packed picture, and for pictures that Qt decodes the copies of
// the decoding. Only regular files are looked into: a pipe can be read once,
// and that read is the input's own.
std::int64_t EstimatedBytes(const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return kUnknownBytes;
    QImageReader reader(QString::fromStdString(path));
    const QSize size = reader.size();
    if (!size.isValid()) return kUnknownBytes;
    char signature[2] = {};
    std::ifstream(path, std::ios::binary).read(signature, 2);
    const bool bitmap = signature[0] == 'B' && signature[1] == 'M';
    return std::int64_t{size.width()} * size.height() * 3 * (bitmap ? 1 : 4);
}

// The end of the batch that starts at `begin`: as many inputs as fit the
// budget.
std::size_t BatchEnd(const std::vector<std::string>& inputs, std::size_t begin, std::size_t maxInputs,
                     std::int64_t budget)
{
    std::int64_t bytes = 0;
    std::size_t end = begin;
    while (end < inputs.size() && end - begin < maxInputs) {
        const std::int64_t next = EstimatedBytes(inputs[end]);
        if (end > begin && bytes + next > budget) break;
        bytes += next;
        ++end;
    }
    return end;
}

}  // namespace

void InBatches(const std::vector<std::string>& inputs, unsigned threads, const std::function<void(std::size_t)>& work,
               const std::function<void(std::size_t)>& report)
{
    const std::size_t maxInputs = kBatchInputsPerThread * std::max(threads, 1u);
    for (std::size_t begin = 0; begin < inputs.size();) {
        // Asked again for every batch: the memory of the one before is free.
        const std::size_t end = BatchEnd(inputs, begin, maxInputs, BatchBudget());
        ParallelFor(end - begin, [&](std::size_t i) { work(begin + i); });
        for (std::size_t i = begin; i < end; ++i) report(i);
        begin = end;
    }
}
