#include "FileEnd.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "BmpLayout.h"
#include "PngCheck.h"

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

const FileEnd kWhole{};
const FileEnd kEndsEarly = EndOfKind(FileEnd::EndsEarly);

// PNG files are checked whole: libpng prints its errors, and Qt's reader
// gives nothing of a file that ends early.
FileEnd PngEnd(const QByteArray& bytes)
{
    const PngCheck check =
        CheckPng(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
    if (check.kind == PngCheck::Sound) return kWhole;
    FileEnd end = EndOfKind(check.kind == PngCheck::EndsEarly ? FileEnd::EndsEarly : FileEnd::Damaged);
    end.undecodable = true;
    end.damage = check.what;
    return end;
}

bool IsRestart(std::uint8_t marker)
{
    return marker >= 0xD0 && marker <= 0xD7;
}

// What the scans of a JPEG have delivered so far, per component of its
// frame: a sequential scan delivers all of a component's coefficients, the
// scans of a progressive file a band of them to some bit, the last band
// (successive approximation 0) to the last bit. It also tells a scan whose
// coded data is too short for its blocks: with Huffman coding every block of
// a scan that holds DC coefficients takes at least one bit.
class JpegScans {
public:
    void Frame(const Bytes& b, std::uint64_t at, std::uint8_t marker)
    {
        m_progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
        m_arithmetic = marker >= 0xC9;
        m_components.clear();
        if (!b.Has(at, 8)) return;
        const std::uint64_t height = b.Be16(at + 3), width = b.Be16(at + 5);
        const std::uint32_t count = b.At(at + 7);
        std::uint32_t hMax = 1, vMax = 1;
        for (std::uint32_t i = 0; i < count && b.Has(at + 8 + 3 * i, 3); ++i) {
            const std::uint32_t factors = b.At(at + 9 + 3 * i);
            m_components.push_back({b.At(at + 8 + 3 * i), std::max(factors >> 4, 1u), std::max(factors & 15, 1u)});
            hMax = std::max(hMax, m_components.back().h);
            vMax = std::max(vMax, m_components.back().v);
        }
        for (Component& c : m_components) {
            const std::uint64_t w = (width * c.h + hMax - 1) / hMax, h = (height * c.v + vMax - 1) / vMax;
            c.blocks = ((w + 7) / 8) * ((h + 7) / 8);
        }
    }
    // The scan whose header is at `at` and whose coded data took `bytes`;
    // false when that data cannot hold its blocks.
    bool Scan(const Bytes& b, std::uint64_t at, std::uint64_t bytes)
    {
        if (!b.Has(at, 3)) return true;
        const std::uint32_t count = b.At(at + 2);
        const std::uint64_t tail = at + 3 + 2 * std::uint64_t{count};
        if (!b.Has(tail, 3)) return true;
        const std::uint32_t first = b.At(tail), last = b.At(tail + 1), low = b.At(tail + 2) & 0x0F;
        std::uint64_t blocks = 0;
        for (std::uint32_t i = 0; i < count; ++i)
            for (Component& c : m_components)
                if (c.id == b.At(at + 3 + 2 * i)) {
                    blocks += c.blocks;
                    for (std::uint32_t k = first; k <= std::min<std::uint32_t>(last, 63); ++k)
                        if (!m_progressive || low == 0) c.done[k] = true;
                }
        return m_arithmetic || first != 0 || bytes * 8 >= blocks;
    }
    // Whether every coefficient of every component has come to its last bit.
    bool Complete() const
    {
        if (m_components.empty()) return false;
        for (const Component& c : m_components)
            for (std::uint32_t k = 0; k < 64; ++k)
                if (!c.done[k] && (m_progressive || k == 0)) return false;
        return true;
    }

private:
    struct Component {
        std::uint8_t id;
        std::uint32_t h, v;  // sampling factors
        std::uint64_t blocks = 0;
        bool done[64] = {};
    };
    bool m_progressive = false;
    bool m_arithmetic = false;
    std::vector<Component> m_components;
};

bool IsFrame(std::uint8_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Segments follow the start-of-image marker; each scan's coded data runs to
// the next marker that is neither a stuffed 0xFF nor a restart marker, and
// the end-of-image marker closes the file. A file that ends in the coded
// data of a scan after which the picture is complete lacks its end marker
// only; the decoder then tells whether the data was whole. A scan too short
// for its blocks is data cut short, whatever follows it: a small file whose
// header claims a huge picture is refused before a decoder spends seconds and
// gigabytes on it.
FileEnd JpegEnd(const Bytes& b)
{
    JpegScans scans;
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
        if (IsFrame(marker)) scans.Frame(b, at, marker);
        const std::uint64_t header = at;
        at += b.Be16(at);
        if (marker != 0xDA) continue;
        const std::uint64_t data = at;
        while (b.Has(at, 2) && !(b.At(at) == 0xFF && b.At(at + 1) != 0x00 && !IsRestart(b.At(at + 1)))) ++at;
        const std::uint64_t end = std::min(at, b.Size());
        // Less than a bit a block: there is next to nothing to show, and
        // nothing worth the decoding.
        if (!scans.Scan(b, header, end > data ? end - data : 0)) {
            FileEnd cut = kEndsEarly;
            cut.undecodable = true;
            return cut;
        }
        if (!b.Has(at, 2) && at <= b.Size() && scans.Complete()) return EndOfKind(FileEnd::NoEndMarker);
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

// Uncompressed rows, as the core counts the rows a bitmap holds.
FileEnd BmpEnd(const QByteArray& bytes, const Bytes& b)
{
    if (!b.Has(0, 30)) return kWhole;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const std::uint32_t infoSize = b.Le32(14);
    const std::uint32_t bits = infoSize == 12 ? b.Le16(24) : b.Le16(28);
    const std::uint32_t compression = infoSize < 20 || !b.Has(30, 4) ? 0 : b.Le32(30);
    if ((compression == 1 && bits == 8) || (compression == 2 && bits == 4)) return RleEnd(b, b.Le32(10), bits == 4);
    const std::optional<BmpRows> rows = FindBmpRows(data, static_cast<std::size_t>(bytes.size()));
    if (!rows) return kWhole;
    const std::int64_t held = RowsHeld(*rows, b.Size());
    if (held == rows->rows) return kWhole;
    return RowsMissing(rows->rows - held, rows->rows, rows->topDown);
}

}  // namespace

FileEnd FindFileEnd(const QByteArray& format, const QByteArray& bytes)
{
    const Bytes b(bytes);
    if (format == "png") return PngEnd(bytes);
    if (format == "jpeg" || format == "jpg") return JpegEnd(b);
    if (format == "bmp") return BmpEnd(bytes, b);
    return kWhole;
}
