// The inner loops of the metrics, behind one table chosen once at run time:
// the baseline set runs on any processor, the AVX2 set (its own unit, the
// only one built for AVX2) where the processor has it. Both do the same float
// operations in the same order, so they give the same numbers bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace metric_kernels {

// The usual SSIM window: 11 taps of a Gaussian.
inline constexpr int kWindow = 11;
// Window positions per strip of columns: narrow enough that a tile's rings
// of filtered rows stay in the second-level cache, and the rows that one pass
// reads together in the first.
inline constexpr int kStripPositions = 256;
// Floats from one ring row to the next: a constant, so that one pointer and
// fixed offsets reach every row of the window; a little more than a strip,
// as at a power-of-two pitch the window's rows would crowd into a few sets.
inline constexpr std::size_t kPitch = kStripPositions + 16;

// Error sums of a run of pixels, per channel in the order red, green, blue.
struct ErrorSums {
    std::uint64_t squaredError[3]{};
    int maxError[3]{};
    std::uint64_t changedPixels = 0;
};

struct MetricKernels {
    // The horizontal pass: out[j] = sum over k of weights[k] x in[j + k],
    // j < count, written to out and to out + copy (a ring keeps rows twice).
    void (*filterRow)(const float* in, const float* weights, int length, float* out, std::size_t copy, int count);
    // The vertical pass over `length` rows kPitch apart, from `top` down.
    void (*filterColumns)(const float* top, const float* weights, int length, float* out, int count);
    // Sums of the SSIM map over one row of window positions, or over two or
    // four that follow one another, from the horizontally filtered rings of
    // y, y^2 and xy and the original's means mx and mxx. More rows at once
    // read each ring row fewer times; a row's sum is the same either way.
    void (*ssimRowSums1)(const float* y, const float* yy, const float* xy, const float* weights, int length,
                         const float* mx, const float* mxx, int count, double* sums);
    void (*ssimRowSums2)(const float* y, const float* yy, const float* xy, const float* weights, int length,
                         const float* mx, const float* mxx, int count, double* sums);
    void (*ssimRowSums4)(const float* y, const float* yy, const float* xy, const float* weights, int length,
                         const float* mx, const float* mxx, int count, double* sums);
    // One channel (0 blue, 1 green, 2 red in memory) of `count` BGR pixels as
    // floats, its squares and, given the original's channel x, its products
    // with x.
    void (*readRow)(const std::uint8_t* pixels, std::size_t channel, const float* x, float* out, float* squares,
                    float* products, int count);
    // Adds the squared and largest errors and the changed pixels of a run of
    // `pixels` BGR pixels of a against b to sums.
    void (*measureErrors)(const std::uint8_t* a, const std::uint8_t* b, std::size_t pixels, ErrorSums& sums);
};

enum class MetricPath { Baseline, Avx2 };

// True when this processor (and this build) can run the path.
bool IsSupported(MetricPath path);
// The kernels of a supported path (the baseline set for any other).
const MetricKernels& KernelsFor(MetricPath path);
// The fastest supported set, found once from the processor's features.
const MetricKernels& BestKernels();

}  // namespace metric_kernels
