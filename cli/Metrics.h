// How far rebuilt pictures are from their original: PSNR, SSIM, the largest
// error and the share of pixels that changed. Pictures are packed BGR, rows of
// exactly width x 3 bytes; the row order does not matter as long as both
// pictures share it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// Per channel in the order red, green, blue.
struct PictureMetrics {
    std::array<double, 3> psnr{};  // dB; +infinity when the channel is identical
    double psnrAll = 0;            // over all channels together
    std::array<double, 3> ssim{};  // mean SSIM of each channel
    double ssimAll = 0;            // mean of the three
    std::array<int, 3> maxError{};
    double changed = 0;  // share of pixels with any channel different
};

struct MeasureOptions {
    unsigned threads = 1;
    bool ssim = true;  // SSIM is by far the costliest part; the others are one pass
};

// Measures every reconstruction against the original. The work is split into
// bands of rows of fixed size, so the results do not depend on the number of
// threads. Sizes must be positive.
std::vector<PictureMetrics> MeasurePictures(const std::uint8_t* original,
                                            std::span<const std::uint8_t* const> reconstructions, std::int32_t width,
                                            std::int32_t height, const MeasureOptions& options = {});

PictureMetrics MeasurePicture(const std::uint8_t* original, const std::uint8_t* reconstruction, std::int32_t width,
                              std::int32_t height, const MeasureOptions& options = {});

// PSNR of 8-bit samples for a summed squared error over `samples` samples.
double PsnrFromSquaredError(std::uint64_t squaredError, std::uint64_t samples);
