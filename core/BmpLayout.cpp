#include "BmpLayout.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

namespace {

constexpr std::uint32_t kCoreHeaderSize = 12;  // OS/2 1.x: 16-bit width and height
constexpr std::uint32_t kMasksInHeader = 108;  // from here on the bit masks are in the info header
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;

// Reads little-endian fields one after the other from a run of bytes.
class Cursor {
public:
    Cursor(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    template <class T>
    void operator()(T& field)
    {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            if (m_at + i < m_size) value |= std::uint64_t{m_data[m_at + i]} << (8 * i);
        m_at += sizeof(T);
        field = static_cast<T>(static_cast<std::make_unsigned_t<T>>(value));
    }
    bool Whole() const { return m_at <= m_size; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// Bytes between the end of the info header and the pixels: the three or
// four bit masks that follow a short header, or the colour table.
std::uint64_t TablesAfterHeader(const BITMAPINFOHEADER& info)
{
    const std::uint32_t bits = info.biBitCount;
    const bool masks = info.biCompression == kBitFields || info.biCompression == kAlphaBitFields;
    if (bits <= 8) {
        const std::uint64_t colours = info.biClrUsed != 0 ? info.biClrUsed : std::uint64_t{1} << bits;
        return colours * (info.biSize == kCoreHeaderSize ? 3 : 4);
    }
    if (masks && info.biSize < kMasksInHeader) return info.biCompression == kAlphaBitFields ? 16 : 12;
    return 0;
}

bool PlainRows(const BITMAPINFOHEADER& info)
{
    const std::uint32_t bits = info.biBitCount;
    const bool known = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    const bool masks =
        (bits == 16 || bits == 32) && (info.biCompression == kBitFields || info.biCompression == kAlphaBitFields);
    return known && (info.biCompression == 0 || masks);
}

}  // namespace

bool ParseBmpHeaders(const std::uint8_t* head, std::size_t size, BITMAPFILEHEADER& file, BITMAPINFOHEADER& info)
{
    Cursor cursor(head, size);
    ForEachField(file, cursor);
    std::uint32_t infoSize = 0;
    Cursor peek = cursor;
    peek(infoSize);
    if (infoSize != kCoreHeaderSize) {
        ForEachField(info, cursor);
        return cursor.Whole();
    }
    std::int16_t width = 0, height = 0;
    cursor(info.biSize), cursor(width), cursor(height), cursor(info.biPlanes), cursor(info.biBitCount);
    info.biWidth = width;
    info.biHeight = height;
    info.biCompression = 0;
    return cursor.Whole();
}

std::optional<BmpRows> BmpRowsOf(const BITMAPFILEHEADER& file, const BITMAPINFOHEADER& info)
{
    if (file.bfType != kBitmapSignature || !PlainRows(info)) return std::nullopt;
    if (info.biSize != kCoreHeaderSize && info.biSize < kInfoHeaderSize) return std::nullopt;
    if (info.biWidth <= 0 || info.biHeight == 0 || info.biHeight == INT32_MIN) return std::nullopt;
    BmpRows rows;
    rows.width = info.biWidth;
    rows.rows = std::abs(std::int64_t{info.biHeight});
    rows.topDown = info.biHeight < 0;
    rows.stride = BmpRowStride(static_cast<std::uint64_t>(info.biWidth), info.biBitCount);
    rows.rowBytes = (static_cast<std::uint64_t>(info.biWidth) * info.biBitCount + 7) / 8;
    // An offset into the two headers (0, say) names no pixel data; the
    // pixels then follow the headers and their tables, as readers take it.
    const std::uint64_t infoEnd = std::uint64_t{kFileHeaderSize} + info.biSize;
    rows.dataStart = file.bfOffBits >= infoEnd ? file.bfOffBits : infoEnd + TablesAfterHeader(info);
    return rows;
}

std::optional<BmpRows> FindBmpRows(const std::uint8_t* head, std::size_t size)
{
    BITMAPFILEHEADER file;
    BITMAPINFOHEADER info;
    if (!ParseBmpHeaders(head, size, file, info)) return std::nullopt;
    return BmpRowsOf(file, info);
}

std::int64_t RowsHeld(const BmpRows& rows, std::uint64_t fileSize)
{
    if (fileSize < rows.dataStart || fileSize - rows.dataStart < rows.rowBytes || rows.stride == 0) return 0;
    const std::uint64_t whole = (fileSize - rows.dataStart - rows.rowBytes) / rows.stride + 1;
    return whole >= static_cast<std::uint64_t>(rows.rows) ? rows.rows : static_cast<std::int64_t>(whole);
}
