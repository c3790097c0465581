// Where the pixel rows of a bitmap file lie, told from its headers alone:
// the one rule for how many rows a file holds, for the core's reader and for
// the check of the bitmaps that other readers decode, so that every reader
// gives the same answer for the same file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "BmpHeaders.h"

struct BmpRows {
    std::uint64_t dataStart = 0;  // where the first stored row begins
    std::uint64_t stride = 0;     // bytes from one stored row to the next
    std::uint64_t rowBytes = 0;   // the bytes of a row's pixels, without padding
    std::int64_t width = 0;
    std::int64_t rows = 0;  // as the header announces them
    bool topDown = false;   // the stored rows run from the top
};

// The rows of a bitmap stored plainly, one after the other: the pixel data
// begins at bfOffBits, or right after the headers, bit masks and colour
// table when bfOffBits points into the headers themselves (as 0 does). For any info header (the
// 12-byte one of OS/2, 40 bytes and longer) at 1, 4, 8, 16, 24 or 32 bits,
// uncompressed or with bit masks; nothing for other bitmaps (run-length
// coded, a JPEG or PNG inside, bit counts or sizes that no reader takes).
std::optional<BmpRows> FindBmpRows(const std::uint8_t* head, std::size_t size);
std::optional<BmpRows> BmpRowsOf(const BITMAPFILEHEADER& file, const BITMAPINFOHEADER& info);

// The rows a file of `fileSize` bytes holds: a row counts when all of its
// pixels are there; the last row of the file may lack its padding (the
// padding of the others is there when the next row is).
std::int64_t RowsHeld(const BmpRows& rows, std::uint64_t fileSize);

// The headers from the first bytes of a file, if it has them all: the file
// header and the 40 bytes of an info header, or OS/2's 12, which give the
// width, height, planes and bit count (16-bit, as the readers take them).
bool ParseBmpHeaders(const std::uint8_t* head, std::size_t size, BITMAPFILEHEADER& file, BITMAPINFOHEADER& info);
