#include "FastKernels.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "ChromaSample.h"
#include "ColourTables.h"
#include "IntegerKernels.h"
#include "KernelPaths.h"
#include "Kernels.h"

namespace fast_kernels {

#if defined(ORTAVEL_HAVE_AVX2_KERNELS)
// FastKernelsAvx2.cpp and FastKernelsAvx2Int.cpp, built for AVX2 processors
// only.
extern const SpanKernels kAvx2Kernels;
extern const SpanKernels kAvx2IntKernels;
extern const FallbackCounters kAvx2IntCounters;
#endif
#if defined(ORTAVEL_HAVE_SIMD128_KERNELS)
// FastKernelsSimd128.cpp, built into WebAssembly modules with SIMD.
extern const SpanKernels kSimd128Kernels;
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

// The subsampler's plain loop is the reference's own.
constexpr SpanKernels kBaselineKernels{ConvertBaseline, kernels::SubsampleSpan, ReconstructBaseline, nullptr};

inline std::size_t Bytes(std::int64_t samples)
{
    return 3 * static_cast<std::size_t>(samples);
}

struct RowSpan {
    std::int32_t begin, end;
};

// The picture rows of band units [unitBegin, unitEnd) (see BandUnits): the
// rows that take their chroma from those sub-rows.
RowSpan RowsOf(const Geometry& g, std::int32_t unitBegin, std::int32_t unitEnd)
{
    if (g.subHeight == 0) return {0, g.height};
    if (unitEnd <= unitBegin) return {0, 0};
    const ChromaAxis rows{g.vstep, g.subHeight};
    return {rows.PixelsOf(unitBegin, g.height).first, rows.PixelsOf(unitEnd - 1, g.height).last + 1};
}

// Pixels [first, width) of picture row r, one by one: the pixels past the
// last whole group, or every pixel where the picture has no chroma samples.
void RebuildTail(const Geometry& g, const std::uint8_t* y, const std::uint8_t* cbSub, const std::uint8_t* crSub,
                 std::int32_t r, std::int32_t first, std::uint8_t* recon)
{
    const ChromaAxis columns{g.hstep, g.subWidth}, rows{g.vstep, g.subHeight};
    const std::size_t rowStart = Bytes(static_cast<std::int64_t>(g.width) * r);
    for (std::int32_t x = first; x < g.width; ++x) {
        std::uint8_t cb = kNeutralChroma, cr = kNeutralChroma;
        if (const auto sample = ChromaSampleOf(columns, rows, x, r)) {
            cb = cbSub[3 * *sample];
            cr = crSub[3 * *sample];
        }
        const std::size_t i = rowStart + Bytes(x);
        const kernels::Bgr p = kernels::InversePixel(y[i], cb, cr);
        recon[i] = p.b;
        recon[i + 1] = p.g;
        recon[i + 2] = p.r;
    }
}

// The planes that PipelineBand converts into as it goes.
struct Converted {
    const std::uint8_t* bgr;
    std::uint8_t *y, *cb, *cr;
};

// Pixels [x0, x1) of picture row r converted into the planes, when there is
// a source to convert.
void ConvertRun(const SpanKernels& k, const Geometry& g, const Converted* to, std::int32_t r, std::int32_t x0,
                std::int32_t x1)
{
    if (to == nullptr || x1 <= x0) return;
    const std::size_t at = Bytes(static_cast<std::int64_t>(g.width) * r + x0);
    k.convert(to->bgr + at, static_cast<std::size_t>(x1 - x0), to->y + at, to->cb + at, to->cr + at);
}

// The grouped pixels of one unit's rows, chunk by chunk: each chunk is
// converted into the planes (with a source), subsampled and rebuilt while it
// is in the cache.
void WalkChunks(const SpanKernels& k, const Geometry& g, const Converted* to, const std::uint8_t* y,
                const std::uint8_t* cb, const std::uint8_t* cr, RowSpan rows, std::uint8_t* cbSubRow,
                std::uint8_t* crSubRow, std::uint8_t* recon)
{
    const std::size_t rowBytes = Bytes(g.width);
    const auto row = [&](auto* plane, std::int32_t r) { return plane + rowBytes * static_cast<std::size_t>(r); };
    const std::int32_t chunkGroups = static_cast<std::int32_t>(kChunkPixels) / g.hstep;
    for (std::int32_t g0 = 0; g0 < g.subWidth; g0 += chunkGroups) {
        const std::int32_t groups = std::min(chunkGroups, g.subWidth - g0);
        const std::size_t x = Bytes(g0 * g.hstep);
        for (std::int32_t r = rows.begin; r < rows.end; ++r)
            ConvertRun(k, g, to, r, g0 * g.hstep, (g0 + groups) * g.hstep);
        // With vstep 2 the sub-row comes from the first two rows of the unit.
        const std::uint8_t* cbRow = row(cb, rows.begin) + x;
        const std::uint8_t* crRow = row(cr, rows.begin) + x;
        const std::uint8_t* cbLower = g.vstep == 2 ? cbRow + rowBytes : nullptr;
        const std::uint8_t* crLower = g.vstep == 2 ? crRow + rowBytes : nullptr;
        const auto n = static_cast<std::size_t>(groups);
        k.subsample(cbRow, cbLower, g.hstep, n, cbSubRow + Bytes(g0));
        k.subsample(crRow, crLower, g.hstep, n, crSubRow + Bytes(g0));
        // Rows in twos, which share the chroma work.
        for (std::int32_t r = rows.begin; r < rows.end; r += 2) {
            const bool two = r + 1 < rows.end;
            k.reconstruct(row(y, r) + x, two ? row(y, r + 1) + x : nullptr, cbSubRow + Bytes(g0), crSubRow + Bytes(g0),
                          g.hstep, n, row(recon, r) + x, two ? row(recon, r + 1) + x : nullptr);
        }
    }
}

// The shared walk of ReconstructBand and PipelineBand, unit by unit. With a
// source to convert and kernels that have a pipeline kernel, that kernel
// does a unit's grouped pixels in one pass; otherwise WalkChunks does.
void Walk(const SpanKernels& k, const Geometry& g, const Converted* to, const std::uint8_t* y, const std::uint8_t* cb,
          const std::uint8_t* cr, std::int32_t unitBegin, std::int32_t unitEnd, std::uint8_t* cbSub,
          std::uint8_t* crSub, std::uint8_t* recon)
{
    const std::size_t rowBytes = Bytes(g.width);
    const std::size_t subRowBytes = Bytes(g.subWidth);
    const bool hasChroma = g.subWidth > 0 && g.subHeight > 0;
    const std::int32_t groupedPixels = hasChroma ? g.subWidth * g.hstep : 0;

    for (std::int32_t unit = unitBegin; unit < unitEnd; ++unit) {
        const RowSpan rows = RowsOf(g, unit, unit + 1);
        if (hasChroma) {
            std::uint8_t* cbSubRow = cbSub + subRowBytes * static_cast<std::size_t>(unit);
            std::uint8_t* crSubRow = crSub + subRowBytes * static_cast<std::size_t>(unit);
            if (to != nullptr && k.pipeline != nullptr) {
                const std::size_t first = rowBytes * static_cast<std::size_t>(rows.begin);
                const PipelineRows at{.bgr = to->bgr + first,
                                      .y = to->y + first,
                                      .cb = to->cb + first,
                                      .cr = to->cr + first,
                                      .recon = recon + first,
                                      .stride = rowBytes,
                                      .rows = rows.end - rows.begin};
                k.pipeline(at, g.hstep, g.vstep, static_cast<std::size_t>(g.subWidth), cbSubRow, crSubRow);
            } else {
                WalkChunks(k, g, to, y, cb, cr, rows, cbSubRow, crSubRow, recon);
            }
        }
        // The pixels past the last whole group, or every pixel where the
        // picture has no chroma samples.
        for (std::int32_t r = rows.begin; r < rows.end && groupedPixels < g.width; ++r) {
            ConvertRun(k, g, to, r, groupedPixels, g.width);
            RebuildTail(g, y, cbSub, crSub, r, groupedPixels, recon);
        }
    }
}

}  // namespace

Geometry SchemeGeometry(std::int32_t width, std::int32_t height, const SamplingScheme& scheme)
{
    // Exact in double for every size a picture can have: keep x size / 4,
    // rounded down.
    return {width,
            height,
            static_cast<std::int32_t>((scheme.nHorzKeep * 0.25) * width),
            static_cast<std::int32_t>((0.25 * scheme.nVertKeep) * height),
            scheme.nHorzStep,
            scheme.nVertStep};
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

namespace {

std::size_t Pixels(std::int32_t width, std::int32_t rows)
{
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(rows);
}

// The reference path: the plain loops of Kernels.h, one pass after another
// over the rows of each band.
void ReferenceConvert(const Geometry& g, const std::uint8_t* bgr, std::int32_t rowBegin, std::int32_t rowEnd,
                      std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr)
{
    kernels::ConvertRows(bgr, g.width, rowBegin, rowEnd, y, cb, cr);
}

void ReferenceSubsample(const Geometry& g, const std::uint8_t* plane, std::int32_t unitBegin, std::int32_t unitEnd,
                        std::uint8_t* sub)
{
    // The one unit of a picture with no whole sub-row has no sub-row to fill.
    kernels::SubsampleRows(plane, g.width, g.subWidth, g.hstep, g.vstep, unitBegin, std::min(unitEnd, g.subHeight),
                           sub);
}

void ReferenceReconstruct(const Geometry& g, const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                          std::int32_t unitBegin, std::int32_t unitEnd, std::uint8_t* cbSub, std::uint8_t* crSub,
                          std::uint8_t* recon)
{
    ReferenceSubsample(g, cb, unitBegin, unitEnd, cbSub);
    ReferenceSubsample(g, cr, unitBegin, unitEnd, crSub);
    const RowSpan rows = RowsOf(g, unitBegin, unitEnd);
    kernels::ReconstructRows(y, cbSub, crSub, g.width, g.subWidth, g.subHeight, g.hstep, g.vstep, rows.begin, rows.end,
                             recon);
}

void ReferencePipeline(const Geometry& g, const std::uint8_t* bgr, std::int32_t unitBegin, std::int32_t unitEnd,
                       std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, std::uint8_t* cbSub, std::uint8_t* crSub,
                       std::uint8_t* recon)
{
    const RowSpan rows = RowsOf(g, unitBegin, unitEnd);
    kernels::ConvertRows(bgr, g.width, rows.begin, rows.end, y, cb, cr);
    ReferenceReconstruct(g, y, cb, cr, unitBegin, unitEnd, cbSub, crSub, recon);
}

constexpr Passes kReferencePasses{ReferenceConvert, ReferenceSubsample, ReferenceReconstruct, ReferencePipeline};

// A fast path: the band functions above, running the span kernels K.
template <const SpanKernels& K>
constexpr Passes kFusedPasses{
    [](const Geometry& g, const std::uint8_t* bgr, std::int32_t rowBegin, std::int32_t rowEnd, std::uint8_t* y,
       std::uint8_t* cb,
       std::uint8_t* cr) { ConvertPixels(K, bgr, Pixels(g.width, rowBegin), Pixels(g.width, rowEnd), y, cb, cr); },
    [](const Geometry& g, const std::uint8_t* plane, std::int32_t unitBegin, std::int32_t unitEnd, std::uint8_t* sub) {
        SubsampleBand(K, g, plane, unitBegin, unitEnd, sub);
    },
    [](const Geometry& g, const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, std::int32_t unitBegin,
       std::int32_t unitEnd, std::uint8_t* cbSub, std::uint8_t* crSub,
       std::uint8_t* recon) { ReconstructBand(K, g, y, cb, cr, unitBegin, unitEnd, cbSub, crSub, recon); },
    [](const Geometry& g, const std::uint8_t* bgr, std::int32_t unitBegin, std::int32_t unitEnd, std::uint8_t* y,
       std::uint8_t* cb, std::uint8_t* cr, std::uint8_t* cbSub, std::uint8_t* crSub,
       std::uint8_t* recon) { PipelineBand(K, g, bgr, unitBegin, unitEnd, y, cb, cr, cbSub, crSub, recon); },
};

bool HasAvx2Kernels()
{
#if defined(ORTAVEL_HAVE_AVX2_KERNELS)
    return ProcessorHasAvx2();
#else
    return false;
#endif
}

#if !defined(ORTAVEL_HAVE_AVX2_KERNELS)
// A build without the AVX2 unit never chooses the avx2 row; the baseline
// kernels only fill it.
constexpr const SpanKernels& kAvx2Kernels = kBaselineKernels;
constexpr const SpanKernels& kAvx2IntKernels = kBaselineKernels;
#endif

// A WebAssembly module validates as a whole, so a module with the SIMD unit
// runs it wherever it runs at all.
bool HasSimd128()
{
#if defined(ORTAVEL_HAVE_SIMD128_KERNELS)
    return true;
#else
    return false;
#endif
}

#if !defined(ORTAVEL_HAVE_SIMD128_KERNELS)
constexpr const SpanKernels& kSimd128Kernels = kBaselineKernels;
#endif

// One row per kernel path.
struct Path {
    KernelPath path;
    const char* name;
    const Passes* passes;
    const SpanKernels* spans;  // none for the reference path
    bool (*supported)();       // whether this processor can run the path
};

constexpr PathTable<KernelPath, Path, 5> kPaths{std::array{
    Path{KernelPath::Reference, "reference", &kReferencePasses, nullptr, EveryProcessor},
    Path{KernelPath::Baseline, "baseline", &kFusedPasses<kBaselineKernels>, &kBaselineKernels, EveryProcessor},
    Path{KernelPath::Avx2, "avx2", &kFusedPasses<kAvx2Kernels>, &kAvx2Kernels, HasAvx2Kernels},
    // Exact integers, falling back on the double AVX2 kernels where those
    // give another result: it runs wherever they do.
    Path{KernelPath::Avx2Int, "avx2int", &kFusedPasses<kAvx2IntKernels>, &kAvx2IntKernels, HasAvx2Kernels},
    Path{KernelPath::Simd128, "simd128", &kFusedPasses<kSimd128Kernels>, &kSimd128Kernels, HasSimd128},
}};

std::atomic<KernelPath>& Active()
{
    static std::atomic<KernelPath> active{BestPath()};
    return active;
}

}  // namespace

bool IsSupported(KernelPath path)
{
    return kPaths.IsSupported(path);
}

KernelPath BestPath()
{
    static const KernelPath best = kPaths.Best();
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
    if (IsSupported(path) && kPaths.RowOf(path).spans != nullptr) return *kPaths.RowOf(path).spans;
    return kBaselineKernels;
}

const Passes& PassesFor(KernelPath path)
{
    return IsSupported(path) ? *kPaths.RowOf(path).passes : kReferencePasses;
}

const Passes& ActivePasses()
{
    return PassesFor(ActivePath());
}

const char* PathName(KernelPath path)
{
    return kPaths.Name(path);
}

const FallbackCounters* IntegerFallbackCounters()
{
#if defined(ORTAVEL_HAVE_AVX2_KERNELS)
    if (IsSupported(KernelPath::Avx2Int)) return &kAvx2IntCounters;
#endif
    return nullptr;
}

}  // namespace fast_kernels
