/*
 * Takes arbitrary bytes through the bitmap reader and the imaging steps, and aborts at the first
 * result that breaks a rule. RunInput looks at the size the header claims, writes the bytes to a
 * scratch file, loads it and checks the outcome. A small enough picture then goes through
 * RunApplySteps once per scheme, and CheckOtherKernels repeats the work with the reference kernels
 * and the fused pass and compares all buffers. The scratch file, the report handler and the
 * selected kernel path are shared by the whole process, so inputs must run one at a time.
 */
#include "FuzzInput.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "ApplySteps.h"
#include "BmpImage.h"
#include "ColourTables.h"
#include "FastKernels.h"
#include "Parallel.h"
#include "Report.h"
#include "YCbCrConverter.h"

namespace fuzzing {
namespace {

// The compressed display image starts as the placeholder, as in Apply; a
// small pane keeps it cheap.
constexpr std::int32_t kPlaceholderPane = 16;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz input broke a promise: %s\n", what);
    std::abort();
}

// Unlike assert, this still checks in builds that define NDEBUG.
void Check(bool condition, const char* what)
{
    if (!condition) Fail(what);
}

std::int32_t Int32At(const std::uint8_t* data, std::size_t offset)
{
    // Little-endian, built from the last byte down: 04 00 00 00 gives 4 and FF FF FF FF gives -1.
    // The shifts are done unsigned so that they cannot overflow. The caller must make sure that
    // four bytes exist at offset.
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) value = (value << 8) | data[offset + i];
    return static_cast<std::int32_t>(value);
}

// The input as a file the reader can open by name. One in-memory file for
// the whole process, rewritten for every input, so nothing touches the disk.
class InputFile {
public:
    InputFile()
    {
        m_fd = memfd_create("ortavel-fuzz-input", 0);
        if (m_fd < 0) {
            char pattern[] = "/tmp/ortavel-fuzz-XXXXXX";
            m_fd = mkstemp(pattern);
            Check(m_fd >= 0, "cannot create a scratch file");
            // The name goes at once, but the file lives as long as the descriptor is open, so
            // nothing is left behind even after an abort.
            unlink(pattern);
        }
        // Opening this path gives the reader a descriptor of its own that starts at byte 0, and it
        // works for a file without a name too.
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    ~InputFile() { close(m_fd); }
    // A copy would close the same descriptor a second time.
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& Write(const std::uint8_t* data, std::size_t size)
    {
        // Emptied first, or a short input would keep the tail of a longer one before it.
        Check(ftruncate(m_fd, 0) == 0, "cannot truncate the scratch file");
        std::size_t done = 0;
        while (done < size) {
            // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
            // An empty input writes nothing and leaves an empty file.
            const ssize_t n = pwrite(m_fd, data + done, size - done, static_cast<off_t>(done));
            Check(n > 0, "cannot write the scratch file");
            done += static_cast<std::size_t>(n);
        }
        return m_path;
    }

private:
    int m_fd = -1;
    std::string m_path;
};

void CheckPicture(const CBmpImage& image, std::int32_t width, std::int32_t height, const char* what)
{
    Check(image.m_infoHeader.biWidth == width && image.m_infoHeader.biHeight == height, what);
    Check(image.m_infoHeader.biBitCount == 24 && image.m_infoHeader.biCompression == 0, what);
    // Only a picture without pixels may have no pixel block.
    Check(width == 0 || height == 0 || image.m_pPixels != nullptr, what);
}

bool SameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes)
{
    // The size is tested first so that two absent buffers of zero bytes count as equal; with bytes
    // to compare, a missing buffer is a difference.
    return bytes == 0 || (a != nullptr && b != nullptr && std::memcmp(a, b, bytes) == 0);
}

void CheckSameConversion(const CYCbCrConverter& expected, const CYCbCrConverter& actual, const char* what)
{
    // Sizes come first: the byte counts below are taken from expected alone and hold for actual
    // only once the sizes agree.
    Check(actual.m_nWidth == expected.m_nWidth && actual.m_nHeight == expected.m_nHeight &&
              actual.m_nSubWidth == expected.m_nSubWidth && actual.m_nSubHeight == expected.m_nSubHeight,
          what);
    const std::size_t plane = expected.PlaneBytes(), sub = expected.SubPlaneBytes();
    Check(SameBytes(expected.m_pY.get(), actual.m_pY.get(), plane) &&
              SameBytes(expected.m_pCb.get(), actual.m_pCb.get(), plane) &&
              SameBytes(expected.m_pCr.get(), actual.m_pCr.get(), plane) &&
              SameBytes(expected.m_pCbSub.get(), actual.m_pCbSub.get(), sub) &&
              SameBytes(expected.m_pCrSub.get(), actual.m_pCrSub.get(), sub) &&
              SameBytes(expected.m_pRecon.get(), actual.m_pRecon.get(), plane),
          what);
}

// Cuts [0, count) into `bands` bands run one after another on this thread:
// a split of the rows is checked without starting threads.
BandRunner SplitBands(unsigned bands)
{
    return [bands](std::int32_t count, const BandWork& work) {
        const auto n = static_cast<std::int64_t>(bands);
        for (std::int64_t b = 0; b < n; ++b) {
            // Each band ends where the next begins, so no row is lost or done twice: 5 rows in 2
            // bands give [0, 2) and [2, 5). With 1 row the first band is empty and is skipped. The
            // 64-bit n keeps the product from overflowing.
            const auto begin = static_cast<std::int32_t>(count * b / n);
            const auto end = static_cast<std::int32_t>(count * (b + 1) / n);
            if (begin < end) work(begin, end);
        }
    };
}

// The plain reference kernels, and the fused pass, must give every byte that
// the steps of Apply gave.
void CheckOtherKernels(const CBmpImage& source, const SamplingScheme& scheme, const CYCbCrConverter& applied,
                       unsigned fusedBands)
{
    const std::int32_t w = source.m_infoHeader.biWidth;
    const std::int32_t h = source.m_infoHeader.biHeight;
    const fast_kernels::KernelPath active = fast_kernels::ActivePath();
    fast_kernels::SelectPath(fast_kernels::KernelPath::Reference);
    CYCbCrConverter reference;
    const bool converted = reference.Convert(source.m_pPixels.get(), w, h, std::wstring(scheme.name));
    if (converted) reference.Reconstruct();
    // The selection is process-wide. It is put back here so that the fused pass below, and later
    // inputs, run on the path that was active before.
    fast_kernels::SelectPath(active);
    Check(converted, "the reference kernels refused a picture");
    CheckSameConversion(reference, applied, "the fast kernels differ from the reference kernels");

    CYCbCrConverter fused;
    Check(fused.ConvertAndReconstruct(source.m_pPixels.get(), w, h, std::wstring(scheme.name), SplitBands(fusedBands)),
          "the fused pass refused a picture");
    CheckSameConversion(reference, fused, "the fused pass differs from the reference kernels");
}

// The imaging steps of Apply, as the dialog runs them, for one scheme.
void RunApplySteps(const CBmpImage& source, const SamplingScheme& scheme, unsigned fusedBands)
{
    const std::int32_t w = source.m_infoHeader.biWidth;
    const std::int32_t h = source.m_infoHeader.biHeight;
    CYCbCrConverter converter;
    Check(converter.Convert(source.m_pPixels.get(), w, h, std::wstring(scheme.name)), "Convert refused a picture");
    // Worked out apart from the converter and rounded down: 7 columns with 2 of 4 kept give 14 / 4
    // = 3.
    const std::int32_t subWidth = scheme.nHorzKeep * w / 4;
    const std::int32_t subHeight = scheme.nVertKeep * h / 4;
    Check(converter.m_nSubWidth == subWidth && converter.m_nSubHeight == subHeight, "wrong subsampled size");

    // The lower-case y is no component name and stands for unknown ones: it must leave the image
    // as it was.
    for (const std::wstring_view component : {kComponentY, kComponentCb, kComponentCr, std::wstring_view(L"y")}) {
        // A fresh image for each component, so that nothing shown earlier can pass for the
        // placeholder.
        CBmpImage compressed;
        compressed.MakePlaceholderIfEmpty(kPlaceholderPane, kPlaceholderPane);
        const bool shown = ShowComponent(converter, component, compressed);
        if (component == kComponentY) {
            Check(shown, "Y not shown");
            CheckPicture(compressed, w, h, "wrong size of the Y picture");
        } else if (shown) {
            Check(component != L"y", "an unknown component was shown");
            // A tiny picture can have an empty chroma plane: 1 x 1 with 2 of 4 columns kept is 0
            // wide, and still counts as shown.
            CheckPicture(compressed, subWidth, subHeight, "wrong size of a chroma picture");
        } else {
            Check(component == L"y", "a chroma component was not shown");
            CheckPicture(compressed, kPlaceholderPane - 3, kPlaceholderPane - 3, "the placeholder changed");
        }
    }
    CBmpImage reconstructed;
    ShowReconstruction(converter, reconstructed);
    CheckPicture(reconstructed, w, h, "wrong size of the reconstruction");
    Check(SameBytes(reconstructed.m_pPixels.get(), converter.m_pRecon.get(), converter.PlaneBytes()),
          "the reconstructed display image is not the converter's picture");
    CheckOtherKernels(source, scheme, converter, fusedBands);
}

}  // namespace

Outcome RunInput(const std::uint8_t* data, std::size_t size)
{
    std::int32_t headerWidth = 0;
    std::int64_t headerRows = 0;  // |biHeight|
    // Width and height end at byte 26; shorter inputs go straight to the reader. A claim of 5000 x
    // 5000 is 25,000,000 pixels, between the limits of 22,369,621 and 715,827,882, and is skipped,
    // while 3,000,000 x 2,000,000 lies above both and goes on to the reader.
    if (size >= 26) {
        headerWidth = Int32At(data, 18);
        const std::int32_t height = Int32At(data, 22);
        // Negated in 64 bits because the lowest 32-bit value has no positive counterpart in 32
        // bits.
        headerRows = height < 0 ? -std::int64_t{height} : height;
        // Below 2^62: both factors are below 2^31.
        const std::int64_t claimedPixels = std::int64_t{headerWidth} * headerRows;
        // Claims of 2^31 bytes or more are refused by the reader before it
        // allocates, so only those between the two limits are skipped.
        if (headerWidth > 0 && claimedPixels > kMaxFuzzPixelBytes / 3 &&
            claimedPixels <= std::numeric_limits<std::int32_t>::max() / 3)
            return Outcome::Skipped;
    }

    static InputFile file;
    const std::string& path = file.Write(data, size);

    int messages = 0;
    const ReportHandler previous = SetReportHandler([&messages](const std::wstring&) { ++messages; });
    CBmpImage image;
    const bool loaded = image.Load(path);
    // Put back before any check, since the handler refers to the local counter.
    SetReportHandler(previous);

    if (!loaded) {
        Check(messages == 1, "a refused file did not give exactly one message");
        Check(image.IsEmpty() && image.m_pPixels == nullptr, "a refused file changed the record");
        return Outcome::Refused;
    }
    Check(messages == 0, "a loaded file gave a message");
    // A picture that loads has fewer than 2^31 bytes, so its sizes fit.
    const auto rows = static_cast<std::int32_t>(headerRows);
    // The sign of the height must be gone after loading: a top-down file with height -4 becomes a
    // picture of 4 rows.
    CheckPicture(image, headerWidth, rows, "the loaded size is not the header's");
    // Rows are held without padding: 5 x 7 pixels are 105 bytes.
    Check(image.PixelBytes() == std::size_t{3} * static_cast<std::size_t>(headerWidth) * static_cast<std::size_t>(rows),
          "wrong pixel block size");

    if (std::int64_t{headerWidth} * rows > kMaxPipelinePixels) return Outcome::LoadedOnly;
    // The fused pass runs in two bands for one scheme, a different one from
    // input to input, and whole for the others.
    const std::size_t threadedScheme = size % kSamplingSchemes.size();
    // The choice depends on the input's size alone, so replaying an input splits the same scheme
    // again.
    for (std::size_t i = 0; i < kSamplingSchemes.size(); ++i)
        RunApplySteps(image, kSamplingSchemes[i], i == threadedScheme ? 2 : 1);
    return Outcome::Loaded;
}

}  // namespace fuzzing
