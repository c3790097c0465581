// The fused AVX2 pipelines of the conversions other than the classic one:
// each block of pixels is converted, subsampled and rebuilt in registers, so
// that every buffer is written once and nothing is read back, with the bytes
// of the plain kernels of ConversionKernels.h. Each unit is built for AVX2
// alone and chosen only on a processor that has it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Conversion.h"
#include "ConversionKernels.h"
#include "ConversionRows.h"
#include "FastKernels.h"

namespace conversion_kernels {

// Whether a conversion thins its chroma out with libjpeg's box (jpeg and
// jpeg-smooth), whose sub-rows JpegSubRowsAvx2 makes.
constexpr bool UsesLibjpegBox(const Conversion& c)
{
    return c.arithmetic == Arithmetic::Libjpeg && c.downsampler == Downsampler::Libjpeg;
}

// Sub-rows [subRowBegin, subRowEnd) of a libjpeg-box conversion, as the
// convert pass of ConversionPasses makes them; with `recon` (only for
// jpeg's replication) their picture rows rebuilt too, as its pipeline pass.
void JpegSubRowsAvx2(const fast_kernels::Geometry& g, const std::uint8_t* bgr, std::int32_t subRowBegin,
                     std::int32_t subRowEnd, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, std::uint8_t* cbSub,
                     std::uint8_t* crSub, std::uint8_t* recon);

// The words past either end of a chroma row that JpegRebuildRowsAvx2 reads,
// and the scratch words it needs for a geometry.
inline constexpr std::size_t kRowPadding = 16;
constexpr std::size_t JpegRebuildScratch(const fast_kernels::Geometry& g)
{
    return 2 * (static_cast<std::size_t>(g.subWidth) + kRowPadding + 1);
}

// Picture rows [rowBegin, rowEnd) of a conversion in libjpeg's arithmetic
// (jpeg or jpeg-smooth) rebuilt from the Y plane and the whole of both
// subsampled planes, as the rebuild pass of ConversionPasses; `scratch`
// holds JpegRebuildScratch(g) words.
void JpegRebuildRowsAvx2(const Conversion& c, const fast_kernels::Geometry& g, const std::uint8_t* y,
                         const std::uint8_t* cbSub, const std::uint8_t* crSub, std::int32_t rowBegin,
                         std::int32_t rowEnd, std::uint8_t* recon, std::int16_t* scratch);

// --- the bt conversions ------------------------------------------------------

// A code rounded half up from an integer sum n: offset + floor((times n +
// half) / divisor), which is offset + n a / b rounded half up for times =
// 2 a', half = b', divisor = 2 b' (a' / b' the fraction a / b in lowest
// terms). mayTie: some n makes times n + half a multiple of the divisor,
// the exact value a tie.
struct ExactRounding {
    std::int64_t times, half, divisor;
    std::int32_t offset;
    bool mayTie;
};

// What the AVX2 convert pass of a bt conversion under the triangle filter
// needs: the exact codes of ExactVideoFor as integer arithmetic, and the
// double matrix for the ties.
struct VideoPlan {
    VideoMatrix matrix;
    std::int16_t weight[3][3];  // of R, G, B in the sums n of Y, Cb and Cr
    std::int16_t whole;         // Y's weights' sum W: Cb's n is W B less Y's n, Cr's W R less Y's
    ExactRounding pixel[3];     // Y, Cb and Cr of a pixel from its n
    ExactRounding sample[2];    // Cb and Cr samples from the filter's weighted sums of n
};

// The plan of a conversion, or false where that pass does not take it.
bool PlanVideo(const Conversion& conversion, const fast_kernels::Geometry& g, VideoPlan& plan);

// Sub-rows [subRowBegin, subRowEnd) of a planned bt conversion, as the
// convert pass of ConversionPasses makes them (a band converts the rows on
// either side of it that its filters read itself). `periodic` holds the
// filter's taps across for samples [first, last); `scratch` holds
// VideoScratchWords(conversion, g) zeros.
std::size_t VideoScratchWords(const Conversion& conversion, const fast_kernels::Geometry& g);
void VideoSubRowsAvx2(const Conversion& conversion, const VideoPlan& plan, const fast_kernels::Geometry& g,
                      const PeriodicDown& periodic, std::size_t first, std::size_t last, const std::uint8_t* bgr,
                      std::int32_t subRowBegin, std::int32_t subRowEnd, std::uint8_t* y, std::uint8_t* cb,
                      std::uint8_t* cr, std::uint8_t* cbSub, std::uint8_t* crSub, std::int32_t* scratch);

// --- the bt conversions' rebuild under bilinear upsampling -------------------

// The float arithmetic of VideoRebuildRowsAvx2 (VideoRebuildPlan.cpp says
// why its codes are the plain kernels'): each channel of B, G, R is
// ((luma Y + constant) + cb Cb) + cr Cr from a pixel's Y and its chroma
// sums: 65536 times (the channel's value, plus a half and a little more),
// so that its code is the high word and its fraction the low one.
struct VideoRebuildArithmetic {
    float luma, cb[3], cr[3], constant[3];  // by channel: B, G, R
    std::int32_t fraction;                  // the fraction bits that are all zero near a tie
    VideoMatrix matrix;                     // for pixels near a tie
    std::int32_t total;                     // of the chroma sums' weights
};

// The arithmetic for a matrix and a total of weights, or false where the
// float arithmetic cannot be proven to give the plain kernels' codes.
bool PlanRebuildArithmetic(const VideoMatrix& m, std::int32_t total, VideoRebuildArithmetic& a);

// The chroma sub-rows that VideoRebuildRowsAvx2 widens into words hold two
// words before their samples (the mirrored ones that the first pixels'
// taps read) and kMixedRowTail words after them (the mirrored ones, then
// the words that a row's last block of 16 pixels loads).
inline constexpr std::int32_t kMirrorWords = 2;
inline constexpr std::size_t kMixedRowTail = 24;
// The sub-rows it filters across hold a word per pixel and kPixelRowTail
// more, which the filter's last 32 pixels write and a row's last block of
// 16 pixels loads.
inline constexpr std::size_t kPixelRowTail = 32;

// What the rebuild pass of a bt conversion under bilinear upsampling
// needs: the columns' taps, which repeat from block to block once the
// mirrored samples past the ends are stored beside a row, and the
// arithmetic.
struct VideoRebuildPlan {
    std::int32_t step;          // pixels a sample across
    std::int32_t offset[4][2];  // by phase in the block: its two taps' samples, from the block's own
    std::int16_t weight[4][2];
    std::int32_t before[kMirrorWords], after[kMirrorWords];  // the samples stored at -1, -2 and at n, n + 1
    VideoRebuildArithmetic arithmetic;
};

// The plan of a conversion's picture rows [rowBegin, rowEnd) from its
// columns' repeating taps, or false where that pass does not take them.
bool PlanVideoRebuild(const Conversion& c, const fast_kernels::Geometry& g, const PeriodicUp& periodic,
                      std::int32_t rowBegin, std::int32_t rowEnd, VideoRebuildPlan& plan);

// The scratch words of VideoRebuildRowsAvx2: two sub-rows of each chroma
// plane filtered across, and one sub-row as words with its mirrored ends.
constexpr std::size_t VideoRebuildScratch(const fast_kernels::Geometry& g)
{
    const auto w = static_cast<std::size_t>(g.width), sw = static_cast<std::size_t>(g.subWidth);
    return 4 * (w + kPixelRowTail) + kMirrorWords + sw + kMixedRowTail;
}

// Picture rows [rowBegin, rowEnd) of a planned conversion rebuilt from the
// Y plane and the whole of both subsampled planes, as the rebuild pass of
// ConversionPasses; `scratch` holds VideoRebuildScratch(g) words.
void VideoRebuildRowsAvx2(const Conversion& c, const VideoRebuildPlan& plan, const fast_kernels::Geometry& g,
                          const std::uint8_t* y, const std::uint8_t* cbSub, const std::uint8_t* crSub,
                          std::int32_t rowBegin, std::int32_t rowEnd, std::uint8_t* recon, std::int16_t* scratch);

// n pixels rebuilt from their Y and chroma sums by that pass's arithmetic.
void RebuildPixelsAvx2(const VideoRebuildArithmetic& a, const std::uint8_t* y, const std::int16_t* cb,
                       const std::int16_t* cr, std::size_t n, std::uint8_t* bgr);

}  // namespace conversion_kernels
