#include "BmpWriter.h"

#include "BmpHeaders.h"

namespace {

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

}  // namespace

Result<std::vector<std::uint8_t>> EncodeBmp24(const std::uint8_t* pixels, std::int32_t width, std::int32_t height)
{
    const auto refusal = [&] {
        return Failure("a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels cannot be stored as a bitmap");
    };
    if (width <= 0 || height <= 0) return refusal();
    const std::uint64_t rowBytes = std::uint64_t{3} * static_cast<std::uint64_t>(width);
    const std::uint64_t stride = (rowBytes + 3) / 4 * 4;
    const std::uint64_t blockBytes = stride * static_cast<std::uint64_t>(height);
    const std::uint64_t offBits = kFileHeaderSize + kInfoHeaderSize;
    if (offBits + blockBytes > UINT32_MAX) return refusal();

    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(offBits + blockBytes));
    Put16(out, kBitmapSignature);
    Put32(out, static_cast<std::uint32_t>(offBits + blockBytes));
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, static_cast<std::uint32_t>(offBits));
    Put32(out, kInfoHeaderSize);
    Put32(out, static_cast<std::uint32_t>(width));
    Put32(out, static_cast<std::uint32_t>(height));
    Put16(out, 1);   // planes
    Put16(out, 24);  // bits per pixel
    Put32(out, 0);   // uncompressed
    Put32(out, static_cast<std::uint32_t>(blockBytes));
    Put32(out, 2835);  // 72 dots per inch
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    for (std::int32_t r = 0; r < height; ++r) {
        const std::uint8_t* row = pixels + rowBytes * static_cast<std::uint64_t>(r);
        out.insert(out.end(), row, row + rowBytes);
        out.resize(out.size() + static_cast<std::size_t>(stride - rowBytes), 0);
    }
    return out;
}
