#include "Batches.h"

#include <QImageReader>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "Tasks.h"

namespace {

// Pictures worked on at once take together at most about this much memory
// (a larger one is worked on alone), however many threads there are; each
// one's own work needs only a few small buffers per thread.
constexpr std::int64_t kBatchBytes = std::int64_t{256} << 20;
// Inputs per batch, per thread: enough for many small pictures to keep every
// thread busy, few enough that results appear as the run goes on.
constexpr std::size_t kBatchInputsPerThread = 4;

// The memory one input takes while it is read and measured, guessed from its
// header: the packed picture, and for pictures that Qt decodes the copies of
// the decoding. Unknown sizes count as a whole batch. Only regular files are
// looked into: a pipe can be read once, and that read is the input's own.
std::int64_t EstimatedBytes(const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return kBatchBytes;
    QImageReader reader(QString::fromStdString(path));
    const QSize size = reader.size();
    if (!size.isValid()) return kBatchBytes;
    char signature[2] = {};
    std::ifstream(path, std::ios::binary).read(signature, 2);
    const bool bitmap = signature[0] == 'B' && signature[1] == 'M';
    return std::int64_t{size.width()} * size.height() * 3 * (bitmap ? 1 : 4);
}

// The end of the batch that starts at `begin`.
std::size_t BatchEnd(const std::vector<std::string>& inputs, std::size_t begin, std::size_t maxInputs,
                     std::int64_t heldBytes)
{
    std::int64_t bytes = heldBytes;
    std::size_t end = begin;
    while (end < inputs.size() && end - begin < maxInputs) {
        const std::int64_t next = EstimatedBytes(inputs[end]);
        if (end > begin && bytes + next > kBatchBytes) break;
        bytes += next;
        ++end;
    }
    return end;
}

}  // namespace

void InBatches(const std::vector<std::string>& inputs, unsigned threads, std::int64_t heldBytes,
               const std::function<void(std::size_t)>& work, const std::function<void(std::size_t)>& report)
{
    const std::size_t maxInputs = kBatchInputsPerThread * std::max(threads, 1u);
    for (std::size_t begin = 0; begin < inputs.size();) {
        const std::size_t end = BatchEnd(inputs, begin, maxInputs, heldBytes);
        ParallelFor(end - begin, [&](std::size_t i) { work(begin + i); });
        for (std::size_t i = begin; i < end; ++i) report(i);
        begin = end;
    }
}
