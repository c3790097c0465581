#include "BmpImage.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BmpLayout.h"
#include "FilePtr.h"
#include "MemoryBudget.h"
#include "Report.h"
#include "Text.h"

namespace {

// Fields are read one by one at their own width, little-endian, so that the
// layout of the structures in memory never matters.
template <typename T>
bool ReadField(std::FILE* file, T& field)
{
    unsigned char bytes[sizeof(T)];
    if (std::fread(bytes, 1, sizeof(T), file) != sizeof(T)) return false;
    std::make_unsigned_t<T> value = 0;
    for (std::size_t i = sizeof(T); i-- > 0;) value = static_cast<std::make_unsigned_t<T>>((value << 8) | bytes[i]);
    field = static_cast<T>(value);
    return true;
}

// Every field of the header in file order, up to the first that cannot be
// read in full; false then.
template <class Header>
bool ReadFields(std::FILE* file, Header& header)
{
    bool whole = true;
    ForEachField(header, [&](auto& field) { whole = whole && ReadField(file, field); });
    return whole;
}

// A file that was read in full but cannot be shown, and why.
struct Refusal {
    std::string reason;
    bool otherLayout = false;
};

std::optional<Refusal> CheckHeaders(const BITMAPFILEHEADER& file, const BITMAPINFOHEADER& info)
{
    if (file.bfType != kBitmapSignature) return Refusal{"it is not a bitmap file (the signature is not \"BM\").", true};
    if (info.biSize < kInfoHeaderSize)
        return Refusal{"its info header has " + std::to_string(info.biSize) +
                           " bytes; only bitmaps with an info header of 40 bytes or more can be read.",
                       true};
    if (info.biBitCount != 24)
        return Refusal{
            "it has " + std::to_string(info.biBitCount) + " bits per pixel; only 24-bit bitmaps can be shown.", true};
    if (info.biCompression != 0)
        return Refusal{"it is compressed (compression " + std::to_string(info.biCompression) +
                           "); only uncompressed bitmaps can be shown.",
                       true};
    if (info.biWidth <= 0) return Refusal{"its width is " + std::to_string(info.biWidth) + "; it must be at least 1."};
    if (info.biHeight == 0) return Refusal{"its height is 0."};
    const std::int64_t rows = std::abs(static_cast<std::int64_t>(info.biHeight));
    if (!FitsPixelLimit(info.biWidth, rows)) return Refusal{TooLargeReason(info.biWidth, rows)};
    return std::nullopt;
}

// The size of the open file: where its end lies.
std::uint64_t FileSize(std::FILE* file)
{
    const off_t at = ftello(file);
    if (fseeko(file, 0, SEEK_END) != 0) return 0;
    const off_t end = ftello(file);
    fseeko(file, at, SEEK_SET);
    return end > 0 ? static_cast<std::uint64_t>(end) : 0;
}

std::string NoRowReason(std::int64_t rows)
{
    return "it holds none of its " + std::to_string(rows) + " rows (the file ends before its pixel data).";
}

std::unexpected<BmpReadFailure> Refused(const std::filesystem::path& fileName, const std::string& reason,
                                        bool otherLayout = false)
{
    return std::unexpected(BmpReadFailure{
        L"Cannot show \"" + WidenUtf8(fileName.string()) + L"\": " + WidenUtf8(reason), reason, otherLayout});
}

}  // namespace

bool FitsPixelLimit(std::int64_t width, std::int64_t height)
{
    // Pixels first: both are below 2^31 here, so width x height stays below
    // 2^62 while x 3 could overflow.
    if (width > kMaxPixelBytes || height > kMaxPixelBytes) return width == 0 || height == 0;
    return width * height <= kMaxPixelBytes / 3;
}

std::string NeedsReason(std::int64_t width, std::int64_t height, const std::string& needs)
{
    return "its picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels " + needs + ".";
}

std::string TooLargeReason(std::int64_t width, std::int64_t height)
{
    return "its picture of " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels is too large (2 GiB or more of pixels).";
}

std::size_t CBmpImage::PixelBytes() const
{
    if (m_infoHeader.biWidth <= 0 || m_infoHeader.biHeight <= 0) return 0;
    return static_cast<std::size_t>(m_infoHeader.biWidth) * static_cast<std::size_t>(m_infoHeader.biHeight) * 3;
}

std::uint64_t CBmpImage::NewStamp()
{
    // 0 is never given: it can stand for "no record".
    static constinit std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}

void CBmpImage::swap(CBmpImage& other) noexcept
{
    m_nStamp = NewStamp();
    other.m_nStamp = NewStamp();
    std::swap(m_fileHeader, other.m_fileHeader);
    std::swap(m_infoHeader, other.m_infoHeader);
    std::swap(m_pPixels, other.m_pPixels);
}

bool CBmpImage::Load(const std::filesystem::path& fileName)
{
    const auto read = Read(fileName);
    if (!read) ReportMessage(read.error().message);
    return read.has_value();
}

std::expected<std::int64_t, BmpReadFailure> CBmpImage::Read(const std::filesystem::path& fileName)
{
    const FilePtr file(std::fopen(fileName.c_str(), "rb"));
    if (!file) return std::unexpected(BmpReadFailure{L"Invalid File ", DescribeSystemError(errno)});
    return Read(file.get(), fileName);
}

std::expected<std::int64_t, BmpReadFailure> CBmpImage::Read(std::FILE* file, const std::filesystem::path& fileName)
{
    // Everything is read into a scratch record and taken over only when the
    // whole read succeeded, so a failure leaves this record as it was.
    CBmpImage loaded;
    // A short file header shows as an unreadable info header below.
    const bool atStart = std::fseek(file, 0, SEEK_SET) == 0;
    if (atStart) ReadFields(file, loaded.m_fileHeader);

    if (!atStart || std::fseek(file, kFileHeaderSize, SEEK_SET) != 0 || !loaded.ReadInfoHeader(file)) {
        const bool failed = std::ferror(file) != 0;
        return std::unexpected(
            BmpReadFailure{L"Failed to read BMPInfoHeader Informations ",
                           failed ? DescribeSystemError(errno) : "the file ends before its header does."});
    }
    if (const auto refusal = CheckHeaders(loaded.m_fileHeader, loaded.m_infoHeader))
        return Refused(fileName, refusal->reason, refusal->otherLayout);
    // Nothing is allocated for a file that holds no row, or for a picture
    // this process has not the memory for.
    const BmpRows rows = BmpRowsOf(loaded.m_fileHeader, loaded.m_infoHeader).value();
    if (RowsHeld(rows, FileSize(file)) == 0) return Refused(fileName, NoRowReason(rows.rows));
    std::int64_t rowsRead = 0;
    try {
        const std::uint64_t needs = SaturatingSum(loaded.PixelBytes(), rows.stride);
        if (const Result<void> fits = CheckMemory(needs); !fits)
            return Refused(fileName, NeedsReason(rows.width, rows.rows, fits.error()));
        rowsRead = loaded.ReadPixelRows(file);
    } catch (const std::bad_alloc&) {
        return Refused(fileName, "there is not enough memory for its " + std::to_string(loaded.PixelBytes()) +
                                     " bytes of pixels.");
    }
    swap(loaded);
    return m_infoHeader.biHeight - rowsRead;
}

bool CBmpImage::ReadInfoHeader(std::FILE* pFile)
{
    return ReadFields(pFile, m_infoHeader);
}

void CBmpImage::ReadPixels(std::FILE* pFile)
{
    ReadPixelRows(pFile);
}

std::int64_t CBmpImage::ReadPixelRows(std::FILE* pFile)
{
    // Sizes in 64 bits: the padded stride of an allowed width can pass 2^31.
    const std::optional<BmpRows> layout = BmpRowsOf(m_fileHeader, m_infoHeader);
    const std::int64_t width = std::max(m_infoHeader.biWidth, 0);
    const std::int64_t rows = std::abs(static_cast<std::int64_t>(m_infoHeader.biHeight));
    const auto rowBytes = static_cast<std::size_t>(width * 3);
    const std::int64_t held = layout ? RowsHeld(*layout, FileSize(pFile)) : 0;

    auto pixels = std::make_unique_for_overwrite<std::uint8_t[]>(rowBytes * static_cast<std::size_t>(rows));
    std::vector<std::uint8_t> stored(layout ? static_cast<std::size_t>(layout->stride) : 0);

    // Only whole rows are taken (the last may lack its padding); a row the
    // file holds in part is black like the rows it lacks.
    std::int64_t whole = 0;
    if (held > 0 && fseeko(pFile, static_cast<off_t>(layout->dataStart), SEEK_SET) == 0) {
        for (; whole < held; ++whole) {
            const std::size_t got = std::fread(stored.data(), 1, stored.size(), pFile);
            if (got < rowBytes) break;  // the file changed, or cannot be read
            const std::int64_t target = layout->topDown ? rows - 1 - whole : whole;
            std::memcpy(pixels.get() + static_cast<std::size_t>(target) * rowBytes, stored.data(), rowBytes);
        }
    }
    // The rows not read: at the top of the picture, the end of a bottom-up
    // buffer or the start of a top-down file's.
    const auto missing = static_cast<std::size_t>(rows - whole) * rowBytes;
    std::memset(pixels.get() + (layout && layout->topDown ? 0 : static_cast<std::size_t>(whole) * rowBytes), 0,
                missing);
    m_pPixels = std::move(pixels);
    m_infoHeader.biHeight = static_cast<std::int32_t>(rows);
    m_nStamp = NewStamp();
    return whole;
}

void CBmpImage::SetPixels(const std::uint8_t* pSource, const std::int32_t* pWidth, const std::int32_t* pHeight)
{
    std::uint8_t* target = Reshape(*pWidth, *pHeight);
    if (const std::size_t bytes = PixelBytes(); bytes != 0) std::memcpy(target, pSource, bytes);
}

std::uint8_t* CBmpImage::Reshape(std::int32_t nWidth, std::int32_t nHeight)
{
    const std::int32_t w = std::max(nWidth, 0);
    const std::int32_t h = std::max(nHeight, 0);
    const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3;
    // Allocate before anything changes, so a failure leaves the record whole.
    m_pPixels = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
    m_nStamp = NewStamp();  // the caller fills the buffer before anyone paints it
    m_infoHeader.biCompression = 0;
    m_infoHeader.biPlanes = 1;
    m_infoHeader.biSize = kInfoHeaderSize;
    m_infoHeader.biHeight = h;
    m_infoHeader.biWidth = w;
    m_infoHeader.biBitCount = 24;
    return m_pPixels.get();
}

void CBmpImage::MakePlaceholderIfEmpty(std::int32_t nPaneWidth, std::int32_t nPaneHeight)
{
    if (!IsEmpty()) return;
    // Panes narrower than 4 or lower than 3 pixels get a placeholder of no
    // pixels instead of a negative size; a height of 0 keeps the record empty.
    const std::int32_t w = std::max(nPaneWidth, 3) - 3;
    const std::int32_t h = std::max(nPaneHeight, 3) - 3;
    const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3;
    auto pixels = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
    std::memset(pixels.get(), kPlaceholderGrey, bytes);
    m_pPixels = std::move(pixels);
    m_nStamp = NewStamp();
    m_infoHeader.biHeight = h;
    m_infoHeader.biWidth = w;
    m_infoHeader.biPlanes = 1;
    m_infoHeader.biSize = kInfoHeaderSize;
    m_infoHeader.biBitCount = 24;
    m_infoHeader.biCompression = 0;
}
