#include "RegionRebuild.h"

#include <algorithm>
#include <cstring>

#include "Kernels.h"

namespace fast_kernels {

namespace {

// Chroma groups are taken in chunks of this many pixels, so that a chunk's
// planes stay in the first-level cache; the leftover columns of a row add
// fewer than four pixels to the last chunk.
constexpr std::int32_t kChunkPixels = 512;
constexpr std::int32_t kMaxRun = kChunkPixels + 4;
// A band unit (see BandUnits) has at most three rows: the two of a sub-row
// pair and the odd last row below the last pair.
constexpr std::int32_t kMaxUnitRows = 3;

constexpr std::size_t Bytes(std::int64_t samples)
{
    return 3 * static_cast<std::size_t>(samples);
}

// The rows of the band unit that row r takes its chroma from.
void UnitRows(const Geometry& g, std::int32_t r, std::int32_t& rowBegin, std::int32_t& rowEnd)
{
    if (g.subHeight == 0) {
        rowBegin = 0;
        rowEnd = g.height;
        return;
    }
    const std::int32_t unit = std::min(r / g.vstep, g.subHeight - 1);
    rowBegin = unit * g.vstep;
    rowEnd = unit == g.subHeight - 1 ? g.height : rowBegin + g.vstep;
}

// Rows [first, last) of a picture without chroma samples: neutral chroma.
void RebuildNeutral(const Geometry& g, const std::uint8_t* bgr, const Region& region, std::int32_t first,
                    std::int32_t last, std::uint8_t* out, std::size_t outStride)
{
    for (std::int32_t r = first; r < last; ++r) {
        const std::uint8_t* source = bgr + Bytes(std::int64_t{r} * g.width);
        std::uint8_t* target = out + outStride * static_cast<std::size_t>(r - region.row);
        for (std::int32_t x = 0; x < region.columns; ++x) {
            const std::uint8_t* p = source + Bytes(region.column + x);
            const kernels::Bgr q = kernels::InversePixel(kernels::ForwardPixel(p[0], p[1], p[2]).y, 128, 128);
            target[Bytes(x)] = q.b;
            target[Bytes(x) + 1] = q.g;
            target[Bytes(x) + 2] = q.r;
        }
    }
}

// The wanted rows [first, last) of the unit [unitBegin, unitEnd), chunk by
// chunk of chroma groups [groupBegin, groupEnd): each chunk of the unit's
// rows is converted, subsampled and rebuilt in small buffers, and the wanted
// columns copied out.
void RebuildUnit(const SpanKernels& k, const Geometry& g, const std::uint8_t* bgr, const Region& region,
                 std::int32_t unitBegin, std::int32_t unitEnd, std::int32_t first, std::int32_t last,
                 std::int32_t groupBegin, std::int32_t groupEnd, std::uint8_t* out, std::size_t outStride)
{
    std::uint8_t y[kMaxUnitRows][Bytes(kMaxRun)], cb[kMaxUnitRows][Bytes(kMaxRun)], cr[kMaxUnitRows][Bytes(kMaxRun)];
    std::uint8_t rebuilt[kMaxUnitRows][Bytes(kMaxRun)];
    std::uint8_t cbSub[Bytes(kChunkPixels)], crSub[Bytes(kChunkPixels)];
    const std::int32_t chunkGroups = kChunkPixels / g.hstep;
    const std::int32_t groupedPixels = g.subWidth * g.hstep;
    const std::int32_t columnEnd = region.column + region.columns;

    for (std::int32_t g0 = groupBegin; g0 < groupEnd; g0 += chunkGroups) {
        const std::int32_t groups = std::min(chunkGroups, groupEnd - g0);
        const std::int32_t x0 = g0 * g.hstep, x1 = (g0 + groups) * g.hstep;
        // The chunk that holds the last group also rebuilds the columns past it.
        const std::int32_t runEnd = g0 + groups == g.subWidth ? g.width : x1;
        const auto run = static_cast<std::size_t>(runEnd - x0);
        for (std::int32_t r = unitBegin; r < unitEnd; ++r) {
            const auto i = static_cast<std::size_t>(r - unitBegin);
            k.convert(bgr + Bytes(std::int64_t{r} * g.width + x0), run, y[i], cb[i], cr[i]);
        }
        const auto n = static_cast<std::size_t>(groups);
        k.subsample(cb[0], g.vstep == 2 ? cb[1] : nullptr, g.hstep, n, cbSub);
        k.subsample(cr[0], g.vstep == 2 ? cr[1] : nullptr, g.hstep, n, crSub);
        for (std::int32_t r = first; r < last; r += 2) {
            const auto i = static_cast<std::size_t>(r - unitBegin);
            const bool two = r + 1 < last;
            k.reconstruct(y[i], two ? y[i + 1] : nullptr, cbSub, crSub, g.hstep, n, rebuilt[i],
                          two ? rebuilt[i + 1] : nullptr);
        }
        // Past the last whole group: the row's last chroma sample.
        for (std::int32_t r = first; r < last && runEnd > x1 && groupedPixels < g.width; ++r) {
            const auto i = static_cast<std::size_t>(r - unitBegin);
            for (std::int32_t x = x1; x < runEnd; ++x) {
                const std::size_t at = Bytes(x - x0);
                const kernels::Bgr p =
                    kernels::InversePixel(y[i][at], cbSub[Bytes(groups - 1)], crSub[Bytes(groups - 1)]);
                rebuilt[i][at] = p.b;
                rebuilt[i][at + 1] = p.g;
                rebuilt[i][at + 2] = p.r;
            }
        }
        const std::int32_t copyBegin = std::max(x0, region.column), copyEnd = std::min(runEnd, columnEnd);
        if (copyBegin >= copyEnd) continue;
        for (std::int32_t r = first; r < last; ++r)
            std::memcpy(out + outStride * static_cast<std::size_t>(r - region.row) + Bytes(copyBegin - region.column),
                        rebuilt[r - unitBegin] + Bytes(copyBegin - x0), Bytes(copyEnd - copyBegin));
    }
}

}  // namespace

void RebuildRegion(const SpanKernels& k, const Geometry& g, const std::uint8_t* bgr, const Region& region,
                   std::uint8_t* out, std::size_t outStride)
{
    if (region.rows <= 0 || region.columns <= 0) return;
    const std::int32_t rowEnd = region.row + region.rows;
    const bool hasChroma = g.subWidth > 0 && g.subHeight > 0;
    // The chroma groups that the region's columns take their samples from.
    const std::int32_t groupEnd =
        hasChroma ? std::min((region.column + region.columns + g.hstep - 1) / g.hstep, g.subWidth) : 0;
    const std::int32_t groupBegin = std::min(region.column / g.hstep, groupEnd - 1);
    for (std::int32_t r = region.row; r < rowEnd;) {
        std::int32_t unitBegin = 0, unitEnd = 0;
        UnitRows(g, r, unitBegin, unitEnd);
        const std::int32_t last = std::min(unitEnd, rowEnd);
        if (hasChroma)
            RebuildUnit(k, g, bgr, region, unitBegin, unitEnd, r, last, groupBegin, groupEnd, out, outStride);
        else
            RebuildNeutral(g, bgr, region, r, last, out, outStride);
        r = last;
    }
}

}  // namespace fast_kernels
