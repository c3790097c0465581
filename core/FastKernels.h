// The converter's kernel paths behind one table: the reference path (the
// plain loops of Kernels.h, pass after pass) and the fast paths, which give
// exactly its bytes: every lane of every vector does the same IEEE double
// operations, in the same order, as the scalar code.
//
// A fast path's work is cut into spans (runs of pixels or chroma groups) so
// that its passes can be fused: a chunk of rows is converted, subsampled and
// rebuilt while it is still in the cache, and every buffer is written once.
// Every path's passes take bands of rows, so that callers may spread the rows
// of one picture over threads (see Parallel.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ColourTables.h"

namespace fast_kernels {

// The kernel paths, slowest first, as the rows of the path table in
// FastKernels.cpp. Reference is the plain code of Kernels.h, unfused;
// Baseline runs on every processor; Avx2 needs AVX2; Avx2Int needs AVX2 too
// and works in exact integers, with Avx2 for the rare vectors where the
// double result is not the exact one (FastKernelsAvx2Int.cpp). Simd128 is
// the exact integer path of a WebAssembly build with SIMD
// (FastKernelsSimd128.cpp); no build has both it and the AVX2 paths.
enum class KernelPath { Reference, Baseline, Avx2, Avx2Int, Simd128 };

// The rows of one unit (a sub-row's picture rows, see BandUnits) from the
// same column on: the source, the three planes and the rebuilt picture, all
// `stride` bytes from one row to the next. The first vstep rows give the
// chroma samples and every row takes them.
struct PipelineRows {
    const std::uint8_t* bgr;
    std::uint8_t *y, *cb, *cr, *recon;
    std::size_t stride;
    std::int32_t rows;
};

// The span kernels of one path. Planes are grey-triple planes (3 bytes a
// sample); pictures are packed B, G, R.
struct SpanKernels {
    // Pixels [0, pixels) of a BGR run into three grey-triple runs.
    void (*convert)(const std::uint8_t* bgr, std::size_t pixels, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr);
    // `groups` output samples from one row (lower == nullptr: the mean of
    // each group of hstep samples) or from a row pair (the mean of the first
    // samples of each group in both rows).
    void (*subsample)(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t hstep, std::size_t groups,
                      std::uint8_t* out);
    // groups x hstep pixels of one row (yNext == nullptr) or of two rows that
    // share their chroma; pixel x takes chroma sample x / hstep.
    void (*reconstruct)(const std::uint8_t* y, const std::uint8_t* yNext, const std::uint8_t* cbSub,
                        const std::uint8_t* crSub, std::int32_t hstep, std::size_t groups, std::uint8_t* bgr,
                        std::uint8_t* bgrNext);
    // convert, subsample and reconstruct in one go, for the kernels that can
    // keep a chunk's samples in registers and so never read the planes back;
    // null for the others, whose passes run one after the other.
    void (*pipeline)(const PipelineRows& rows, std::int32_t hstep, std::int32_t vstep, std::size_t groups,
                     std::uint8_t* cbSub, std::uint8_t* crSub);
};

// True when this processor (and this build) can run the path.
bool IsSupported(KernelPath path);
// The fastest supported path, found once from the processor's features.
KernelPath BestPath();
// The path the converter uses: BestPath() unless a test or benchmark chose
// another with SelectPath. SelectPath gives false, changing nothing, for an
// unsupported path. Meant to be set while no conversion runs.
KernelPath ActivePath();
bool SelectPath(KernelPath path);
// The span kernels of a fast path (Baseline, Avx2, Avx2Int or Simd128); for the
// reference path, which has none, those of Baseline.
const SpanKernels& KernelsFor(KernelPath path);
const char* PathName(KernelPath path);

// Sizes of one conversion, as the converter holds them.
struct Geometry {
    std::int32_t width, height;        // full-size planes
    std::int32_t subWidth, subHeight;  // subsampled planes: width / hstep x height / vstep
    std::int32_t hstep, vstep;
};

// The sizes and steps of a conversion of a width x height picture under a
// scheme, as the converter holds them.
Geometry SchemeGeometry(std::int32_t width, std::int32_t height, const SamplingScheme& scheme);

// The converter's passes on one path, each over one band of the work:
// convert over picture rows [rowBegin, rowEnd), the others over units
// [unitBegin, unitEnd) (see BandUnits). Any split into bands gives the same
// bytes, and every path gives the reference path's bytes.
struct Passes {
    // Rows of a packed BGR picture into the three full-size planes.
    void (*convert)(const Geometry& g, const std::uint8_t* bgr, std::int32_t rowBegin, std::int32_t rowEnd,
                    std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr);
    // Sub-rows of one subsampled plane.
    void (*subsample)(const Geometry& g, const std::uint8_t* plane, std::int32_t unitBegin, std::int32_t unitEnd,
                      std::uint8_t* sub);
    // Both subsampled planes and the picture rows that take their chroma
    // from them (see ReconstructBand).
    void (*reconstruct)(const Geometry& g, const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                        std::int32_t unitBegin, std::int32_t unitEnd, std::uint8_t* cbSub, std::uint8_t* crSub,
                        std::uint8_t* recon);
    // convert, then reconstruct, for the same rows.
    void (*pipeline)(const Geometry& g, const std::uint8_t* bgr, std::int32_t unitBegin, std::int32_t unitEnd,
                     std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, std::uint8_t* cbSub, std::uint8_t* crSub,
                     std::uint8_t* recon);
};

// The passes of a path; ActivePasses() those of ActivePath().
const Passes& PassesFor(KernelPath path);
const Passes& ActivePasses();

// Forward conversion of pixels [first, last) of a packed picture; rows do not
// matter, so any split of the pixels gives the same planes.
void ConvertPixels(const SpanKernels& k, const std::uint8_t* bgr, std::size_t first, std::size_t last, std::uint8_t* y,
                   std::uint8_t* cb, std::uint8_t* cr);

// The band functions split a conversion into units: unit r is sub-row r,
// and when there is no whole sub-row (subHeight 0) the one unit 0 stands for
// every row. Splitting [0, BandUnits) into any bands gives the same bytes.
inline std::int32_t BandUnits(const Geometry& g)
{
    return g.subHeight > 0 ? g.subHeight : 1;
}

// Sub-rows [unitBegin, unitEnd) of one subsampled plane.
void SubsampleBand(const SpanKernels& k, const Geometry& g, const std::uint8_t* plane, std::int32_t unitBegin,
                   std::int32_t unitEnd, std::uint8_t* sub);

// Units [unitBegin, unitEnd) of both subsampled planes and the picture rows
// that take their chroma from them: the vstep rows of each sub-row and, in the
// band that holds the last unit, the rows below the last whole sub-row. Each
// chunk of a row is subsampled and rebuilt while it is in the cache.
void ReconstructBand(const SpanKernels& k, const Geometry& g, const std::uint8_t* yPlane, const std::uint8_t* cb,
                     const std::uint8_t* cr, std::int32_t unitBegin, std::int32_t unitEnd, std::uint8_t* cbSub,
                     std::uint8_t* crSub, std::uint8_t* recon);

// Convert, then ReconstructBand, for the same rows in one pass: each chunk of
// the source is converted into the planes, subsampled and rebuilt while it is
// in the cache, so the source is read once and every buffer written once.
void PipelineBand(const SpanKernels& k, const Geometry& g, const std::uint8_t* bgr, std::int32_t unitBegin,
                  std::int32_t unitEnd, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, std::uint8_t* cbSub,
                  std::uint8_t* crSub, std::uint8_t* recon);

}  // namespace fast_kernels
