/*
 * Turns BGR pixels into one luma and two chroma planes, shrinks a plane by averaging, and rebuilds
 * pixels from the results. The byte-valued pixel functions only narrow what the truncated ones
 * compute, so both views of a pixel rest on one calculation. The row functions keep no state and
 * write only the rows of their half-open range, so ranges can be done separately. Subsampling
 * needs the full-size planes filled first, and reconstruction needs the subsampled ones.
 */
#include "Kernels.h"

#include <cstddef>

#include "ChromaSample.h"
#include "ColourTables.h"

namespace kernels {

Truncated ForwardTruncated(std::uint8_t b, std::uint8_t g, std::uint8_t r)
{
    const double R = r, G = g, B = b;
    const auto& m = kForwardMatrix;
    // The brackets fix the order of the sums: double addition is not associative, so regrouping
    // could move a value across a whole number and change the truncated result.
    const double y = (R * m[0][0] + G * m[0][1]) + B * m[0][2];
    // The offset goes in before truncation, which moves negative values up and positive ones down;
    // added after the cast it could give a different byte.
    const double cb = ((R * m[1][0] + G * m[1][1]) + B * m[1][2]) + kChromaOffset;
    const double cr = ((R * m[2][0] + G * m[2][1]) + B * m[2][2]) + kChromaOffset;
    return {static_cast<std::int32_t>(y), static_cast<std::int32_t>(cb), static_cast<std::int32_t>(cr)};
}

Samples ForwardPixel(std::uint8_t b, std::uint8_t g, std::uint8_t r)
{
    const Truncated t = ForwardTruncated(b, g, r);
    // The cast keeps the value modulo 256: 300 becomes 44 and -1 becomes 255.
    return {static_cast<std::uint8_t>(t.first), static_cast<std::uint8_t>(t.second),
            static_cast<std::uint8_t>(t.third)};
}

Truncated InverseTruncated(std::uint8_t y, std::uint8_t cb, std::uint8_t cr)
{
    const double Y = y;
    const double Cb = static_cast<int>(cb) - 128;
    const double Cr = static_cast<int>(cr) - 128;
    const auto& m = kInverseMatrix;
    const double r = (Y * m[0][0] + Cb * m[0][1]) + Cr * m[0][2];
    const double g = (Y * m[1][0] + Cb * m[1][1]) + Cr * m[1][2];
    const double b = (Y * m[2][0] + Cb * m[2][1]) + Cr * m[2][2];
    // Computed as R, G, B but returned in the byte order of the picture, so first is blue.
    return {static_cast<std::int32_t>(b), static_cast<std::int32_t>(g), static_cast<std::int32_t>(r)};
}

Bgr InversePixel(std::uint8_t y, std::uint8_t cb, std::uint8_t cr)
{
    const Truncated t = InverseTruncated(y, cb, cr);
    return {static_cast<std::uint8_t>(t.first), static_cast<std::uint8_t>(t.second),
            static_cast<std::uint8_t>(t.third)};
}

void ConvertRows(const std::uint8_t* source, std::int32_t width, std::int32_t rowBegin, std::int32_t rowEnd,
                 std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr)
{
    for (std::int32_t row = rowBegin; row < rowEnd; ++row) {
        const std::size_t first = std::size_t{3} * static_cast<std::size_t>(width) * static_cast<std::size_t>(row);
        for (std::int32_t x = 0; x < width; ++x) {
            const std::size_t i = first + std::size_t{3} * static_cast<std::size_t>(x);
            const Samples s = ForwardPixel(source[i], source[i + 1], source[i + 2]);
            // A grey triple is as long as a BGR pixel, so one byte offset serves the source and
            // all three planes.
            PutTriple(y + i, s.y);
            PutTriple(cb + i, s.cb);
            PutTriple(cr + i, s.cr);
        }
    }
}

void SubsampleSpan(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t hstep, std::size_t groups,
                   std::uint8_t* out)
{
    const std::size_t step = std::size_t{3} * static_cast<std::size_t>(hstep);
    // With a row pair, the other hstep - 1 columns of each group are skipped. The sum is an int,
    // so 255 + 255 does not wrap, and the shift rounds down: 10 and 13 give 11.
    if (lower != nullptr) {
        for (std::size_t g = 0, i = 0; g < groups; ++g, i += step)
            PutTriple(out + std::size_t{3} * g, static_cast<std::uint8_t>((upper[i] + lower[i]) >> 1));
        return;
    }
    for (std::size_t g = 0, i = 0; g < groups; ++g, i += step) {
        // hstep must be at least 1, as it divides the sum. For hstep 4, k takes 0, 3, 6 and 9, one
        // byte of each triple; samples 10, 11, 11, 13 sum to 45 and give 11.
        std::int32_t sum = 0;
        for (std::size_t k = 0; k < step; k += 3) sum += upper[i + k];
        PutTriple(out + std::size_t{3} * g, static_cast<std::uint8_t>(sum / hstep));
    }
}

void SubsampleRows(const std::uint8_t* plane, std::int32_t width, std::int32_t subWidth, std::int32_t hstep,
                   std::int32_t vstep, std::int32_t subRowBegin, std::int32_t subRowEnd, std::uint8_t* subPlane)
{
    const std::size_t rowBytes = std::size_t{3} * static_cast<std::size_t>(width);
    const std::size_t subRowBytes = std::size_t{3} * static_cast<std::size_t>(subWidth);
    for (std::int32_t r = subRowBegin; r < subRowEnd; ++r) {
        // With vstep 2, output row 3 reads source rows 6 and 7, so the plane must hold both rows
        // of every pair.
        const std::uint8_t* upper = plane + rowBytes * static_cast<std::size_t>(vstep * r);
        SubsampleSpan(upper, vstep == 2 ? upper + rowBytes : nullptr, hstep, static_cast<std::size_t>(subWidth),
                      subPlane + subRowBytes * static_cast<std::size_t>(r));
    }
}

void ReconstructRows(const std::uint8_t* yPlane, const std::uint8_t* cbSub, const std::uint8_t* crSub,
                     std::int32_t width, std::int32_t subWidth, std::int32_t subHeight, std::int32_t hstep,
                     std::int32_t vstep, std::int32_t rowBegin, std::int32_t rowEnd, std::uint8_t* recon)
{
    const ChromaAxis columns{hstep, subWidth}, rows{vstep, subHeight};
    for (std::int32_t row = rowBegin; row < rowEnd; ++row) {
        const std::size_t first = std::size_t{3} * static_cast<std::size_t>(width) * static_cast<std::size_t>(row);
        for (std::int32_t x = 0; x < width; ++x) {
            const std::size_t i = first + std::size_t{3} * static_cast<std::size_t>(x);
            // A pixel for which no chroma sample is named keeps these neutral values. Otherwise
            // the sample number is scaled to bytes: sample 5 starts at byte 15.
            std::uint8_t cb = kNeutralChroma, cr = kNeutralChroma;
            if (const auto sample = ChromaSampleOf(columns, rows, x, row)) {
                cb = cbSub[std::size_t{3} * *sample];
                cr = crSub[std::size_t{3} * *sample];
            }
            const Bgr p = InversePixel(yPlane[i], cb, cr);
            recon[i] = p.b;
            recon[i + 1] = p.g;
            recon[i + 2] = p.r;
        }
    }
}

}  // namespace kernels
