// The row kernels of the fast path of the conversions other than the classic
// one: short loops over one row of a buffer, which ConversionFast.cpp runs
// over the bands of a picture. Built twice from ConversionRowBodies.h, for
// any processor and for AVX2 (ConversionRowsAvx2.cpp), with the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ConversionKernels.h"

namespace conversion_kernels {

// Filter taps that repeat along a row, away from its ends: down, sample g
// takes pixels step x g + offset[k]; up, pixel step x g + phase takes
// samples g + offset[phase][k]; each with weight[...][k], k in taps order.
struct PeriodicDown {
    std::int32_t step, count;
    std::int32_t offset[8], weight[8];
};
struct PeriodicUp {
    std::int32_t step, count;
    std::int32_t offset[4][2], weight[4][2];
};

struct ConversionRowKernels {
    // n pixels of a BGR row into one-byte Y, Cb and Cr rows: libjpeg's fixed
    // point, or the video matrix (also giving the chroma before rounding).
    void (*forwardJpeg)(const std::uint8_t* bgr, std::size_t n, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr);
    void (*forwardVideo)(const VideoMatrix& m, const std::uint8_t* bgr, std::size_t n, std::uint8_t* y,
                         std::uint8_t* cb, std::uint8_t* cr, double* cbExact, double* crExact);
    // n samples as n grey triples.
    void (*triples)(const std::uint8_t* samples, std::size_t n, std::uint8_t* out);
    // The first bytes of n triples as n samples.
    void (*gather)(const std::uint8_t* triples, std::size_t n, std::uint8_t* samples);

    // Down, video: out[g] = the taps' weighted sum of row c (taps[g], in
    // order, from 0); then sum[g] += w x row[g]; then the samples, each sum
    // over its columns' total times the rows' total, rounded.
    void (*filterRow)(const double* c, const DownTaps* taps, std::size_t groups, double* out);
    void (*accumulate)(const double* row, double w, std::size_t n, double* sum);
    void (*finish)(const double* sum, const DownTaps* taps, std::int32_t rowTotal, std::size_t n, std::uint8_t* out);
    // Down, libjpeg: sums[g] += the taps' sum of one row of one-byte samples;
    // then the samples by its rounding rule for hstep x vstep blocks.
    void (*blockSums)(const std::uint8_t* row, const DownTaps* taps, std::size_t groups, std::int32_t* sums);
    // The same for samples [gBegin, gEnd), whose taps repeat.
    void (*filterPeriodic)(const double* c, const PeriodicDown& taps, std::size_t gBegin, std::size_t gEnd,
                           double* out);
    void (*sumsPeriodic)(const std::uint8_t* row, const PeriodicDown& taps, std::size_t gBegin, std::size_t gEnd,
                         std::int32_t* sums);
    void (*jpegRound)(const std::int32_t* sums, std::int32_t hstep, std::int32_t vstep, std::size_t groups,
                      std::uint8_t* out);

    // Up: v[g] = wa x a[g] + wb x b[g] over two one-byte sub-rows; then
    // u[x] = the taps' weighted sum of v (taps[x], in order).
    void (*mixRows)(const std::uint8_t* a, std::int32_t wa, const std::uint8_t* b, std::int32_t wb, std::size_t n,
                    std::int32_t* v);
    void (*mixColumns)(const std::int32_t* v, const UpTaps* taps, std::size_t n, std::int32_t* u);
    // The same for the pixels of samples [gBegin, gEnd), whose taps repeat.
    void (*mixPeriodic)(const std::int32_t* v, const PeriodicUp& taps, std::size_t gBegin, std::size_t gEnd,
                        std::int32_t* u);
    // Each of n pixels given the one-byte sample of its block of `step`.
    void (*spread)(const std::uint8_t* samples, std::int32_t step, std::size_t n, std::uint8_t* out);
    // libjpeg's chroma of n pixels: (u + bias of the pixel's column parity)
    // >> shift.
    void (*jpegChroma)(const std::int32_t* u, std::int32_t biasEven, std::int32_t biasOdd, std::int32_t shift,
                       std::size_t n, std::uint8_t* out);
    // n pixels rebuilt into a BGR row: libjpeg's inverse from one-byte
    // chroma, or the video inverse from chroma sums over `total`.
    void (*rebuildJpeg)(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, std::size_t n,
                        std::uint8_t* bgr);
    void (*rebuildVideo)(const VideoMatrix& m, const std::uint8_t* y, const std::int32_t* cb, const std::int32_t* cr,
                         std::int32_t total, std::size_t n, std::uint8_t* bgr);
};

extern const ConversionRowKernels kBaselineRowKernels;
#if defined(ORTAVEL_HAVE_AVX2_KERNELS)
extern const ConversionRowKernels kAvx2RowKernels;
#endif

// The row kernels a fast path runs (the baseline set where it has no set of
// its own), for code outside the core that calls them one by one.
const ConversionRowKernels& RowKernelsFor(fast_kernels::KernelPath path);

}  // namespace conversion_kernels
