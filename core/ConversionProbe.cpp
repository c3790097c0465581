/*
 * Recomputes from the source picture what a conversion stores for one pixel or one chroma sample,
 * next to the value before it was fitted to a byte. Both entry points derive the geometry first
 * and then branch on IsClassic(). The classic branch calls the scalar kernels directly and keeps
 * the buffer's row order. The other branch asks a ConversionSource, which counts rows from the
 * top, so the row is flipped on the way in.
 */
#include "ConversionProbe.h"

#include "ChromaSample.h"
#include "ConversionKernels.h"
#include "ConversionSource.h"
#include "Kernels.h"

namespace {

using conversion_kernels::ConversionGeometry;
using fast_kernels::Geometry;

const std::uint8_t* PixelAt(const std::uint8_t* bgr, std::int32_t width, std::int32_t x, std::int32_t row)
{
    // Rows are packed with no padding. The operands are widened before multiplying, so a large
    // picture does not overflow 32 bits.
    return bgr + 3 * (static_cast<std::size_t>(width) * static_cast<std::size_t>(row) + static_cast<std::size_t>(x));
}

ProbedValue Wrapped(std::int32_t truncated)
{
    // Keeps the low eight bits, also for negatives: 260 is stored as 4 and -3 as 253, both marked
    // Wrapped.
    const int stored = truncated & 0xFF;
    return {stored, truncated, stored == truncated ? ValueFit::Fits : ValueFit::Wrapped};
}

ProbedValue Clamped(std::int32_t exact)
{
    // Here 260 is stored as 255 and -3 as 0, both marked Clamped.
    const int stored = conversion_kernels::ClampByte(exact);
    return {stored, exact, stored == exact ? ValueFit::Fits : ValueFit::Clamped};
}

// --- the classic conversion -------------------------------------------------

std::uint8_t ClassicChroma(const std::uint8_t* bgr, std::int32_t width, std::int32_t x, std::int32_t row, bool red)
{
    const kernels::Samples s = kernels::ForwardPixel(PixelAt(bgr, width, x, row)[0], PixelAt(bgr, width, x, row)[1],
                                                     PixelAt(bgr, width, x, row)[2]);
    return red ? s.cr : s.cb;
}

// Sample (g, subRow): the mean of its group in one row, or of the group's
// first column in its row pair.
int ClassicSample(const Geometry& g, const std::uint8_t* bgr, std::int32_t gx, std::int32_t subRow, bool red)
{
    const std::int32_t x = gx * g.hstep;
    // Only the group's first column is read, whatever hstep is. The shift rounds down, so 100 and
    // 101 give 100.
    if (g.vstep == 2)
        return (ClassicChroma(bgr, g.width, x, 2 * subRow, red) +
                ClassicChroma(bgr, g.width, x, 2 * subRow + 1, red)) >>
               1;
    std::int32_t sum = 0;
    // Reads hstep pixels with no bounds check, so the whole group must lie inside the row.
    for (std::int32_t k = 0; k < g.hstep; ++k) sum += ClassicChroma(bgr, g.width, x + k, subRow, red);
    return sum / g.hstep;
}

PixelValues ClassicPixel(const Geometry& g, const std::uint8_t* bgr, std::int32_t x, std::int32_t row)
{
    const std::uint8_t* p = PixelAt(bgr, g.width, x, row);
    const kernels::Truncated forward = kernels::ForwardTruncated(p[0], p[1], p[2]);
    // These stay neutral when ChromaSampleOf finds no sample for the pixel.
    std::uint8_t cb = kNeutralChroma, cr = kNeutralChroma;
    if (ChromaSampleOf({g.hstep, g.subWidth}, {g.vstep, g.subHeight}, x, row)) {
        // The minimum keeps the index inside the plane: with hstep 2 and subWidth 2, x = 4 gives
        // 2, which becomes 1.
        const std::int32_t gx = std::min(x / g.hstep, g.subWidth - 1), s = std::min(row / g.vstep, g.subHeight - 1);
        cb = static_cast<std::uint8_t>(ClassicSample(g, bgr, gx, s, false));
        cr = static_cast<std::uint8_t>(ClassicSample(g, bgr, gx, s, true));
    }
    // The rebuild starts from the wrapped Y byte, not from the exact value. Its results come in B,
    // G, R order, hence third before first below.
    const kernels::Truncated rebuilt = kernels::InverseTruncated(static_cast<std::uint8_t>(forward.first), cb, cr);
    return {Wrapped(forward.first), Wrapped(forward.second), Wrapped(forward.third), double(cb), double(cr),
            Wrapped(rebuilt.third), Wrapped(rebuilt.second), Wrapped(rebuilt.first)};
}

// --- the others -----------------------------------------------------------------

// The values of pixel (x, top) (rows from the picture's top).
PixelValues ProbeOther(const conversion_kernels::ConversionSource& source, std::int32_t x, std::int32_t top)
{
    const auto full = source.Full(x, top);
    // Kept as doubles and passed on unrounded, because upsampled chroma can fall between two
    // codes.
    const double cb = source.Taken(x, top, false), cr = source.Taken(x, top, true);
    const conversion_kernels::Rgb p = source.Rebuilt(x, top, cb, cr);
    return {Clamped(full.y), Clamped(full.cb), Clamped(full.cr), cb, cr, Clamped(p.r), Clamped(p.g), Clamped(p.b)};
}

}  // namespace

PixelValues ProbePixel(const Conversion& conversion, const SamplingScheme& scheme, const std::uint8_t* bgr,
                       std::int32_t width, std::int32_t height, std::int32_t x, std::int32_t row)
{
    const Geometry g = ConversionGeometry(conversion, width, height, scheme);
    if (conversion.IsClassic()) return ClassicPixel(g, bgr, x, row);
    return ProbeOther(conversion_kernels::ConversionSource(conversion, g, bgr), x, height - 1 - row);
}

SampleValues ProbeSample(const Conversion& conversion, const SamplingScheme& scheme, const std::uint8_t* bgr,
                         std::int32_t width, std::int32_t height, std::int32_t g, std::int32_t subRow)
{
    const Geometry geometry = ConversionGeometry(conversion, width, height, scheme);
    if (conversion.IsClassic()) {
        const int cb = ClassicSample(geometry, bgr, g, subRow, false),
                  cr = ClassicSample(geometry, bgr, g, subRow, true);
        // The mean of bytes is itself a byte, so exact equals stored and nothing can wrap at this
        // step.
        return {{cb, cb, ValueFit::Fits}, {cr, cr, ValueFit::Fits}};
    }
    const conversion_kernels::ConversionSource source(conversion, geometry, bgr);
    // Flipped within the subsampled plane, so subHeight is used and not the picture's height.
    const std::int32_t top = geometry.subHeight - 1 - subRow;
    return {Clamped(source.Sample(g, top, false)), Clamped(source.Sample(g, top, true))};
}
