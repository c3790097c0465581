#include "FileEnd.h"

#include <algorithm>
#include <cstdlib>

namespace {

class Bytes {
public:
    explicit Bytes(const QByteArray& bytes)
        : m_data(reinterpret_cast<const std::uint8_t*>(bytes.constData())), m_size(std::uint64_t(bytes.size()))
    {
    }
    std::uint64_t Size() const { return m_size; }
    bool Has(std::uint64_t at, std::uint64_t count) const { return at <= m_size && count <= m_size - at; }
    std::uint8_t At(std::uint64_t at) const { return m_data[at]; }
    std::uint32_t Le16(std::uint64_t at) const { return std::uint32_t(At(at)) | std::uint32_t(At(at + 1)) << 8; }
    std::uint32_t Le32(std::uint64_t at) const { return Le16(at) | Le16(at + 2) << 16; }
    std::uint32_t Be16(std::uint64_t at) const { return std::uint32_t(At(at)) << 8 | At(at + 1); }
    std::uint32_t Be32(std::uint64_t at) const { return Be16(at) << 16 | Be16(at + 2); }

private:
    const std::uint8_t* m_data;
    std::uint64_t m_size;
};

constexpr FileEnd kWhole{};
constexpr FileEnd kEndsEarly{FileEnd::EndsEarly};

// Chunks follow the signature up to IEND.
FileEnd PngEnd(const Bytes& b)
{
    std::uint64_t at = 8;
    while (b.Has(at, 12)) {
        if (b.Be32(at + 4) == 0x49454E44) return kWhole;  // "IEND"
        at += 12 + std::uint64_t{b.Be32(at)};
    }
    return kEndsEarly;
}

bool IsRestart(std::uint8_t marker)
{
    return marker >= 0xD0 && marker <= 0xD7;
}

// Segments follow the start-of-image marker; each scan's coded data runs to
// the next marker that is neither a stuffed 0xFF nor a restart marker, and
// the end-of-image marker closes the file.
FileEnd JpegEnd(const Bytes& b)
{
    std::uint64_t at = 2;
    while (b.Has(at, 2)) {
        if (b.At(at) != 0xFF) return kWhole;  // damaged: the decoder's word stands
        const std::uint8_t marker = b.At(at + 1);
        if (marker == 0xFF) {  // a fill byte before a marker
            ++at;
            continue;
        }
        if (marker == 0xD9) return kWhole;
        at += 2;
        if (marker == 0x01 || IsRestart(marker)) continue;  // no length
        if (!b.Has(at, 2)) return kEndsEarly;
        at += b.Be16(at);
        if (marker != 0xDA) continue;
        while (b.Has(at, 2) && !(b.At(at) == 0xFF && b.At(at + 1) != 0x00 && !IsRestart(b.At(at + 1)))) ++at;
    }
    return kEndsEarly;
}

// Run-length pairs up to the end-of-bitmap escape (0, 1).
FileEnd RleEnd(const Bytes& b, std::uint64_t at, bool fourBits)
{
    while (b.Has(at, 2)) {
        const std::uint8_t count = b.At(at), value = b.At(at + 1);
        at += 2;
        if (count != 0 || value == 0) continue;  // a run, or the end of a line
        if (value == 1) return kWhole;
        if (value == 2) {  // a move: two more bytes
            at += 2;
            continue;
        }
        const std::uint64_t bytes = fourBits ? (value + 1u) / 2 : value;  // literal pixels
        at += (bytes + 1) / 2 * 2;
    }
    return kEndsEarly;
}

// Uncompressed rows follow bfOffBits at a stride of whole 32-bit words.
FileEnd BmpEnd(const Bytes& b)
{
    if (!b.Has(0, 30)) return kWhole;
    const std::uint64_t offBits = b.Le32(10);
    const std::uint32_t infoSize = b.Le32(14);
    const bool core = infoSize == 12;  // the OS/2 header: 16-bit sizes, no compression field
    const std::int64_t width = core ? std::int64_t{b.Le16(18)} : std::int32_t(b.Le32(18));
    const std::int64_t height = core ? std::int64_t{b.Le16(20)} : std::int32_t(b.Le32(22));
    const std::uint32_t bits = core ? b.Le16(24) : b.Le16(28);
    const std::uint32_t compression = core || infoSize < 20 || !b.Has(30, 4) ? 0 : b.Le32(30);
    if ((compression == 1 && bits == 8) || (compression == 2 && bits == 4)) return RleEnd(b, offBits, bits == 4);
    const bool masks = compression == 3 || compression == 6;
    if (!(compression == 0 || (masks && (bits == 16 || bits == 32)))) return kWhole;
    if (bits == 0 || bits > 64 || 64 % bits != 0 || width <= 0 || height == 0) return kWhole;

    const std::int64_t rows = std::abs(height);
    const std::uint64_t rowBits = std::uint64_t(width) * bits;
    const std::uint64_t rowBytes = (rowBits + 7) / 8;
    const std::uint64_t stride = (rowBits + 31) / 32 * 4;
    std::int64_t whole = 0;
    if (b.Size() >= offBits + rowBytes)
        whole = std::min<std::int64_t>(rows, std::int64_t((b.Size() - offBits - rowBytes) / stride) + 1);
    if (whole == rows) return kWhole;
    return {FileEnd::RowsShort, rows - whole, rows, height < 0};
}

}  // namespace

FileEnd FindFileEnd(const QByteArray& format, const QByteArray& bytes)
{
    const Bytes b(bytes);
    if (format == "png") return PngEnd(b);
    if (format == "jpeg" || format == "jpg") return JpegEnd(b);
    if (format == "bmp") return BmpEnd(b);
    return kWhole;
}
