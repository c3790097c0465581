// Writes 24-bit bitmap files that the reader reads back byte for byte: a
// 14-byte file header, a 40-byte info header, then the rows bottom-up, each
// padded to a multiple of 4 bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The whole file for a packed BGR picture of width x height pixels (rows of
// exactly width x 3 bytes, bottom row first). Sizes must be positive and the
// file below 4 GiB; otherwise the result is empty.
std::vector<std::uint8_t> EncodeBmp24(const std::uint8_t* pixels, std::int32_t width, std::int32_t height);

// Saves the picture to `file`. It is written to a temporary file in the same
// folder and renamed over the target only when complete, so a failure never
// leaves a partial file behind. Gives an empty string on success, otherwise
// why it failed.
std::string SaveBmp24(const std::filesystem::path& file, const std::uint8_t* pixels, std::int32_t width,
                      std::int32_t height);

// Saves any bytes the same way: temporary file, then rename. Several files
// that must appear all or none go through OutputFiles instead.
std::string SaveFileAtomically(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);
