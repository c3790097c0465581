// The AVX2 span kernels. This unit alone is built with -mavx2; nothing in it
// runs until FastKernels.cpp has found AVX2 on the processor.
//
// Four pixels share one vector of four doubles, and each lane does the IEEE
// operations of the scalar code in its order: products and sums rounded one
// by one (never fused: no FMA, -ffp-contract=off), truncation toward zero to
// int32, low eight bits kept. Blocks of 16 pixels (48 bytes) are moved with
// byte shuffles; the rest of a span goes through the reference code.
//
// Only intrinsics, plain data and Avx2Blocks.h (internal linkage) are used
// here, so no inline function of a shared header is emitted with AVX2
// instructions for the rest of the program.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "Avx2Blocks.h"
#include "ColourTables.h"
#include "FastKernels.h"
#include "Kernels.h"

namespace fast_kernels {

namespace {

// The inverse matrix has ones in its Y column and zeros for Cb in the red row
// and Cr in the blue row. Y x 1 is Y, and adding a signed zero to a value
// never changes its truncation, so those products are left out: the
// exhaustive tests compare every (Y, Cb, Cr) with the reference.
static_assert(kInverseMatrix[0][0] == 1.0 && kInverseMatrix[1][0] == 1.0 && kInverseMatrix[2][0] == 1.0);
static_assert(kInverseMatrix[0][1] == 0.0 && kInverseMatrix[2][2] == 0.0);

// The low byte of each int32 of four vectors, in order: 16 bytes. Every
// value the kernels make lies well inside int16 (|v| < 512), so packing to
// int16 first keeps the low byte, and one mask serves eight values.
inline __m128i LowBytes(__m128i a, __m128i b, __m128i c, __m128i d)
{
    const __m128i ff = _mm_set1_epi16(0xFF);
    return _mm_packus_epi16(_mm_and_si128(_mm_packs_epi32(a, b), ff), _mm_and_si128(_mm_packs_epi32(c, d), ff));
}

// Bytes 4q..4q+3 of 16 moved to the bottom of the vector.
inline __m128i QuarterBytes(__m128i bytes, int q)
{
    switch (q) {
        case 1:
            return _mm_srli_si128(bytes, 4);
        case 2:
            return _mm_srli_si128(bytes, 8);
        case 3:
            return _mm_srli_si128(bytes, 12);
        default:
            return bytes;
    }
}

// Samples 4q..4q+3 of 16 as four doubles.
inline __m256d Quarter(__m128i samples, int q)
{
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(QuarterBytes(samples, q)));
}

// Samples 4q..4q+3 of 16 centred samples (each c - 128 as a signed byte, see
// Centred) as four doubles.
inline __m256d SignedQuarter(__m128i centred, int q)
{
    return _mm256_cvtepi32_pd(_mm_cvtepi8_epi32(QuarterBytes(centred, q)));
}

// c - 128 for 16 unsigned samples c, as signed bytes: flipping the top bit.
inline __m128i Centred(__m128i samples)
{
    return _mm_xor_si128(samples, _mm_set1_epi8(static_cast<char>(0x80)));
}

void ConvertAvx2(const std::uint8_t* bgr, std::size_t pixels, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr)
{
    const auto& m = kForwardMatrix;
    const __m256d m00 = _mm256_set1_pd(m[0][0]), m01 = _mm256_set1_pd(m[0][1]), m02 = _mm256_set1_pd(m[0][2]);
    const __m256d m10 = _mm256_set1_pd(m[1][0]), m11 = _mm256_set1_pd(m[1][1]), m12 = _mm256_set1_pd(m[1][2]);
    const __m256d m20 = _mm256_set1_pd(m[2][0]), m21 = _mm256_set1_pd(m[2][1]), m22 = _mm256_set1_pd(m[2][2]);
    const __m256d offset = _mm256_set1_pd(kChromaOffset);
    const __m128i maskB = Load(kMasks.channel[0]), maskG = Load(kMasks.channel[1]), maskR = Load(kMasks.channel[2]);

    std::size_t p = 0;
    for (; p + 16 <= pixels; p += 16) {
        const std::size_t i = 3 * p;
        const __m128i v0 = Load16(bgr + i), v1 = Load16(bgr + i + 16), v2 = Load16(bgr + i + 32);
        // Four pixels (12 bytes) each, starting at byte 0 of the group.
        const __m128i groups[4] = {v0, _mm_alignr_epi8(v1, v0, 12), _mm_alignr_epi8(v2, v1, 8), _mm_srli_si128(v2, 4)};
        __m128i ys[4], cbs[4], crs[4];
        for (int q = 0; q < 4; ++q) {
            const __m256d B = _mm256_cvtepi32_pd(_mm_shuffle_epi8(groups[q], maskB));
            const __m256d G = _mm256_cvtepi32_pd(_mm_shuffle_epi8(groups[q], maskG));
            const __m256d R = _mm256_cvtepi32_pd(_mm_shuffle_epi8(groups[q], maskR));
            const __m256d vy =
                _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(R, m00), _mm256_mul_pd(G, m01)), _mm256_mul_pd(B, m02));
            const __m256d vcb = _mm256_add_pd(
                _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(R, m10), _mm256_mul_pd(G, m11)), _mm256_mul_pd(B, m12)),
                offset);
            const __m256d vcr = _mm256_add_pd(
                _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(R, m20), _mm256_mul_pd(G, m21)), _mm256_mul_pd(B, m22)),
                offset);
            ys[q] = _mm256_cvttpd_epi32(vy);
            cbs[q] = _mm256_cvttpd_epi32(vcb);
            crs[q] = _mm256_cvttpd_epi32(vcr);
        }
        StoreTriples(y + i, LowBytes(ys[0], ys[1], ys[2], ys[3]));
        StoreTriples(cb + i, LowBytes(cbs[0], cbs[1], cbs[2], cbs[3]));
        StoreTriples(cr + i, LowBytes(crs[0], crs[1], crs[2], crs[3]));
    }
    for (; p < pixels; ++p) {
        const std::size_t i = 3 * p;
        const kernels::Samples s = kernels::ForwardPixel(bgr[i], bgr[i + 1], bgr[i + 2]);
        for (std::size_t k = 0; k < 3; ++k) {
            y[i + k] = s.y;
            cb[i + k] = s.cb;
            cr[i + k] = s.cr;
        }
    }
}

// The first bytes of 16 triples that lie Stride triples apart (1, 2 or 4),
// starting Offset triples in, read from 48 x Stride bytes, as 16 samples.
template <int Stride, int Offset>
struct StridedMasks {
    Mask m[3 * static_cast<std::size_t>(Stride)];
    constexpr StridedMasks() : m{}
    {
        for (int k = 0; k < 3 * Stride; ++k)
            for (int s = 0; s < 16; ++s) {
                const int at = 3 * (Stride * s + Offset);
                m[k][s] = static_cast<std::int8_t>(at / 16 == k ? at % 16 : -1);
            }
    }
};

template <int Stride, int Offset = 0>
inline __m128i GatherStrided(const std::uint8_t* in)
{
    static constexpr StridedMasks<Stride, Offset> masks;
    __m128i v = _mm_shuffle_epi8(Load16(in), Load(masks.m[0]));
    for (int k = 1; k < 3 * Stride; ++k) v = _mm_or_si128(v, _mm_shuffle_epi8(Load16(in + 16 * k), Load(masks.m[k])));
    return v;
}

// Floor of the mean of two rows of bytes: avg rounds up, so the carried-in
// half is taken back off.
inline __m128i FloorMean(__m128i a, __m128i b)
{
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// 16 output samples, from 16 x Hstep pixels of one row or a row pair.
template <int Hstep>
inline __m128i Subsample16(const std::uint8_t* upper, const std::uint8_t* lower)
{
    if (lower != nullptr) return FloorMean(GatherStrided<Hstep>(upper), GatherStrided<Hstep>(lower));
    if constexpr (Hstep == 1) {
        return GatherStrided<1>(upper);
    } else {
        // All 16 x Hstep samples, summed in 16 bits by neighbouring pairs
        // (and pairs of pairs), then divided by Hstep.
        const __m128i ones = _mm_set1_epi8(1);
        __m128i pairs[static_cast<std::size_t>(Hstep)];
        for (int k = 0; k < Hstep; ++k) pairs[k] = _mm_maddubs_epi16(GatherStrided<1>(upper + 48 * k), ones);
        if constexpr (Hstep == 2) {
            return _mm_packus_epi16(_mm_srli_epi16(pairs[0], 1), _mm_srli_epi16(pairs[1], 1));
        } else {
            return _mm_packus_epi16(_mm_srli_epi16(_mm_hadd_epi16(pairs[0], pairs[1]), 2),
                                    _mm_srli_epi16(_mm_hadd_epi16(pairs[2], pairs[3]), 2));
        }
    }
}

template <int Hstep>
std::size_t SubsampleBlocks(const std::uint8_t* upper, const std::uint8_t* lower, std::size_t groups, std::uint8_t* out)
{
    constexpr std::size_t in = 48 * Hstep;
    std::size_t g = 0;
    for (; g + 16 <= groups; g += 16) {
        StoreTriples(out + 3 * g,
                     Subsample16<Hstep>(upper + in / 16 * g, lower != nullptr ? lower + in / 16 * g : nullptr));
    }
    return g;
}

void SubsampleAvx2(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t hstep, std::size_t groups,
                   std::uint8_t* out)
{
    std::size_t g = 0;
    switch (hstep) {
        case 1:
            g = SubsampleBlocks<1>(upper, lower, groups, out);
            break;
        case 2:
            g = SubsampleBlocks<2>(upper, lower, groups, out);
            break;
        default:
            g = SubsampleBlocks<4>(upper, lower, groups, out);
            break;
    }
    const std::size_t at = 3 * static_cast<std::size_t>(hstep) * g;
    kernels::SubsampleSpan(upper + at, lower != nullptr ? lower + at : nullptr, hstep, groups - g, out + 3 * g);
}

// The chroma products of 16 pixels, formed once for the rows that share them.
struct ChromaProducts {
    __m256d red[4], greenCb[4], greenCr[4], blue[4];
};

inline ChromaProducts ProductsFor16(const std::uint8_t* cbSub, const std::uint8_t* crSub, std::int32_t hstep)
{
    const auto& m = kInverseMatrix;
    const __m256d rCr = _mm256_set1_pd(m[0][2]);
    const __m256d gCb = _mm256_set1_pd(m[1][1]), gCr = _mm256_set1_pd(m[1][2]);
    const __m256d bCb = _mm256_set1_pd(m[2][1]);
    const __m128i cbs = Centred(ChromaFor16(cbSub, hstep));
    const __m128i crs = Centred(ChromaFor16(crSub, hstep));
    ChromaProducts c;
    for (int q = 0; q < 4; ++q) {
        const __m256d Cb = SignedQuarter(cbs, q);
        const __m256d Cr = SignedQuarter(crs, q);
        c.red[q] = _mm256_mul_pd(Cr, rCr);
        c.greenCb[q] = _mm256_mul_pd(Cb, gCb);
        c.greenCr[q] = _mm256_mul_pd(Cr, gCr);
        c.blue[q] = _mm256_mul_pd(Cb, bCb);
    }
    return c;
}

// 16 pixels of one row: Y plus the products, in the order of the scalar code.
inline void Rebuild16(const std::uint8_t* y, const ChromaProducts& c, std::uint8_t* bgr)
{
    const __m128i ys = GatherSamples(y);
    __m128i rs[4], gs[4], bs[4];
    for (int q = 0; q < 4; ++q) {
        const __m256d Y = Quarter(ys, q);
        rs[q] = _mm256_cvttpd_epi32(_mm256_add_pd(Y, c.red[q]));
        gs[q] = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_add_pd(Y, c.greenCb[q]), c.greenCr[q]));
        bs[q] = _mm256_cvttpd_epi32(_mm256_add_pd(Y, c.blue[q]));
    }
    StoreBgr(bgr, LowBytes(bs[0], bs[1], bs[2], bs[3]), LowBytes(gs[0], gs[1], gs[2], gs[3]),
             LowBytes(rs[0], rs[1], rs[2], rs[3]));
}

void ReconstructTail(const std::uint8_t* y, const std::uint8_t* cbSub, const std::uint8_t* crSub, std::int32_t hstep,
                     std::size_t first, std::size_t pixels, std::uint8_t* bgr)
{
    for (std::size_t p = first; p < pixels; ++p) {
        const std::size_t i = 3 * p, j = 3 * (p / static_cast<std::size_t>(hstep));
        const kernels::Bgr px = kernels::InversePixel(y[i], cbSub[j], crSub[j]);
        bgr[i] = px.b;
        bgr[i + 1] = px.g;
        bgr[i + 2] = px.r;
    }
}

void ReconstructAvx2(const std::uint8_t* y, const std::uint8_t* yNext, const std::uint8_t* cbSub,
                     const std::uint8_t* crSub, std::int32_t hstep, std::size_t groups, std::uint8_t* bgr,
                     std::uint8_t* bgrNext)
{
    const std::size_t pixels = groups * static_cast<std::size_t>(hstep);
    const std::size_t groupsPer16 = 16 / static_cast<std::size_t>(hstep);
    std::size_t p = 0, g = 0;
    for (; p + 16 <= pixels; p += 16, g += groupsPer16) {
        const ChromaProducts c = ProductsFor16(cbSub + 3 * g, crSub + 3 * g, hstep);
        Rebuild16(y + 3 * p, c, bgr + 3 * p);
        if (yNext != nullptr) Rebuild16(yNext + 3 * p, c, bgrNext + 3 * p);
    }
    ReconstructTail(y, cbSub, crSub, hstep, p, pixels, bgr);
    if (yNext != nullptr) ReconstructTail(yNext, cbSub, crSub, hstep, p, pixels, bgrNext);
}

}  // namespace

extern const SpanKernels kAvx2Kernels;
constinit const SpanKernels kAvx2Kernels{ConvertAvx2, SubsampleAvx2, ReconstructAvx2, nullptr};

}  // namespace fast_kernels
