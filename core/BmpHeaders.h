// The two headers at the start of a Windows bitmap file, with the fields,
// widths and order in which the file stores them (little-endian on disk).
#pragma once

#include <cstdint>

struct BITMAPFILEHEADER {
    std::uint16_t bfType = 0;       // signature, "BM" = 0x4D42
    std::uint32_t bfSize = 0;       // file size in bytes
    std::uint16_t bfReserved1 = 0;
    std::uint16_t bfReserved2 = 0;
    std::uint32_t bfOffBits = 0;    // where the pixel block begins
};

struct BITMAPINFOHEADER {
    std::uint32_t biSize = 0;       // size of the info header in the file
    std::int32_t biWidth = 0;       // pixels per row
    std::int32_t biHeight = 0;      // rows; negative in a top-down file
    std::uint16_t biPlanes = 0;
    std::uint16_t biBitCount = 0;   // bits per pixel
    std::uint32_t biCompression = 0;  // 0 = uncompressed
    std::uint32_t biSizeImage = 0;  // 0 = to be computed
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};

inline constexpr std::uint16_t kBitmapSignature = 0x4D42;  // "BM"
inline constexpr std::uint32_t kFileHeaderSize = 14;
inline constexpr std::uint32_t kInfoHeaderSize = 40;
