// Helpers for the core tests: bitmap files written byte by byte, a scratch
// folder, and a recorder for the messages the core reports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Report.h"

namespace fixture {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(Bytes& out, std::uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// The header fields of a file to write; the defaults give a well-formed
// 24-bit bottom-up bitmap.
struct BmpHeaders {
    std::uint16_t type = 0x4D42;
    std::int32_t width = 4;
    std::int32_t height = 2;
    std::uint32_t infoSize = 40;
    std::uint16_t bitCount = 24;
    std::uint32_t compression = 0;
    std::uint32_t sizeImage = 0;
    std::int64_t offBits = -1;  // -1: right after the info header
};

// The headers followed by `pixels` as the pixel block, unchanged.
inline Bytes MakeBmp(const BmpHeaders& h, const Bytes& pixels)
{
    const std::uint32_t off = h.offBits < 0 ? 14 + h.infoSize : static_cast<std::uint32_t>(h.offBits);
    Bytes out;
    Put16(out, h.type);
    Put32(out, static_cast<std::uint32_t>(off + pixels.size()));
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, off);
    Put32(out, h.infoSize);
    Put32(out, static_cast<std::uint32_t>(h.width));
    Put32(out, static_cast<std::uint32_t>(h.height));
    Put16(out, 1);
    Put16(out, h.bitCount);
    Put32(out, h.compression);
    Put32(out, h.sizeImage);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    while (out.size() < 14 + h.infoSize) out.push_back(0);  // rest of a longer info header
    while (out.size() < off) out.push_back(0xEE);           // a gap before the pixels
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// Packed rows (width x 3 bytes each) padded to the file's 4-byte stride.
inline Bytes PadRows(const Bytes& packed, std::int32_t width, std::int32_t rows)
{
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    const std::size_t stride = (rowBytes + 3) / 4 * 4;
    Bytes out;
    for (std::int32_t r = 0; r < rows; ++r) {
        out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(r * rowBytes),
                   packed.begin() + static_cast<std::ptrdiff_t>((r + 1) * rowBytes));
        out.resize(out.size() + (stride - rowBytes), 0xAB);  // padding that must not show
    }
    return out;
}

// Bytes 0, 1, 2, ... wrapping at 251 so rows differ from one another.
inline Bytes Pattern(std::size_t count, unsigned seed = 0)
{
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>((i * 7 + seed) % 251);
    return out;
}

// A scratch folder removed at the end of the test.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ortavel-test-XXXXXX").string();
        m_path = mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path Write(const std::string& name, const Bytes& bytes) const
    {
        const auto file = m_path / name;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Collects every message the core reports while it lives.
class MessageRecorder {
public:
    MessageRecorder()
        : m_previous(SetReportHandler([this](const std::wstring& message) { m_messages.push_back(message); }))
    {
    }
    ~MessageRecorder() { SetReportHandler(std::move(m_previous)); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    const std::vector<std::wstring>& Messages() const { return m_messages; }

private:
    std::vector<std::wstring> m_messages;
    ReportHandler m_previous;
};

}  // namespace fixture
