// Saving one file whole: written beside its target and renamed into place
// through OutputFiles, so that a failure never leaves a partial file behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "Result.h"

// Saves any bytes that way; gives why it failed, if it did. Several files
// that must appear all or none go through one OutputFiles instead.
Result<void> SaveFileAtomically(const std::filesystem::path& file, std::vector<std::uint8_t> bytes);

// A packed BGR picture (rows of width x 3 bytes, bottom row first) saved as a
// 24-bit bitmap.
Result<void> SaveBmp24(const std::filesystem::path& file, const std::uint8_t* pixels, std::int32_t width,
                       std::int32_t height);
