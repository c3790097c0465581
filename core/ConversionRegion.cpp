/*
 * Rebuilds one rectangle of the picture straight from the source pixels, without making whole
 * planes. The classic conversion is handed to the active path's kernels. For the others, the
 * upsampler's taps first show which chroma samples the rectangle needs, those samples are computed
 * into a small window, and each pixel is then upsampled and rebuilt from it. The region and the
 * output use buffer row order, while the work in between counts rows from the top.
 */
#include <algorithm>
#include <vector>

#include "ConversionKernels.h"
#include "ConversionSource.h"
#include "RegionRebuild.h"

namespace fast_kernels {

namespace {

// The samples along one axis that pixels [first, last) take.
struct SampleSpan {
    // Both ends are inclusive sample indices. This start means empty: last lies below first and
    // Count() gives 0.
    std::int32_t first = 0, last = -1;
    void Take(const conversion_kernels::UpTaps& taps)
    {
        for (std::int32_t k = 0; k < taps.count; ++k) {
            // The first sample replaces first outright, since a minimum with the initial 0 would
            // stretch the span down to sample 0. Taking 5 and then 4 gives 4..5.
            first = last < first ? taps.sample[k] : std::min(first, taps.sample[k]);
            last = std::max(last, taps.sample[k]);
        }
    }
    std::int32_t Count() const { return last - first + 1; }
};

// Sample (gx, gy) in a window of the samples of two spans.
std::size_t WindowIndex(const SampleSpan& columns, const SampleSpan& rows, std::int32_t gx, std::int32_t gy)
{
    // Row by row, relative to the spans' starts: with columns 4..6 and rows 2..3, sample (5, 3) is
    // at 1 * 3 + 1 = 4. The sample must lie inside both spans.
    return static_cast<std::size_t>(gy - rows.first) * static_cast<std::size_t>(columns.Count()) +
           static_cast<std::size_t>(gx - columns.first);
}

void RebuildOtherRegion(const Conversion& conversion, const Geometry& g, const std::uint8_t* bgr, const Region& region,
                        std::uint8_t* out, std::size_t outStride)
{
    using namespace conversion_kernels;
    // Rows from the picture's top.
    const std::int32_t topBegin = g.height - (region.row + region.rows), topEnd = g.height - region.row;
    std::vector<UpTaps> columnTaps;
    SampleSpan columns, rows;
    for (std::int32_t x = region.column; x < region.column + region.columns; ++x) {
        // Kept for the pixel loop, which uses the same column taps again on each row.
        columnTaps.push_back(UpsampleColumnTaps(conversion, g, x));
        columns.Take(columnTaps.back());
    }
    for (std::int32_t top = topBegin; top < topEnd; ++top) rows.Take(UpsampleRowTaps(conversion, g, top));

    // The samples the region takes, each made once.
    const ConversionSource source(conversion, g, bgr);
    std::vector<std::uint8_t> cb(static_cast<std::size_t>(columns.Count()) * static_cast<std::size_t>(rows.Count()));
    std::vector<std::uint8_t> cr(cb.size());
    for (std::int32_t gy = rows.first; gy <= rows.last; ++gy)
        for (std::int32_t gx = columns.first; gx <= columns.last; ++gx) {
            const std::size_t i = WindowIndex(columns, rows, gx, gy);
            // Rounded to a byte before upsampling, as the subsampled planes hold bytes.
            cb[i] = ClampByte(source.Sample(gx, gy, false));
            cr[i] = ClampByte(source.Sample(gx, gy, true));
        }
    const auto window = [&](const std::vector<std::uint8_t>& plane) {
        // Holds references only, so cb, cr and both spans must outlive cbAt and crAt.
        return [&plane, &columns, &rows](std::int32_t gx, std::int32_t gy) {
            return std::int32_t{plane[WindowIndex(columns, rows, gx, gy)]};
        };
    };
    const auto cbAt = window(cb), crAt = window(cr);

    for (std::int32_t top = topBegin; top < topEnd; ++top) {
        const UpTaps rowTaps = UpsampleRowTaps(conversion, g, top);
        // Turns the row back into buffer order. With height 10, row 2 and rows 3, top runs from 5
        // to 7 and the output row from 2 down to 0.
        std::uint8_t* target = out + outStride * static_cast<std::size_t>(g.height - 1 - top - region.row);
        for (std::int32_t i = 0; i < region.columns; ++i) {
            const std::int32_t x = region.column + i;
            const auto& taps = columnTaps[static_cast<std::size_t>(i)];
            const double cbValue = source.Chroma(UpsampledChroma(cbAt, taps, rowTaps), x, top);
            const double crValue = source.Chroma(UpsampledChroma(crAt, taps, rowTaps), x, top);
            const Rgb p = source.Rebuilt(x, top, cbValue, crValue);
            target[3 * i] = ClampByte(p.b);
            target[3 * i + 1] = ClampByte(p.g);
            target[3 * i + 2] = ClampByte(p.r);
        }
    }
}

}  // namespace

void RebuildRegion(const Conversion& conversion, const Geometry& g, const std::uint8_t* bgr, const Region& region,
                   std::uint8_t* out, std::size_t outStride)
{
    if (region.rows <= 0 || region.columns <= 0) return;
    // The kernel set as first argument selects another overload, so this is not recursion.
    if (conversion.IsClassic()) return RebuildRegion(KernelsFor(ActivePath()), g, bgr, region, out, outStride);
    RebuildOtherRegion(conversion, g, bgr, region, out, outStride);
}

}  // namespace fast_kernels
