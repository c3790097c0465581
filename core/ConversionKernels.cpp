/*
 * Turns rows of BGR pixels into Y, Cb and Cr planes, reduces the chroma planes to sub-rows, and
 * rebuilds BGR from Y and the reduced chroma, one pixel at a time. The conversion's settings
 * become plain data first: a geometry, a matrix, and for each axis a short list of positions and
 * integer weights (taps). ConvertSubRows and RebuildRows then apply column taps crossed with row
 * taps. Nothing is kept between calls; the caller's buffers carry the data, so the Y rows and
 * chroma sub-rows that a rebuilt row reads must be written before it. Buffers are indexed by
 * stored row, bottom first, while taps and rounding count from the top.
 */
#include "ConversionKernels.h"

#include <cstdlib>
#include <vector>

#include "Kernels.h"

namespace conversion_kernels {

namespace {

using kernels::PutTriple;

// Holds for a >= 0 and b > 0, as sizes and steps are: 5 over 2 gives 2 + 1 = 3. For a negative a
// the division already rounds up, so the added 1 would be too much.
constexpr std::int32_t CeilDiv(std::int32_t a, std::int32_t b)
{
    return a / b + (a % b != 0);
}

// C++ division rounds towards zero, so 1 comes off when there is a remainder and the signs differ:
// -1 over 4 gives 0 - 1 = -1. AxisTaps needs this for pixels before the first sample's centre.
constexpr std::int32_t FloorDiv(std::int32_t a, std::int32_t b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// Luma weights Kr and Kb of a matrix, exactly, in ten-thousandths.
struct LumaWeights {
    std::int32_t kr, kb;
};
constexpr LumaWeights WeightsOf(ColourMatrix m)
{
    switch (m) {
        case ColourMatrix::Bt709:
            return {2126, 722};
        case ColourMatrix::Bt2020:
            return {2627, 593};
        case ColourMatrix::Bt601:
        case ColourMatrix::Classic:
            break;
    }
    // Bt601 and Classic arrive here and share one pair of weights.
    return {2990, 1140};
}

// Byte offset of a pixel in a buffer of three bytes a pixel with no padding between rows: width
// 10, x 2, row 1 gives 3 * 12 = 36. The casts come before the products, so that a large picture
// doesn't overflow 32 bits.
std::size_t At(std::int32_t width, std::int32_t x, std::int32_t row)
{
    return std::size_t{3} *
           (static_cast<std::size_t>(width) * static_cast<std::size_t>(row) + static_cast<std::size_t>(x));
}

// Rows are the converter's, a bitmap's bottom row first; blocks and sitings
// count from the picture's top row, as encoders see it. A row from the top,
// in memory.
constexpr std::int32_t Stored(std::int32_t rowFromTop, std::int32_t rows)
{
    // The mapping is its own inverse, so the same call turns a stored row into a row from the top
    // and back.
    return rows - 1 - rowFromTop;
}

void ConvertRow(const Conversion& c, const VideoMatrix& m, const std::uint8_t* bgr, std::int32_t width,
                std::int32_t row, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr)
{
    for (std::int32_t x = 0; x < width; ++x) {
        // One offset serves the source and all three planes, since they share the picture's
        // layout.
        const std::size_t i = At(width, x, row);
        Ycc s{};
        if (c.arithmetic == Arithmetic::Libjpeg) {
            s = JpegForward(bgr[i], bgr[i + 1], bgr[i + 2]);
        } else {
            const Exact e = VideoForward(m, bgr[i], bgr[i + 1], bgr[i + 2]);
            s = {ToCode(e.y), ToCode(e.cb), ToCode(e.cr)};
        }
        PutTriple(y + i, s.y);
        PutTriple(cb + i, s.cb);
        PutTriple(cr + i, s.cr);
    }
}

// The unrounded Cb (red false) or Cr of pixel (x, top) of a picture.
auto ChromaOf(const VideoMatrix& m, const std::uint8_t* bgr, std::int32_t w, std::int32_t h, bool red)
{
    // The matrix is held by reference, so the returned function must not outlive it.
    return [&m, bgr, w, h, red](std::int32_t x, std::int32_t top) {
        const std::uint8_t* p = bgr + At(w, x, Stored(top, h));
        const Exact e = VideoForward(m, p[0], p[1], p[2]);
        return red ? e.cr : e.cb;
    };
}

}  // namespace

Geometry ConversionGeometry(const Conversion& conversion, std::int32_t width, std::int32_t height,
                            const SamplingScheme& scheme)
{
    if (conversion.IsClassic()) return fast_kernels::SchemeGeometry(width, height, scheme);
    // Rounding up gives a partial last block a sample of its own: 5 pixels at a step of 2 make 3
    // samples.
    return {
        width,           height, CeilDiv(width, scheme.nHorzStep), CeilDiv(height, scheme.nVertStep), scheme.nHorzStep,
        scheme.nVertStep};
}

VideoMatrix MatrixFor(const Conversion& conversion)
{
    // A whole number of ten-thousandths over 10000.0 is the double nearest
    // the decimal, as the literal 0.2126 is.
    const LumaWeights w = WeightsOf(conversion.matrix);
    const double kr = w.kr / 10000.0, kb = w.kb / 10000.0;
    // Taken as the remainder, so that the Y weights add up to 1 and white reaches the top luma
    // code: 16 + 219 = 235 in limited range.
    const double kg = 1.0 - kr - kb;
    const bool limited = conversion.range == CodeRange::Limited;
    // Codes per unit of E'Y and of E'Cb, E'Cr, over the 255 of an RGB byte.
    const double ys = limited ? 219.0 / 255.0 : 1.0;
    const double cs = limited ? 224.0 / 255.0 : 1.0;
    // B - Y spans -(1 - kb) to 1 - kb, so dividing by twice that brings Cb to -0.5..0.5; Cr
    // likewise with kr. This is why blue's weight in Cb and red's in Cr are exactly 0.5 before
    // scaling.
    const double cbDiv = 2.0 * (1.0 - kb), crDiv = 2.0 * (1.0 - kr);
    // Forward rows are Y, Cb, Cr over R, G, B; inverse rows are R, G, B over Y, Cb, Cr. The
    // inverse's green row comes from solving Y = kr R + kg G + kb B for G, hence the division by
    // kg. The two tables must change together, or the round trip breaks.
    return {
        {{kr * ys, kg * ys, kb * ys},
         {-kr / cbDiv * cs, -kg / cbDiv * cs, 0.5 * cs},
         {0.5 * cs, -kg / crDiv * cs, -kb / crDiv * cs}},
        limited ? 16.0 : 0.0,
        {{1.0 / ys, 0.0, crDiv / cs},
         {1.0 / ys, -cbDiv * kb / kg / cs, -crDiv * kr / kg / cs},
         {1.0 / ys, cbDiv / cs, 0.0}},
    };
}

ExactVideo ExactVideoFor(const Conversion& conversion)
{
    const auto [kr, kb] = WeightsOf(conversion.matrix);
    const std::int32_t kg = 10000 - kr - kb;
    const bool limited = conversion.range == CodeRange::Limited;
    // ys and cs as a fraction: 219 / 255 and 224 / 255, or 1.
    const std::int64_t ys = limited ? 219 : 1, cs = limited ? 224 : 1, over = limited ? 255 : 1;
    // The forward rows of MatrixFor in whole numbers: each coefficient is weight * scale /
    // divisor. Red in limited Bt709 luma is 2126 * 219 / 2550000, which is 0.2126 * 219 / 255. In
    // the chroma rows the ten-thousandths of weight and divisor cancel, leaving 2 * (10000 - kb)
    // or 2 * (10000 - kr).
    return {{{kr, kg, kb}, ys, over * 10000, limited ? 16 : 0},
            {{-kr, -kg, 10000 - kb}, cs, over * 2 * (10000 - kb), 128},
            {{10000 - kr, -kg, -kb}, cs, over * 2 * (10000 - kr), 128}};
}

Ycc VideoCodes(const VideoMatrix& m, std::uint8_t b, std::uint8_t g, std::uint8_t r)
{
    const Exact e = VideoForward(m, b, g, r);
    return {ToCode(e.y), ToCode(e.cb), ToCode(e.cr)};
}

// Lists the pixels along one axis that make up one sample. The weights are not normalised; total
// holds their sum for the caller to divide by. A pixel may be listed more than once at an edge.
DownTaps DownsampleTaps(Downsampler downsampler, std::int32_t step, bool coSited, std::int32_t sample,
                        std::int32_t pixels)
{
    DownTaps t;
    const std::int32_t first = sample * step;
    const auto add = [&t](std::int32_t pixel, std::int32_t weight) {
        t.pixel[t.count] = pixel;
        t.weight[t.count] = weight;
        t.total += weight;
        ++t.count;
    };
    switch (downsampler) {
        // The total stays equal to step at the edge: with 6 pixels and a step of 4, sample 1 takes
        // pixels 4, 5, 5, 5, where Box takes just 4 and 5.
        case Downsampler::Libjpeg:
            // The right and bottom edges repeat the last pixel.
            for (std::int32_t k = 0; k < step; ++k) add(std::min(first + k, pixels - 1), 1);
            break;
        case Downsampler::Box:
            // A last, partial block: the mean of the pixels it has.
            for (std::int32_t k = 0; k < step && first + k < pixels; ++k) add(first + k, 1);
            break;
        case Downsampler::Triangle: {
            // Weights step - |p - centre|, doubled so that a centre between
            // two pixels stays whole: [1,3,3,1] and [1,2,1] for two pixels a
            // sample, [1,3,5,7,7,5,3,1] and [1,2,3,4,3,2,1] for four.
            const std::int32_t twiceCentre = 2 * first + (coSited ? 0 : step - 1);
            // The range is wider than the filter, and the test for a positive weight trims it. For
            // sample 0 at a step of 2, centred, twiceCentre is 1 and pixels -1 to 2 weigh 1, 3, 3,
            // 1. A position outside the picture keeps its weight and only its pixel is mirrored,
            // so the total is the same for every sample.
            for (std::int32_t p = first - step; p <= first + 2 * step; ++p) {
                const std::int32_t weight = 2 * step - std::abs(2 * p - twiceCentre);
                if (weight > 0) add(Mirror(p, pixels), weight);
            }
            break;
        }
        case Downsampler::Classic:
            add(first, 1);
            break;
    }
    return t;
}

DownTaps DownsampleColumnTaps(const Conversion& conversion, const Geometry& g, std::int32_t gx)
{
    return DownsampleTaps(conversion.downsampler, g.hstep, CoSitedColumns(conversion.siting), gx, g.width);
}

// gy counts from the top, so a stored sub-row must go through Stored first.
DownTaps DownsampleRowTaps(const Conversion& conversion, const Geometry& g, std::int32_t gy)
{
    return DownsampleTaps(conversion.downsampler, g.vstep, CoSitedRows(conversion.siting), gy, g.height);
}

// The taps, the rounding and the choice of rebuild loop all rest on this test and on FancyRows.
// They must agree, or a weighted sum would be shifted by the wrong count.
bool FancyColumns(const Geometry& g)
{
    return g.hstep == 2 && g.subWidth > 2;
}

// With two pixels a sample across, rows are filtered only if columns are, so chroma too narrow for
// the column filter is replicated both ways.
bool FancyRows(const Geometry& g)
{
    return g.vstep == 2 && (g.hstep == 1 || FancyColumns(g));
}

namespace {

// Gives the one or two samples that pixel p draws on, with weights that add up to the last field.
UpTaps AxisTaps(Upsampler upsampler, std::int32_t step, bool coSited, bool fancy, std::int32_t p, std::int32_t samples)
{
    if (step == 1) return {1, {p, 0}, {1, 0}, 1};
    switch (upsampler) {
        case Upsampler::LibjpegFancy: {
            if (!fancy) break;
            // 3/4 of the nearer sample, 1/4 of the next one on the pixel's side.
            const std::int32_t near = p / 2, far = std::clamp(p % 2 == 0 ? near - 1 : near + 1, 0, samples - 1);
            // At the picture's edge the clamp makes far equal near, so that sample gets the full
            // 4/4. Inside, pixel 4 takes samples 2 and 1, and pixel 5 takes 2 and 3.
            return {2, {near, far}, {3, 1}, 4};
        }
        case Upsampler::Bilinear: {
            // The pixel's place among the samples in 1/(2 step): p / step
            // co-sited, (p + 1/2) / step - 1/2 centred.
            const std::int32_t num = coSited ? 2 * p : 2 * p + 1 - step, den = 2 * step;
            // For p = 0, centred at a step of 2, num is -1 and den 4, so i0 is -1 and frac 3:
            // weight 1 on the mirrored sample and 3 on sample 0. Flooring keeps frac in 0..den -
            // 1, so no weight is negative.
            const std::int32_t i0 = FloorDiv(num, den), frac = num - i0 * den;
            return {2, {Mirror(i0, samples), Mirror(i0 + 1, samples)}, {den - frac, frac}, den};
        }
        case Upsampler::Replicate:
            break;
    }
    // Replication, which also serves LibjpegFancy on an axis where its filter does not apply.
    return {1, {p / step, 0}, {1, 0}, 1};
}

}  // namespace

UpTaps UpsampleColumnTaps(const Conversion& conversion, const Geometry& g, std::int32_t x)
{
    return AxisTaps(conversion.upsampler, g.hstep, CoSitedColumns(conversion.siting), FancyColumns(g), x, g.subWidth);
}

UpTaps UpsampleRowTaps(const Conversion& conversion, const Geometry& g, std::int32_t y)
{
    return AxisTaps(conversion.upsampler, g.vstep, CoSitedRows(conversion.siting), FancyRows(g), y, g.subHeight);
}

// The shift matches the taps' total: 16 when both axes are filtered, 4 for one, 1 for none. The
// bias alternates so that ties don't all round the same way: samples 100 and 102 give 3 * 100 +
// 102 = 402, which becomes 100 with bias 1 and 101 with bias 2. When only rows are filtered, the
// alternation goes by row from the top.
JpegRounding JpegRoundingFor(const Conversion& conversion, const Geometry& g, std::int32_t y)
{
    if (conversion.upsampler == Upsampler::LibjpegFancy) {
        const bool columns = FancyColumns(g), rows = FancyRows(g);
        if (columns && rows) return {8, 7, 4};
        if (columns) return {1, 2, 2};
        if (rows) return y % 2 == 0 ? JpegRounding{1, 1, 2} : JpegRounding{2, 2, 2};
    }
    return {0, 0, 0};
}

std::uint8_t JpegChroma(const Conversion& conversion, const Geometry& g, Upsampled u, std::int32_t x, std::int32_t y)
{
    const JpegRounding r = JpegRoundingFor(conversion, g, y);
    // The result fits a byte: at most (16 * 255 + 8) >> 4 = 255.
    return static_cast<std::uint8_t>((u.sum + (x % 2 == 0 ? r.biasEven : r.biasOdd)) >> r.shift);
}

std::uint8_t VideoSampleCode(const Conversion& conversion, const Geometry& g, const VideoMatrix& m,
                             const std::uint8_t* bgr, bool red, std::int32_t gx, std::int32_t gy)
{
    return ToCode(VideoSample(conversion, g, ChromaOf(m, bgr, g.width, g.height, red), gx, gy));
}

Rows RowsOfSubRows(const Geometry& g, std::int32_t subRowBegin, std::int32_t subRowEnd)
{
    // Sub-row s holds the block of picture rows from the top (subHeight - 1 -
    // s) x vstep on; the last block from the top may be partial.
    const std::int32_t topBegin = (g.subHeight - subRowEnd) * g.vstep;
    const std::int32_t topEnd = std::min((g.subHeight - subRowBegin) * g.vstep, g.height);
    // With 5 rows, a vstep of 2 and 3 sub-rows, sub-row 2 covers stored rows 3 and 4, and sub-row
    // 0 only row 0, the partial block. Neighbouring ranges meet without overlap, so a picture
    // split by sub-rows has each row converted once.
    return {g.height - topEnd, g.height - topBegin};
}

void ConvertSubRows(const Conversion& conversion, const Geometry& g, const std::uint8_t* bgr, std::int32_t subRowBegin,
                    std::int32_t subRowEnd, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, std::uint8_t* cbSub,
                    std::uint8_t* crSub)
{
    const VideoMatrix m = MatrixFor(conversion);
    const Rows rows = RowsOfSubRows(g, subRowBegin, subRowEnd);
    // Must come before the sampling below, because the libjpeg downsampler reads the cb and cr
    // rows written here. Its taps stay inside the sub-row's own block, so no rows outside this
    // range are needed.
    for (std::int32_t row = rows.begin; row < rows.end; ++row) ConvertRow(conversion, m, bgr, g.width, row, y, cb, cr);

    const std::int32_t w = g.width, h = g.height;
    const auto planeAt = [w, h](const std::uint8_t* plane) {
        return
            [plane, w, h](std::int32_t x, std::int32_t top) { return std::int32_t{plane[At(w, x, Stored(top, h))]}; };
    };
    const auto chromaAt = [&m, bgr, w, h](bool red) { return ChromaOf(m, bgr, w, h, red); };
    // Column taps are the same for every sub-row, so they are worked out once.
    std::vector<DownTaps> columns(static_cast<std::size_t>(g.subWidth));
    for (std::int32_t gx = 0; gx < g.subWidth; ++gx)
        columns[static_cast<std::size_t>(gx)] = DownsampleColumnTaps(conversion, g, gx);
    for (std::int32_t s = subRowBegin; s < subRowEnd; ++s) {
        const DownTaps rowTaps = DownsampleRowTaps(conversion, g, Stored(s, g.subHeight));
        for (std::int32_t gx = 0; gx < g.subWidth; ++gx) {
            const std::size_t i = At(g.subWidth, gx, s);
            const DownTaps& columnTaps = columns[static_cast<std::size_t>(gx)];
            if (conversion.downsampler == Downsampler::Libjpeg) {
                PutTriple(cbSub + i, JpegSample(g, planeAt(cb), columnTaps, rowTaps, gx));
                PutTriple(crSub + i, JpegSample(g, planeAt(cr), columnTaps, rowTaps, gx));
            } else {
                // Sampled from the source pixels' unrounded chroma, not from the planes, so
                // rounding happens once. The triangle's taps can reach rows outside this range, so
                // bgr must hold the whole picture.
                PutTriple(cbSub + i, ToCode(VideoSample(chromaAt(false), columnTaps, rowTaps)));
                PutTriple(crSub + i, ToCode(VideoSample(chromaAt(true), columnTaps, rowTaps)));
            }
        }
    }
}

// Rows are stored rows, but the filters can read the sub-row next to a row's own, so chroma just
// outside the range must be ready too.
void RebuildRows(const Conversion& conversion, const Geometry& g, const std::uint8_t* y, const std::uint8_t* cbSub,
                 const std::uint8_t* crSub, std::int32_t rowBegin, std::int32_t rowEnd, std::uint8_t* recon)
{
    const VideoMatrix m = MatrixFor(conversion);
    const std::int32_t sw = g.subWidth, sh = g.subHeight;
    const auto sampleAt = [sw, sh](const std::uint8_t* plane) {
        return [plane, sw, sh](std::int32_t gx, std::int32_t top) {
            return std::int32_t{plane[At(sw, gx, Stored(top, sh))]};
        };
    };
    const auto cbAt = sampleAt(cbSub), crAt = sampleAt(crSub);
    std::vector<UpTaps> columns(static_cast<std::size_t>(g.width));
    for (std::int32_t x = 0; x < g.width; ++x)
        columns[static_cast<std::size_t>(x)] = UpsampleColumnTaps(conversion, g, x);
    for (std::int32_t row = rowBegin; row < rowEnd; ++row) {
        const std::int32_t top = Stored(row, g.height);
        const UpTaps rowTaps = UpsampleRowTaps(conversion, g, top);
        for (std::int32_t x = 0; x < g.width; ++x) {
            const std::size_t i = At(g.width, x, row);
            const Upsampled ucb = UpsampledChroma(cbAt, columns[static_cast<std::size_t>(x)], rowTaps);
            const Upsampled ucr = UpsampledChroma(crAt, columns[static_cast<std::size_t>(x)], rowTaps);
            if (conversion.arithmetic == Arithmetic::Libjpeg) {
                const Rgb p =
                    JpegInverse(y[i], JpegChroma(conversion, g, ucb, x, top), JpegChroma(conversion, g, ucr, x, top));
                recon[i] = ClampByte(p.b);
                recon[i + 1] = ClampByte(p.g);
                recon[i + 2] = ClampByte(p.r);
            } else {
                // The chroma goes in as a fraction, sum over total, whereas the libjpeg branch
                // rounds it to a byte before its inverse.
                const ExactRgb p = VideoInverse(m, y[i], static_cast<double>(ucb.sum) / ucb.total,
                                                static_cast<double>(ucr.sum) / ucr.total);
                recon[i] = ToCode(p.b);
                recon[i + 1] = ToCode(p.g);
                recon[i + 2] = ToCode(p.r);
            }
        }
    }
}

}  // namespace conversion_kernels
