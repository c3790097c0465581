// The pixel arithmetic of every conversion but the classic one (whose
// kernels are those of Kernels.h), as plain code: the reference that the
// fast kernels must give byte for byte. Standard C++ only.
//
// Plane sizes are rounded up (a last, partial block gets a sample of its
// own), as libjpeg and video pipelines make them. Planes are grey-triple
// planes, as everywhere in the converter.
//
// Each step is written as a function of one sample or one pixel, so that a
// region or a single pixel (a tooltip) can be worked out on its own with the
// very same arithmetic; the row kernels at the end walk whole planes.
//
// The converter's buffers hold a bitmap's rows, the bottom row first, but
// blocks and sitings count from the picture's top row, as an encoder sees
// the picture: in the functions of one sample or pixel, rows (y, gy) count
// from the top.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "ColourTables.h"
#include "Conversion.h"
#include "FastKernels.h"

namespace conversion_kernels {

using fast_kernels::Geometry;

// The sizes and steps of a conversion of a width x height picture under a
// scheme: the classic conversion's rounded-down sizes, or rounded-up ones.
Geometry ConversionGeometry(const Conversion& conversion, std::int32_t width, std::int32_t height,
                            const SamplingScheme& scheme);

// --- libjpeg's fixed point --------------------------------------------------

struct Ycc {
    std::uint8_t y, cb, cr;
};
constexpr Ycc JpegForward(std::uint8_t b, std::uint8_t g, std::uint8_t r)
{
    const std::int32_t R = r, G = g, B = b;
    return {static_cast<std::uint8_t>((19595 * R + 38470 * G + 7471 * B + 32768) >> 16),
            static_cast<std::uint8_t>((-11059 * R - 21709 * G + 32768 * B + (128 << 16) + 32767) >> 16),
            static_cast<std::uint8_t>((32768 * R - 27439 * G - 5329 * B + (128 << 16) + 32767) >> 16)};
}

// A rebuilt pixel's channels before they are clamped to 0..255.
struct Rgb {
    std::int32_t r, g, b;
};
constexpr Rgb JpegInverse(std::int32_t y, std::int32_t cb, std::int32_t cr)
{
    const std::int32_t Cb = cb - 128, Cr = cr - 128;
    return {y + ((91881 * Cr + 32768) >> 16), y + ((-22554 * Cb + 32768 - 46802 * Cr) >> 16),
            y + ((116130 * Cb + 32768) >> 16)};
}

constexpr std::uint8_t ClampByte(std::int32_t v)
{
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// --- the video matrices, in double ------------------------------------------

// Forward rows Y, Cb, Cr over columns R, G, B (codes, offsets included);
// inverse rows R, G, B over Y - yOffset, Cb - 128, Cr - 128.
struct VideoMatrix {
    double forward[3][3];
    double yOffset;
    double inverse[3][3];
};
VideoMatrix MatrixFor(const Conversion& conversion);

struct Exact {
    double y, cb, cr;
};
// A pixel's codes before rounding: ((R a + G b) + B c) + offset, each
// product and sum rounded on its own.
inline Exact VideoForward(const VideoMatrix& m, std::uint8_t b, std::uint8_t g, std::uint8_t r)
{
    const double R = r, G = g, B = b;
    const auto& f = m.forward;
    return {((R * f[0][0] + G * f[0][1]) + B * f[0][2]) + m.yOffset,
            ((R * f[1][0] + G * f[1][1]) + B * f[1][2]) + kChromaOffset,
            ((R * f[2][0] + G * f[2][1]) + B * f[2][2]) + kChromaOffset};
}

// Rounded once, half up, before any clamping.
inline std::int32_t RoundHalfUp(double v)
{
    return static_cast<std::int32_t>(std::floor(v + 0.5));
}
inline std::uint8_t ToCode(double v)
{
    return ClampByte(RoundHalfUp(v));
}

// A rebuilt pixel before rounding, from its Y code and its chroma (which the
// upsampler may have left between codes).
struct ExactRgb {
    double r, g, b;
};
inline ExactRgb VideoInverse(const VideoMatrix& m, std::uint8_t y, double cb, double cr)
{
    const double Y = y - m.yOffset, Cb = cb - kChromaOffset, Cr = cr - kChromaOffset;
    const auto& v = m.inverse;
    return {(Y * v[0][0] + Cb * v[0][1]) + Cr * v[0][2], (Y * v[1][0] + Cb * v[1][1]) + Cr * v[1][2],
            (Y * v[2][0] + Cb * v[2][1]) + Cr * v[2][2]};
}

// The same, exactly: with Kr and Kb whole ten-thousandths, a pixel's code
// before rounding is offset + n a / b, n the integer sum of its channels
// with the weights below (Kg = 10000 - Kr - Kb):
//   Y:  n = Kr R + Kg G + Kb B,              a / b = ys / 10000
//   Cb: n = -Kr R - Kg G + (10000 - Kb) B,   a / b = cs / (2 (10000 - Kb))
//   Cr: n = (10000 - Kr) R - Kg G - Kb B,    a / b = cs / (2 (10000 - Kr))
// ys and cs being 219 / 255 and 224 / 255 in the limited range and 1 in the
// full one, the offsets yOffset and 128. A filtered sample is offset +
// N a / (b W), N the filter's integer weighted sum of its pixels' n and W
// its total weight. VideoForward and VideoSample give these values within
// far less than 1e-9 of a code.
struct ExactCode {
    std::int32_t weight[3];  // of R, G, B
    std::int64_t a, b;
    std::int32_t offset;
};
struct ExactVideo {
    ExactCode y, cb, cr;
};
ExactVideo ExactVideoFor(const Conversion& conversion);

// A pixel's codes by the double arithmetic (VideoForward, then ToCode), for
// code built for other processors to call.
Ycc VideoCodes(const VideoMatrix& m, std::uint8_t b, std::uint8_t g, std::uint8_t r);

// --- filter taps along one axis ---------------------------------------------

// Index p of an axis n long, mirrored at both ends about the outer edges of
// the end pixels (-1 is 0, n is n - 1), as often as it takes.
constexpr std::int32_t Mirror(std::int32_t p, std::int32_t n)
{
    if (p >= 0 && p < n) return p;
    const std::int32_t period = 2 * n;
    p %= period;
    if (p < 0) p += period;
    return p < n ? p : period - 1 - p;
}

// The pixels along one axis that one chroma sample is made of, with integer
// weights; the sample is their weighted sum divided by `total` (for the
// libjpeg box the sum itself, rounded by its own rule).
struct DownTaps {
    std::int32_t count = 0;
    std::int32_t pixel[8] = {};
    std::int32_t weight[8] = {};
    std::int32_t total = 0;
};
DownTaps DownsampleTaps(Downsampler downsampler, std::int32_t step, bool coSited, std::int32_t sample,
                        std::int32_t pixels);

// The samples along one axis that one pixel's chroma is made of, with integer
// weights summing to `total`.
struct UpTaps {
    std::int32_t count = 0;
    std::int32_t sample[2] = {};
    std::int32_t weight[2] = {};
    std::int32_t total = 1;
};
// Whether libjpeg's fancy upsampler filters this axis (it does for 4:2:2,
// 4:2:0 and 4:4:0 only, and not across chroma rows of two samples or fewer).
bool FancyColumns(const Geometry& g);
bool FancyRows(const Geometry& g);
UpTaps UpsampleColumnTaps(const Conversion& conversion, const Geometry& g, std::int32_t x);
UpTaps UpsampleRowTaps(const Conversion& conversion, const Geometry& g, std::int32_t y);

// --- one sample, one pixel ----------------------------------------------------

// Sample (gx, gy) of a subsampled plane under the libjpeg box, from the
// full-size plane that plane(x, y) reads (codes 0..255), given the taps of
// its column and row.
template <typename Plane>
std::uint8_t JpegSample(const Geometry& g, const Plane& plane, const DownTaps& columns, const DownTaps& rows,
                        std::int32_t gx)
{
    std::int32_t sum = 0;
    for (std::int32_t j = 0; j < rows.count; ++j)
        for (std::int32_t k = 0; k < columns.count; ++k) sum += plane(columns.pixel[k], rows.pixel[j]);
    // 2x1: bias 0, 1 alternating along the row; 2x2: 1, 2; else half the count.
    if (g.hstep == 2 && g.vstep == 1) return static_cast<std::uint8_t>((sum + (gx & 1)) >> 1);
    if (g.hstep == 2 && g.vstep == 2) return static_cast<std::uint8_t>((sum + 1 + (gx & 1)) >> 2);
    const std::int32_t n = g.hstep * g.vstep;
    return static_cast<std::uint8_t>((sum + n / 2) / n);
}

// The taps of column gx and row gy.
DownTaps DownsampleColumnTaps(const Conversion& conversion, const Geometry& g, std::int32_t gx);
DownTaps DownsampleRowTaps(const Conversion& conversion, const Geometry& g, std::int32_t gy);

// Sample (gx, gy) of a subsampled plane under the triangle or box filter,
// before rounding, from the unrounded chroma that chroma(x, y) gives: each
// row of taps summed first, then the rows.
template <typename Chroma>
double VideoSample(const Chroma& chroma, const DownTaps& columns, const DownTaps& rows)
{
    double sum = 0.0;
    for (std::int32_t j = 0; j < rows.count; ++j) {
        double row = 0.0;
        for (std::int32_t k = 0; k < columns.count; ++k)
            row += columns.weight[k] * chroma(columns.pixel[k], rows.pixel[j]);
        sum += rows.weight[j] * row;
    }
    return sum / (static_cast<double>(columns.total) * rows.total);
}
template <typename Chroma>
double VideoSample(const Conversion& conversion, const Geometry& g, const Chroma& chroma, std::int32_t gx,
                   std::int32_t gy)
{
    return VideoSample(chroma, DownsampleColumnTaps(conversion, g, gx), DownsampleRowTaps(conversion, g, gy));
}

// Sample (gx, gy) of the Cb (red false) or Cr plane of a picture under the
// triangle or box filter, by the double arithmetic (VideoSample, then
// ToCode), for code built for other processors to call.
std::uint8_t VideoSampleCode(const Conversion& conversion, const Geometry& g, const VideoMatrix& m,
                             const std::uint8_t* bgr, bool red, std::int32_t gx, std::int32_t gy);

// Pixel (x, y)'s chroma from the stored samples that sample(gx, gy) reads, as
// a weighted sum with its total weight.
struct Upsampled {
    std::int32_t sum, total;
};
template <typename Samples>
Upsampled UpsampledChroma(const Samples& sample, const UpTaps& columns, const UpTaps& rows)
{
    std::int32_t sum = 0;
    for (std::int32_t j = 0; j < rows.count; ++j) {
        std::int32_t row = 0;
        for (std::int32_t k = 0; k < columns.count; ++k)
            row += columns.weight[k] * sample(columns.sample[k], rows.sample[j]);
        sum += rows.weight[j] * row;
    }
    return {sum, columns.total * rows.total};
}
template <typename Samples>
Upsampled UpsampledChroma(const Conversion& conversion, const Geometry& g, const Samples& sample, std::int32_t x,
                          std::int32_t y)
{
    return UpsampledChroma(sample, UpsampleColumnTaps(conversion, g, x), UpsampleRowTaps(conversion, g, y));
}

// libjpeg's rounding of the upsampled chroma sums of picture row y (from
// the top): (sum + bias) >> shift, the bias by the pixel's column parity.
// The fancy upsampler's h2v1 and h1v2 round 1, 2 by the pixel's parity
// along the axis, its h2v2 8, 7 by its column's; a sample taken as it is
// (total weight 1) is not rounded.
struct JpegRounding {
    std::int32_t biasEven, biasOdd, shift;
};
JpegRounding JpegRoundingFor(const Conversion& conversion, const Geometry& g, std::int32_t y);

// libjpeg's chroma for pixel (x, y): its block's sample, or under the fancy
// upsampler the filtered sum, rounded.
std::uint8_t JpegChroma(const Conversion& conversion, const Geometry& g, Upsampled u, std::int32_t x, std::int32_t y);

// --- whole rows ---------------------------------------------------------------

// Converts the picture rows of sub-rows [subRowBegin, subRowEnd) (the vstep
// rows of each, and for the last sub-row any row below it) into the
// full-size planes, then makes those sub-rows of both subsampled planes.
// The bt conversions read the source around them; jpeg reads the planes.
void ConvertSubRows(const Conversion& conversion, const Geometry& g, const std::uint8_t* bgr, std::int32_t subRowBegin,
                    std::int32_t subRowEnd, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, std::uint8_t* cbSub,
                    std::uint8_t* crSub);

// Rebuilds picture rows [rowBegin, rowEnd) from the full-size Y plane and
// both subsampled planes (all of them: the filters read across sub-rows).
void RebuildRows(const Conversion& conversion, const Geometry& g, const std::uint8_t* y, const std::uint8_t* cbSub,
                 const std::uint8_t* crSub, std::int32_t rowBegin, std::int32_t rowEnd, std::uint8_t* recon);

// The picture rows whose full-size samples sub-rows [subRowBegin, subRowEnd)
// are made from in ConvertSubRows.
struct Rows {
    std::int32_t begin, end;
};
Rows RowsOfSubRows(const Geometry& g, std::int32_t subRowBegin, std::int32_t subRowEnd);

}  // namespace conversion_kernels
