// Encodes 24-bit bitmap files, in memory, that the reader reads back byte for
// byte: a 14-byte file header, a 40-byte info header, then the rows bottom-up,
// each padded to a multiple of 4 bytes. Saving them is the output library's job.
#pragma once

#include <cstdint>
#include <vector>

#include "Result.h"

// The whole file for a packed BGR picture of width x height pixels (rows of
// exactly width x 3 bytes, bottom row first), or why it cannot be had: sizes
// must be positive and the file below 4 GiB.
Result<std::vector<std::uint8_t>> EncodeBmp24(const std::uint8_t* pixels, std::int32_t width, std::int32_t height);
