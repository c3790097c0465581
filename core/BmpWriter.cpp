/*
 * Turns a packed bottom-up BGR buffer into the bytes of a bitmap file. EncodeBmp24 settles the
 * sizes and refuses before it reserves the output, then appends the header fields through Put and
 * the rows behind them. The stored pixel offset holds only because nothing else is appended in
 * between.
 */
#include "BmpWriter.h"

#include <type_traits>

#include "BmpHeaders.h"

namespace {

// Appends the value little-endian, in as many bytes as its type has.
template <class T>
void Put(std::vector<std::uint8_t>& out, T value)
{
    const auto bits = static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(value));
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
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
    const std::uint64_t stride = BmpRowStride(static_cast<std::uint64_t>(width), 24);
    const std::uint64_t blockBytes = stride * static_cast<std::uint64_t>(height);
    const std::uint64_t offBits = kFileHeaderSize + kInfoHeaderSize;
    // The size fields have 32 bits. The 64-bit sum cannot wrap before this test, as the stride is
    // below 2^33 and the height below 2^31.
    if (offBits + blockBytes > UINT32_MAX) return refusal();

    BITMAPFILEHEADER file;
    file.bfType = kBitmapSignature;
    file.bfSize = static_cast<std::uint32_t>(offBits + blockBytes);
    file.bfOffBits = static_cast<std::uint32_t>(offBits);
    BITMAPINFOHEADER info;
    info.biSize = kInfoHeaderSize;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = 0;  // uncompressed
    info.biSizeImage = static_cast<std::uint32_t>(blockBytes);
    info.biXPelsPerMeter = 2835;  // 72 dots per inch
    info.biYPelsPerMeter = 2835;

    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(offBits + blockBytes));
    const auto put = [&out](auto field) { Put(out, field); };
    ForEachField(file, put);
    ForEachField(info, put);
    for (std::int32_t r = 0; r < height; ++r) {
        // A positive biHeight means bottom row first, so rows go out in buffer order.
        const std::uint8_t* row = pixels + rowBytes * static_cast<std::uint64_t>(r);
        out.insert(out.end(), row, row + rowBytes);
        // Zeros fill the stride: a width of 3 has 9 bytes and gets 3 more, a width of 4 has 12 and
        // gets none.
        out.resize(out.size() + static_cast<std::size_t>(stride - rowBytes), 0);
    }
    return out;
}
