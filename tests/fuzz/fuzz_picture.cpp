// libFuzzer entry point: whole-picture reading on arbitrary bytes, as the
// command line reads (cut-short pictures refused) and as the dialog does
// (kept, missing rows black), under a memory budget of its own: a header that
// claims a huge picture is refused, never an out-of-memory. A broken promise
// aborts.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "MemoryBudget.h"
#include "Picture.h"

namespace {

// Far below the fuzzer's own limit on a single allocation.
constexpr std::uint64_t kBudget = std::uint64_t{24} << 20;

void Check(bool condition, const char* what)
{
    if (condition) return;
    std::fprintf(stderr, "fuzz input broke a promise: %s\n", what);
    std::abort();
}

// The input as a file that can be opened by name, in memory.
const std::string& Write(const std::uint8_t* data, std::size_t size)
{
    static const int fd = memfd_create("ortavel-fuzz-picture", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    Check(fd >= 0 && ftruncate(fd, 0) == 0, "no scratch file");
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        Check(n > 0, "cannot write the scratch file");
        done += static_cast<std::size_t>(n);
    }
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CapAvailableMemory(kBudget);
    const std::string& path = Write(data, size);
    for (const CutShort mode : {CutShort::Refuse, CutShort::FillBlack}) {
        const Result<PictureFile> read = ReadPicture(path, mode);
        if (!read) {
            Check(read.error().starts_with("cannot read \"" + path + "\": "), "a refusal that names no file");
            Check(read.error().find('\n') == std::string::npos, "a refusal of more than one line");
            continue;
        }
        const CBmpImage& image = read->image;
        Check(image.HasPixels(), "a picture of no pixels");
        Check(image.PixelBytes() ==
                  std::size_t(image.m_infoHeader.biWidth) * std::size_t(image.m_infoHeader.biHeight) * 3,
              "a buffer of the wrong size");
        Check(image.PixelBytes() <= kBudget, "more pixels than the budget");
        Check(mode == CutShort::FillBlack || (read->missingRows == 0 && !read->incomplete), "a cut-short picture kept");
        for (const std::string& note : read->notes) Check(note.find('\n') == std::string::npos, "a note of two lines");
    }
    return 0;
}
