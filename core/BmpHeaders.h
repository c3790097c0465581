// The two headers at the start of a Windows bitmap file, with the fields,
// widths and order in which the file stores them (little-endian on disk),
// and the stride of its stored rows. Everything that reads or writes the
// headers visits their fields through ForEachField, so the layout is
// written here alone.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

struct BITMAPFILEHEADER {
    std::uint16_t bfType = 0;  // signature, "BM" = 0x4D42
    std::uint32_t bfSize = 0;  // file size in bytes
    std::uint16_t bfReserved1 = 0;
    std::uint16_t bfReserved2 = 0;
    std::uint32_t bfOffBits = 0;  // where the pixel block begins
};

struct BITMAPINFOHEADER {
    std::uint32_t biSize = 0;   // size of the info header in the file
    std::int32_t biWidth = 0;   // pixels per row
    std::int32_t biHeight = 0;  // rows; negative in a top-down file
    std::uint16_t biPlanes = 0;
    std::uint16_t biBitCount = 0;     // bits per pixel
    std::uint32_t biCompression = 0;  // 0 = uncompressed
    std::uint32_t biSizeImage = 0;    // 0 = to be computed
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};

inline constexpr std::uint16_t kBitmapSignature = 0x4D42;  // "BM"
inline constexpr std::uint32_t kFileHeaderSize = 14;
inline constexpr std::uint32_t kInfoHeaderSize = 40;

// Calls visit(field) for each field of the header in file order; each field
// takes as many bytes in the file as its type has.
template <class Header, class Visit>
requires std::same_as<std::remove_const_t<Header>, BITMAPFILEHEADER>
constexpr void ForEachField(Header& h, Visit&& visit)
{
    visit(h.bfType), visit(h.bfSize), visit(h.bfReserved1), visit(h.bfReserved2), visit(h.bfOffBits);
}

template <class Header, class Visit>
requires std::same_as<std::remove_const_t<Header>, BITMAPINFOHEADER>
constexpr void ForEachField(Header& h, Visit&& visit)
{
    visit(h.biSize), visit(h.biWidth), visit(h.biHeight), visit(h.biPlanes), visit(h.biBitCount),
        visit(h.biCompression), visit(h.biSizeImage), visit(h.biXPelsPerMeter), visit(h.biYPelsPerMeter),
        visit(h.biClrUsed), visit(h.biClrImportant);
}

// Bytes from one stored row to the next: a row of `width` pixels of
// `bitCount` bits, padded to whole 32-bit words. In 64 bits, so that any
// width and bit count of a header fit.
constexpr std::uint64_t BmpRowStride(std::uint64_t width, std::uint32_t bitCount)
{
    return (width * bitCount + 31) / 32 * 4;
}
