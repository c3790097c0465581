#include "FastKernels.h"

#include <algorithm>
#include <atomic>

#include "ColourTables.h"
#include "IntegerKernels.h"
#include "Kernels.h"

namespace fast_kernels {

#if defined(ORTAVEL_HAVE_AVX2_KERNELS)
// FastKernelsAvx2.cpp and FastKernelsAvx2Int.cpp, built for AVX2 processors
// only.
extern const SpanKernels kAvx2Kernels;
extern const SpanKernels kAvx2IntKernels;
extern const FallbackCounters kAvx2IntCounters;
#endif

namespace {

// Pixels per chunk of a row in the fused passes: small enough that the
// chunk's planes of a row pair stay in the first-level cache.
constexpr std::size_t kChunkPixels = 512;

using kernels::LowByte;
using kernels::PutTriple;

// The baseline kernels: plain loops the compiler may vectorise for any
// x86-64 (or other) processor. The arithmetic is that of Kernels.cpp; the
// chroma products of a group are formed once and shared by its pixels.
void ConvertBaseline(const std::uint8_t* bgr, std::size_t pixels, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr)
{
    const auto& m = kForwardMatrix;
    for (std::size_t i = 0; i < 3 * pixels; i += 3) {
        const double B = bgr[i], G = bgr[i + 1], R = bgr[i + 2];
        PutTriple(y + i, LowByte((R * m[0][0] + G * m[0][1]) + B * m[0][2]));
        PutTriple(cb + i, LowByte(((R * m[1][0] + G * m[1][1]) + B * m[1][2]) + kChromaOffset));
        PutTriple(cr + i, LowByte(((R * m[2][0] + G * m[2][1]) + B * m[2][2]) + kChromaOffset));
    }
}

void SubsampleBaseline(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t hstep, std::size_t groups,
                       std::uint8_t* out)
{
    const std::size_t step = 3 * static_cast<std::size_t>(hstep);
    if (lower != nullptr) {
        for (std::size_t g = 0, i = 0; g < groups; ++g, i += step)
            PutTriple(out + 3 * g, static_cast<std::uint8_t>((upper[i] + lower[i]) >> 1));
        return;
    }
    for (std::size_t g = 0, i = 0; g < groups; ++g, i += step) {
        std::int32_t sum = 0;
        for (std::size_t k = 0; k < step; k += 3) sum += upper[i + k];
        PutTriple(out + 3 * g, static_cast<std::uint8_t>(sum / hstep));
    }
}

void ReconstructRowBaseline(const std::uint8_t* y, const std::uint8_t* cbSub, const std::uint8_t* crSub,
                            std::int32_t hstep, std::size_t groups, std::uint8_t* bgr)
{
    const auto& m = kInverseMatrix;
    std::size_t i = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        const double Cb = static_cast<int>(cbSub[3 * g]) - 128;
        const double Cr = static_cast<int>(crSub[3 * g]) - 128;
        const double rCb = Cb * m[0][1], rCr = Cr * m[0][2];
        const double gCb = Cb * m[1][1], gCr = Cr * m[1][2];
        const double bCb = Cb * m[2][1], bCr = Cr * m[2][2];
        for (std::int32_t k = 0; k < hstep; ++k, i += 3) {
            const double Y = y[i];
            bgr[i] = LowByte((Y * m[2][0] + bCb) + bCr);
            bgr[i + 1] = LowByte((Y * m[1][0] + gCb) + gCr);
            bgr[i + 2] = LowByte((Y * m[0][0] + rCb) + rCr);
        }
    }
}

void ReconstructBaseline(const std::uint8_t* y, const std::uint8_t* yNext, const std::uint8_t* cbSub,
                         const std::uint8_t* crSub, std::int32_t hstep, std::size_t groups, std::uint8_t* bgr,
                         std::uint8_t* bgrNext)
{
    ReconstructRowBaseline(y, cbSub, crSub, hstep, groups, bgr);
    if (yNext != nullptr) ReconstructRowBaseline(yNext, cbSub, crSub, hstep, groups, bgrNext);
}

constexpr SpanKernels kBaselineKernels{ConvertBaseline, SubsampleBaseline, ReconstructBaseline};

const SpanKernels* Avx2Kernels()
{
#if defined(ORTAVEL_HAVE_AVX2_KERNELS)
    // Checked here, in code built for every processor: the AVX2 unit runs
    // nothing until it is chosen.
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported ? &kAvx2Kernels : nullptr;
#else
    return nullptr;
#endif
}

// The integer kernels run wherever the double AVX2 kernels do, which they
// fall back on.
const SpanKernels* Avx2IntKernels()
{
#if defined(ORTAVEL_HAVE_AVX2_KERNELS)
    return Avx2Kernels() != nullptr ? &kAvx2IntKernels : nullptr;
#else
    return nullptr;
#endif
}

KernelPath FindBestPath()
{
    if (IsSupported(KernelPath::Avx2Int)) return KernelPath::Avx2Int;
    return IsSupported(KernelPath::Avx2) ? KernelPath::Avx2 : KernelPath::Baseline;
}

std::atomic<KernelPath>& Active()
{
    static std::atomic<KernelPath> active{BestPath()};
    return active;
}

inline std::size_t Bytes(std::int64_t samples)
{
    return 3 * static_cast<std::size_t>(samples);
}

// The picture rows of one band unit (see BandUnits).
void RowsOfUnit(const Geometry& g, std::int32_t unit, std::int32_t& rowBegin, std::int32_t& rowEnd)
{
    if (g.subHeight == 0) {
        rowBegin = 0;
        rowEnd = g.height;
        return;
    }
    rowBegin = unit * g.vstep;
    rowEnd = unit == g.subHeight - 1 ? g.height : rowBegin + g.vstep;
}

// Pixels [first, width) of one row, which lie past the last whole group:
// they take the row's last chroma sample, or neutral chroma when the
// picture has no subsampled samples.
void RebuildTail(const Geometry& g, const std::uint8_t* yRow, const std::uint8_t* cbSubRow,
                 const std::uint8_t* crSubRow, std::int32_t first, std::uint8_t* reconRow)
{
    std::uint8_t cb = 128, cr = 128;
    if (cbSubRow != nullptr) {
        cb = cbSubRow[Bytes(g.subWidth - 1)];
        cr = crSubRow[Bytes(g.subWidth - 1)];
    }
    for (std::size_t i = Bytes(first); i < Bytes(g.width); i += 3) {
        const kernels::Bgr p = kernels::InversePixel(yRow[i], cb, cr);
        reconRow[i] = p.b;
        reconRow[i + 1] = p.g;
        reconRow[i + 2] = p.r;
    }
}

// The planes that PipelineBand converts into as it goes.
struct Converted {
    const std::uint8_t* bgr;
    std::uint8_t *y, *cb, *cr;
};

// The shared walk of ReconstructBand and PipelineBand. With a source to
// convert, each chunk is converted into the planes first and then read back
// from them while it is in the cache.
void Walk(const SpanKernels& k, const Geometry& g, const Converted* to, const std::uint8_t* y, const std::uint8_t* cb,
          const std::uint8_t* cr, std::int32_t unitBegin, std::int32_t unitEnd, std::uint8_t* cbSub,
          std::uint8_t* crSub, std::uint8_t* recon)
{
    const std::size_t rowBytes = Bytes(g.width);
    const std::size_t subRowBytes = Bytes(g.subWidth);
    const bool hasChroma = g.subWidth > 0 && g.subHeight > 0;
    const std::int32_t chunkGroups = static_cast<std::int32_t>(kChunkPixels) / g.hstep;
    const std::int32_t groupedPixels = g.subWidth * g.hstep;

    for (std::int32_t unit = unitBegin; unit < unitEnd; ++unit) {
        std::int32_t rowBegin = 0, rowEnd = 0;
        RowsOfUnit(g, unit, rowBegin, rowEnd);
        const auto row = [&](auto* plane, std::int32_t r) { return plane + rowBytes * static_cast<std::size_t>(r); };
        const auto convert = [&](std::int32_t r, std::int32_t x0, std::int32_t x1) {
            if (to == nullptr || x1 <= x0) return;
            const std::size_t at = rowBytes * static_cast<std::size_t>(r) + Bytes(x0);
            k.convert(to->bgr + at, static_cast<std::size_t>(x1 - x0), to->y + at, to->cb + at, to->cr + at);
        };
        if (!hasChroma) {
            for (std::int32_t r = rowBegin; r < rowEnd; ++r) {
                convert(r, 0, g.width);
                RebuildTail(g, row(y, r), nullptr, nullptr, 0, row(recon, r));
            }
            continue;
        }
        std::uint8_t* cbSubRow = cbSub + subRowBytes * static_cast<std::size_t>(unit);
        std::uint8_t* crSubRow = crSub + subRowBytes * static_cast<std::size_t>(unit);
        for (std::int32_t g0 = 0; g0 < g.subWidth; g0 += chunkGroups) {
            const std::int32_t groups = std::min(chunkGroups, g.subWidth - g0);
            const std::size_t x = Bytes(g0 * g.hstep);
            for (std::int32_t r = rowBegin; r < rowEnd; ++r) convert(r, g0 * g.hstep, (g0 + groups) * g.hstep);
            // With vstep 2 the sub-row comes from the first two rows of the unit.
            const std::uint8_t* cbRow = row(cb, rowBegin) + x;
            const std::uint8_t* crRow = row(cr, rowBegin) + x;
            const std::uint8_t* cbLower = g.vstep == 2 ? cbRow + rowBytes : nullptr;
            const std::uint8_t* crLower = g.vstep == 2 ? crRow + rowBytes : nullptr;
            const auto n = static_cast<std::size_t>(groups);
            k.subsample(cbRow, cbLower, g.hstep, n, cbSubRow + Bytes(g0));
            k.subsample(crRow, crLower, g.hstep, n, crSubRow + Bytes(g0));
            // Rows in twos, which share the chroma work.
            for (std::int32_t r = rowBegin; r < rowEnd; r += 2) {
                const bool two = r + 1 < rowEnd;
                k.reconstruct(row(y, r) + x, two ? row(y, r + 1) + x : nullptr, cbSubRow + Bytes(g0),
                              crSubRow + Bytes(g0), g.hstep, n, row(recon, r) + x,
                              two ? row(recon, r + 1) + x : nullptr);
            }
        }
        for (std::int32_t r = rowBegin; r < rowEnd && groupedPixels < g.width; ++r) {
            convert(r, groupedPixels, g.width);
            RebuildTail(g, row(y, r), cbSubRow, crSubRow, groupedPixels, row(recon, r));
        }
    }
}

}  // namespace

bool IsSupported(KernelPath path)
{
    switch (path) {
        case KernelPath::Reference:
        case KernelPath::Baseline:
            return true;
        case KernelPath::Avx2:
            return Avx2Kernels() != nullptr;
        case KernelPath::Avx2Int:
            return Avx2IntKernels() != nullptr;
    }
    return false;
}

KernelPath BestPath()
{
    static const KernelPath best = FindBestPath();
    return best;
}

KernelPath ActivePath()
{
    return Active().load(std::memory_order_relaxed);
}

bool SelectPath(KernelPath path)
{
    if (!IsSupported(path)) return false;
    Active().store(path, std::memory_order_relaxed);
    return true;
}

const SpanKernels& KernelsFor(KernelPath path)
{
    if (path == KernelPath::Avx2 && IsSupported(path)) return *Avx2Kernels();
    if (path == KernelPath::Avx2Int && IsSupported(path)) return *Avx2IntKernels();
    return kBaselineKernels;
}

const char* PathName(KernelPath path)
{
    switch (path) {
        case KernelPath::Reference:
            return "reference";
        case KernelPath::Baseline:
            return "baseline";
        case KernelPath::Avx2:
            return "avx2";
        case KernelPath::Avx2Int:
            return "avx2int";
    }
    return "?";
}

const FallbackCounters* IntegerFallbackCounters()
{
#if defined(ORTAVEL_HAVE_AVX2_KERNELS)
    if (IsSupported(KernelPath::Avx2Int)) return &kAvx2IntCounters;
#endif
    return nullptr;
}

void ConvertPixels(const SpanKernels& k, const std::uint8_t* bgr, std::size_t first, std::size_t last, std::uint8_t* y,
                   std::uint8_t* cb, std::uint8_t* cr)
{
    if (last <= first) return;
    const std::size_t at = 3 * first;
    k.convert(bgr + at, last - first, y + at, cb + at, cr + at);
}

void SubsampleBand(const SpanKernels& k, const Geometry& g, const std::uint8_t* plane, std::int32_t unitBegin,
                   std::int32_t unitEnd, std::uint8_t* sub)
{
    if (g.subWidth <= 0 || g.subHeight <= 0) return;
    const std::size_t rowBytes = Bytes(g.width);
    for (std::int32_t r = unitBegin; r < unitEnd; ++r) {
        const std::uint8_t* upper = plane + rowBytes * static_cast<std::size_t>(r * g.vstep);
        k.subsample(upper, g.vstep == 2 ? upper + rowBytes : nullptr, g.hstep, static_cast<std::size_t>(g.subWidth),
                    sub + Bytes(g.subWidth) * static_cast<std::size_t>(r));
    }
}

void ReconstructBand(const SpanKernels& k, const Geometry& g, const std::uint8_t* yPlane, const std::uint8_t* cb,
                     const std::uint8_t* cr, std::int32_t unitBegin, std::int32_t unitEnd, std::uint8_t* cbSub,
                     std::uint8_t* crSub, std::uint8_t* recon)
{
    Walk(k, g, nullptr, yPlane, cb, cr, unitBegin, unitEnd, cbSub, crSub, recon);
}

void PipelineBand(const SpanKernels& k, const Geometry& g, const std::uint8_t* bgr, std::int32_t unitBegin,
                  std::int32_t unitEnd, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, std::uint8_t* cbSub,
                  std::uint8_t* crSub, std::uint8_t* recon)
{
    const Converted to{bgr, y, cb, cr};
    Walk(k, g, &to, y, cb, cr, unitBegin, unitEnd, cbSub, crSub, recon);
}

}  // namespace fast_kernels
