// Writes 24-bit bitmap files that the reader reads back byte for byte: a
// 14-byte file header, a 40-byte info header, then the rows bottom-up, each
// padded to a multiple of 4 bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Result.h"

// The whole file for a packed BGR picture of width x height pixels (rows of
// exactly width x 3 bytes, bottom row first), or why it cannot be had: sizes
// must be positive and the file below 4 GiB.
Result<std::vector<std::uint8_t>> EncodeBmp24(const std::uint8_t* pixels, std::int32_t width, std::int32_t height);

// Saves the picture to `file` through OutputFiles: a failure never leaves a
// partial file behind. Gives why it failed, if it did.
Result<void> SaveBmp24(const std::filesystem::path& file, const std::uint8_t* pixels, std::int32_t width,
                       std::int32_t height);

// Saves any bytes the same way. Several files that must appear all or none
// go through one OutputFiles instead.
Result<void> SaveFileAtomically(const std::filesystem::path& file, std::vector<std::uint8_t> bytes);
