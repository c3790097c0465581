// The bodies of the row kernels of ConversionRows.h, compiled once by each
// unit that builds a set (ConversionRows.cpp for any processor,
// ConversionRowsAvx2.cpp with -mavx2). Everything here has internal linkage
// and calls only builtins, so no function is shared between the units and
// the linker can never give the baseline set a function built for AVX2.
//
// Each loop does the plain kernels' operations in their order, and both
// units build with -ffp-contract=off, so both sets give the plain kernels'
// bits: the compiler may run the lanes of a loop side by side, never
// reorder a sum.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ConversionRows.h"

namespace conversion_kernels {
namespace {  // NOLINT(cert-dcl59-cpp,google-build-namespaces): one copy per unit, see above

inline std::uint8_t Byte(std::int32_t v)
{
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Rounded once, half up, then clamped: ToCode of ConversionKernels.h.
inline std::uint8_t Code(double v)
{
    return Byte(static_cast<std::int32_t>(__builtin_floor(v + 0.5)));
}

void ForwardJpeg(const std::uint8_t* bgr, std::size_t n, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr)
{
    for (std::size_t x = 0; x < n; ++x) {
        const std::int32_t B = bgr[3 * x], G = bgr[3 * x + 1], R = bgr[3 * x + 2];
        y[x] = static_cast<std::uint8_t>((19595 * R + 38470 * G + 7471 * B + 32768) >> 16);
        cb[x] = static_cast<std::uint8_t>((-11059 * R - 21709 * G + 32768 * B + (128 << 16) + 32767) >> 16);
        cr[x] = static_cast<std::uint8_t>((32768 * R - 27439 * G - 5329 * B + (128 << 16) + 32767) >> 16);
    }
}

void ForwardVideo(const VideoMatrix& m, const std::uint8_t* bgr, std::size_t n, std::uint8_t* y, std::uint8_t* cb,
                  std::uint8_t* cr, double* cbExact, double* crExact)
{
    const auto& f = m.forward;
    for (std::size_t x = 0; x < n; ++x) {
        const double B = bgr[3 * x], G = bgr[3 * x + 1], R = bgr[3 * x + 2];
        const double ey = ((R * f[0][0] + G * f[0][1]) + B * f[0][2]) + m.yOffset;
        const double ecb = ((R * f[1][0] + G * f[1][1]) + B * f[1][2]) + 128.0;
        const double ecr = ((R * f[2][0] + G * f[2][1]) + B * f[2][2]) + 128.0;
        y[x] = Code(ey);
        cb[x] = Code(ecb);
        cr[x] = Code(ecr);
        cbExact[x] = ecb;
        crExact[x] = ecr;
    }
}

void Triples(const std::uint8_t* samples, std::size_t n, std::uint8_t* out)
{
    for (std::size_t i = 0; i < n; ++i) out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = samples[i];
}

void Gather(const std::uint8_t* triples, std::size_t n, std::uint8_t* samples)
{
    for (std::size_t i = 0; i < n; ++i) samples[i] = triples[3 * i];
}

void FilterRow(const double* c, const DownTaps* taps, std::size_t groups, double* out)
{
    for (std::size_t g = 0; g < groups; ++g) {
        const DownTaps& t = taps[g];
        double row = 0.0;
        for (std::int32_t k = 0; k < t.count; ++k) row += t.weight[k] * c[t.pixel[k]];
        out[g] = row;
    }
}

void Accumulate(const double* row, double w, std::size_t n, double* sum)
{
    for (std::size_t g = 0; g < n; ++g) sum[g] += w * row[g];
}

void Finish(const double* sum, const DownTaps* taps, std::int32_t rowTotal, std::size_t n, std::uint8_t* out)
{
    for (std::size_t g = 0; g < n; ++g) out[g] = Code(sum[g] / (static_cast<double>(taps[g].total) * rowTotal));
}

void BlockSums(const std::uint8_t* row, const DownTaps* taps, std::size_t groups, std::int32_t* sums)
{
    for (std::size_t g = 0; g < groups; ++g) {
        const DownTaps& t = taps[g];
        std::int32_t s = 0;
        for (std::int32_t k = 0; k < t.count; ++k) s += row[t.pixel[k]];
        sums[g] += s;
    }
}

void JpegRound(const std::int32_t* sums, std::int32_t hstep, std::int32_t vstep, std::size_t groups, std::uint8_t* out)
{
    // 2x1: bias 0, 1 alternating along the row; 2x2: 1, 2; else half the count.
    if (hstep == 2 && vstep == 1) {
        for (std::size_t g = 0; g < groups; ++g)
            out[g] = static_cast<std::uint8_t>((sums[g] + static_cast<std::int32_t>(g & 1)) >> 1);
        return;
    }
    if (hstep == 2 && vstep == 2) {
        for (std::size_t g = 0; g < groups; ++g)
            out[g] = static_cast<std::uint8_t>((sums[g] + 1 + static_cast<std::int32_t>(g & 1)) >> 2);
        return;
    }
    const std::int32_t count = hstep * vstep;
    for (std::size_t g = 0; g < groups; ++g) out[g] = static_cast<std::uint8_t>((sums[g] + count / 2) / count);
}

void MixRows(const std::uint8_t* a, std::int32_t wa, const std::uint8_t* b, std::int32_t wb, std::size_t n,
             std::int32_t* v)
{
    for (std::size_t g = 0; g < n; ++g) v[g] = wa * a[g] + wb * b[g];
}

void MixColumns(const std::int32_t* v, const UpTaps* taps, std::size_t n, std::int32_t* u)
{
    for (std::size_t x = 0; x < n; ++x)
        u[x] = taps[x].weight[0] * v[taps[x].sample[0]] + taps[x].weight[1] * v[taps[x].sample[1]];
}

void JpegChroma(const std::int32_t* u, std::int32_t biasEven, std::int32_t biasOdd, std::int32_t shift, std::size_t n,
                std::uint8_t* out)
{
    for (std::size_t x = 0; x < n; ++x)
        out[x] = static_cast<std::uint8_t>((u[x] + ((x & 1) == 0 ? biasEven : biasOdd)) >> shift);
}

void RebuildJpeg(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, std::size_t n,
                 std::uint8_t* bgr)
{
    for (std::size_t x = 0; x < n; ++x) {
        const std::int32_t Y = y[x], Cb = cb[x] - 128, Cr = cr[x] - 128;
        bgr[3 * x] = Byte(Y + ((116130 * Cb + 32768) >> 16));
        bgr[3 * x + 1] = Byte(Y + ((-22554 * Cb + 32768 - 46802 * Cr) >> 16));
        bgr[3 * x + 2] = Byte(Y + ((91881 * Cr + 32768) >> 16));
    }
}

void RebuildVideo(const VideoMatrix& m, const std::uint8_t* y, const std::int32_t* cb, const std::int32_t* cr,
                  std::int32_t total, std::size_t n, std::uint8_t* bgr)
{
    const auto& v = m.inverse;
    for (std::size_t x = 0; x < n; ++x) {
        const double Y = y[x] - m.yOffset;
        const double Cb = static_cast<double>(cb[x]) / total - 128.0;
        const double Cr = static_cast<double>(cr[x]) / total - 128.0;
        bgr[3 * x] = Code((Y * v[2][0] + Cb * v[2][1]) + Cr * v[2][2]);
        bgr[3 * x + 1] = Code((Y * v[1][0] + Cb * v[1][1]) + Cr * v[1][2]);
        bgr[3 * x + 2] = Code((Y * v[0][0] + Cb * v[0][1]) + Cr * v[0][2]);
    }
}

constexpr ConversionRowKernels kUnitRowKernels{
    ForwardJpeg, ForwardVideo, Triples, Gather,     FilterRow,  Accumulate,  Finish,
    BlockSums,   JpegRound,    MixRows, MixColumns, JpegChroma, RebuildJpeg, RebuildVideo,
};

}  // namespace
}  // namespace conversion_kernels
