// The libjpeg-box conversions' fused AVX2 pipeline (ConversionFused.h).
// Built with -mavx2 (no -mfma), like FastKernelsAvx2.cpp, and chosen only
// where that unit may run. Only intrinsics, plain data and functions of
// internal linkage are built here, so that no function built for AVX2 can
// stand in for one of another unit.
//
// libjpeg's arithmetic is integer, and every step below gives its values
// exactly:
// - forward, each of Y, Cb and Cr is a sum of three products of a channel
//   and a weight, plus a bias, shifted down 16 bits. vpmaddwd forms it in
//   eight int32 lanes from word pairs of channels; a weight beyond a signed
//   word is split over two pairs (38470 G as 19235 G + 19235 G, 32768 B as
//   16384 B + 16384 B, 32768 R likewise). Every biased sum is positive;
// - down, a block's sum of chroma words (vpmaddwd with ones, summed over
//   the rows), biased and shifted as libjpeg rounds it;
// - up, each pixel takes its block's samples, and the chroma terms of the
//   inverse are formed once per sample in 16-bit lanes: for every c = Cb -
//   128 or Cr - 128 in -128..127,
//     (91881 c + 32768) >> 16 = c + mulhrs(c, 13173),
//     (116130 c + 32768) >> 16 = 2 c + mulhrs(c, -7471),
//   with mulhrs(c, k) = (c k + 2^14) >> 15, one vpmulhrsw (both checked at
//   compile time below); G's two-term one in int32 lanes, -46802 Cr being
//   -65536 Cr + 18734 Cr. Y plus a term, packed with unsigned saturation,
//   is the clamp to 0..255.
//
// A block is 16 chroma groups of a sub-row: its pieces (16 pixels of a row
// each, hstep to a row, vstep rows) are converted and stored into the
// planes, their chroma summed into the block's 16 samples in registers, and
// the rows rebuilt from the samples; nothing is read back. A row's last,
// partial block is done on a copy of its pixels with the last one repeated
// (libjpeg's right edge), and a last sub-row of fewer rows than vstep takes
// its last row again (the bottom edge).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "Avx2Blocks.h"
#include "ConversionFused.h"
#include "ConversionKernels.h"

namespace conversion_kernels {
namespace {

using fast_kernels::Load;
using fast_kernels::Load2;
using fast_kernels::Load32;
using fast_kernels::MakePairMask;
using fast_kernels::PairMask;
using fast_kernels::Store16;
using fast_kernels::StoreBgrWords;
using fast_kernels::StoreTriples;
using fast_kernels::Weights;

constexpr std::int32_t Mulhrs(std::int32_t c, std::int32_t k)
{
    return (c * k + 16384) >> 15;
}

// Whether (weight c + 32768) >> 16 = whole c + mulhrs(c, k) for every c.
constexpr bool TermByMulhrs(std::int32_t weight, std::int32_t whole, std::int32_t k)
{
    for (std::int32_t c = -128; c < 128; ++c)
        if (((weight * c + 32768) >> 16) != whole * c + Mulhrs(c, k)) return false;
    return true;
}
static_assert(TermByMulhrs(91881, 1, 13173));
static_assert(TermByMulhrs(116130, 2, -7471));

// The word pairs of channels that the forward sums take, for the 4 BGR
// pixels of each 128-bit lane (see MakePairMask).
struct JpegMasks {
    PairMask rg, gb, bb, rb;
};

constexpr JpegMasks MakeJpegMasks(int highOffset)
{
    return {MakePairMask(2, 1, highOffset), MakePairMask(1, 0, highOffset), MakePairMask(0, 0, highOffset),
            MakePairMask(2, 0, highOffset)};
}

// For pixels that start at byte 0 of both lanes, and for pixels that start
// at byte 4 of the high lane (the last four of a 48-byte piece, loaded from
// its last 16 bytes so that nothing past the piece is read).
constexpr JpegMasks kJpegMasks[2] = {MakeJpegMasks(0), MakeJpegMasks(4)};

constexpr std::int32_t kChromaBias = (128 << 16) + 32767;

inline __m256i Shifted(__m256i a, __m256i b, std::int32_t bias)
{
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(a, b), _mm256_set1_epi32(bias)), 16);
}

// Y, Cb and Cr of 16 pixels, as words 0..255 in pixel order.
struct Ycc16 {
    __m256i y, cb, cr;
};

// Y, Cb and Cr of the 8 pixels of a register, as int32 lanes.
inline Ycc16 Forward8(__m256i pixels, const JpegMasks& m)
{
    const auto pairs = [pixels](const PairMask& mask) { return _mm256_shuffle_epi8(pixels, Load32(mask.m)); };
    const __m256i rg = pairs(m.rg), gb = pairs(m.gb), bb = pairs(m.bb), rb = pairs(m.rb);
    return {Shifted(_mm256_madd_epi16(rg, Weights(19595, 19235)), _mm256_madd_epi16(gb, Weights(19235, 7471)), 32768),
            Shifted(_mm256_madd_epi16(rg, Weights(-11059, -21709)), _mm256_madd_epi16(bb, Weights(16384, 16384)),
                    kChromaBias),
            Shifted(_mm256_madd_epi16(rg, Weights(16384, -27439)), _mm256_madd_epi16(rb, Weights(16384, -5329)),
                    kChromaBias)};
}

// The 16 pixels of 48 BGR bytes: pixels 0-3 | 8-11 in one register and 4-7
// | 12-15 in the other, so that packing their int32 lanes (which works
// within 128-bit lanes) gives words in pixel order.
inline Ycc16 Forward16(const std::uint8_t* bgr)
{
    const Ycc16 a = Forward8(Load2(bgr, bgr + 24), kJpegMasks[0]);
    const Ycc16 b = Forward8(Load2(bgr + 12, bgr + 32), kJpegMasks[1]);
    return {_mm256_packs_epi32(a.y, b.y), _mm256_packs_epi32(a.cb, b.cb), _mm256_packs_epi32(a.cr, b.cr)};
}

// Words 0..255 of two planes in pixel order, as the 16 bytes of a in the
// low lane and of b in the high lane.
inline __m256i BytesOf(__m256i a, __m256i b)
{
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

// The 16 bytes of each lane written as 16 grey triples, the low lane's at a
// and the high lane's at b.
inline void StoreTriplePair(__m256i ab, std::uint8_t* a, std::uint8_t* b)
{
    for (int k = 0; k < 3; ++k) {
        const __m256i t = _mm256_shuffle_epi8(ab, _mm256_broadcastsi128_si256(Load(fast_kernels::kMasks.triple[k])));
        Store16(a + 16 * k, _mm256_castsi256_si128(t));
        Store16(b + 16 * k, _mm256_extracti128_si256(t, 1));
    }
}

// The 16 samples of one chroma plane over a block, summed piece by piece
// and rounded as libjpeg rounds them, as words in the order in which Spread
// takes them: for Hstep 1 in sample order; for 2, samples 0-3, 8-11 | 4-7,
// 12-15; for 4, 0, 1, 4, 5, 8, 9, 12, 13 | 2, 3, 6, 7, 10, 11, 14, 15 (the
// order that packing the pieces' sums within 128-bit lanes gives).
template <std::size_t Hstep, std::size_t Vstep>
class BlockSamples {
public:
    // Piece k of row r, its chroma as words in pixel order.
    void Add(std::size_t r, std::size_t k, __m256i words)
    {
        if constexpr (Hstep == 1) {
            // 1x2: (a + b + 1) / 2.
            m_sums[0] = r == 0 ? words : _mm256_avg_epu16(m_sums[0], words);
        } else {
            const __m256i pairs = _mm256_madd_epi16(words, _mm256_set1_epi16(1));
            if constexpr (Hstep == 2) {
                m_sums[k] = r == 0 ? pairs : _mm256_add_epi32(m_sums[k], pairs);
            } else if (k % 2 == 0) {
                m_pending = pairs;
            } else {
                const __m256i quads = _mm256_madd_epi16(_mm256_packs_epi32(m_pending, pairs), _mm256_set1_epi16(1));
                m_sums[k / 2] = r == 0 ? quads : _mm256_add_epi32(m_sums[k / 2], quads);
            }
        }
    }

    __m256i Words() const
    {
        if constexpr (Hstep == 1) return m_sums[0];
        const __m256i sums = _mm256_packs_epi32(m_sums[0], m_sums[1]);
        // 2x1: bias 0, 1 by the sample's parity; 2x2: 1, 2; else half the
        // count (4 or 8 pixels).
        if constexpr (Hstep == 2 && Vstep == 1)
            return _mm256_srli_epi16(_mm256_add_epi16(sums, _mm256_set1_epi32(1 << 16)), 1);
        if constexpr (Hstep == 2) return _mm256_srli_epi16(_mm256_add_epi16(sums, _mm256_set1_epi32(0x20001)), 2);
        if constexpr (Vstep == 1) return _mm256_srli_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(2)), 2);
        return _mm256_srli_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(4)), 3);
    }

private:
    __m256i m_sums[2] = {};
    __m256i m_pending = _mm256_setzero_si256();
};

// The samples of both planes, as BlockSamples' words give them, as the 16
// bytes of Cb in sample order in the low lane and of Cr in the high lane.
template <std::size_t Hstep>
inline __m256i InSampleOrder(__m256i cb, __m256i cr)
{
    const __m256i bytes = _mm256_packus_epi16(cb, cr);
    if constexpr (Hstep == 1) {
        return _mm256_permute4x64_epi64(bytes, 0xD8);
    } else if constexpr (Hstep == 2) {
        // Quads of bytes: Cb 0-3, 8-11, Cr 0-3, 8-11 | Cb 4-7, 12-15, Cr ...
        return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    } else {
        // Byte pairs: Cb (0 1) (4 5) (8 9) (12 13), Cr ... | Cb (2 3) (6 7)
        // (10 11) (14 15), Cr ...: interleaved with the other lane's.
        const __m256i other = _mm256_permute4x64_epi64(bytes, 0x4E);
        return _mm256_permute2x128_si256(_mm256_unpacklo_epi16(bytes, other), _mm256_unpackhi_epi16(bytes, other),
                                         0x20);
    }
}

// The inverse's chroma terms of 16 samples (words 0..255), lane by lane.
struct Terms {
    __m256i r, g, b;
};

inline __m256i GreenTerm(__m256i pairs)
{
    return _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(pairs, Weights(-22554, 18734)), _mm256_set1_epi32(32768)), 16);
}

inline Terms TermsOf(__m256i cbWords, __m256i crWords)
{
    const __m256i cb = _mm256_sub_epi16(cbWords, _mm256_set1_epi16(128));
    const __m256i cr = _mm256_sub_epi16(crWords, _mm256_set1_epi16(128));
    const __m256i green =
        _mm256_packs_epi32(GreenTerm(_mm256_unpacklo_epi16(cb, cr)), GreenTerm(_mm256_unpackhi_epi16(cb, cr)));
    return {_mm256_add_epi16(cr, _mm256_mulhrs_epi16(cr, _mm256_set1_epi16(13173))), _mm256_sub_epi16(green, cr),
            _mm256_add_epi16(_mm256_add_epi16(cb, cb), _mm256_mulhrs_epi16(cb, _mm256_set1_epi16(-7471)))};
}

// The words of piece k's 16 pixels, each its sample's, from words in
// BlockSamples' order.
template <std::size_t Hstep>
inline __m256i Spread(__m256i v, std::size_t k)
{
    if constexpr (Hstep == 1) {
        return v;
    } else if constexpr (Hstep == 2) {
        return k == 0 ? _mm256_unpacklo_epi16(v, v) : _mm256_unpackhi_epi16(v, v);
    } else {
        const __m256i w = k < 2 ? _mm256_unpacklo_epi16(v, v) : _mm256_unpackhi_epi16(v, v);
        return k % 2 == 0 ? _mm256_unpacklo_epi32(w, w) : _mm256_unpackhi_epi32(w, w);
    }
}

// The rows of one sub-row, from the top of its block, and its sub-rows.
struct JpegRows {
    const std::uint8_t* bgr[2];
    std::uint8_t *y[2], *cb[2], *cr[2], *recon[2];
    std::uint8_t *cbSub, *crSub;
};

// Piece k of row r of the block at pixel x, converted and stored into the
// planes.
inline Ycc16 ConvertPiece(const JpegRows& at, std::size_t r, std::size_t i)
{
    const Ycc16 p = Forward16(at.bgr[r] + i);
    StoreTriplePair(BytesOf(p.y, p.cb), at.y[r] + i, at.cb[r] + i);
    StoreTriples(at.cr[r] + i, _mm256_castsi256_si128(BytesOf(p.cr, p.cr)));
    return p;
}

// The block at pixel x; with `upper`, its top row's pieces, converted
// already.
template <std::size_t Hstep, std::size_t Vstep, bool Rebuild>
inline void Block(const JpegRows& at, std::size_t x, const Ycc16* upper = nullptr)
{
    __m256i y[Vstep][Hstep];
    BlockSamples<Hstep, Vstep> cb, cr;
    for (std::size_t r = 0; r < Vstep; ++r)
        for (std::size_t k = 0; k < Hstep; ++k) {
            const Ycc16 p = r == 0 && upper != nullptr ? upper[k] : ConvertPiece(at, r, 3 * (x + 16 * k));
            y[r][k] = p.y;
            cb.Add(r, k, p.cb);
            cr.Add(r, k, p.cr);
        }
    const __m256i cbWords = cb.Words(), crWords = cr.Words();
    const std::size_t g = 3 * (x / Hstep);
    StoreTriplePair(InSampleOrder<Hstep>(cbWords, crWords), at.cbSub + g, at.crSub + g);
    if constexpr (Rebuild) {
        const Terms t = TermsOf(cbWords, crWords);
        for (std::size_t r = 0; r < Vstep; ++r)
            for (std::size_t k = 0; k < Hstep; ++k)
                StoreBgrWords(_mm256_add_epi16(y[r][k], Spread<Hstep>(t.b, k)),
                              _mm256_add_epi16(y[r][k], Spread<Hstep>(t.g, k)),
                              _mm256_add_epi16(y[r][k], Spread<Hstep>(t.r, k)), at.recon[r] + 3 * (x + 16 * k));
    }
}

std::size_t Size(std::int32_t n)
{
    return static_cast<std::size_t>(n);
}

// Pixels in a run of blocks whose upper row WholeBlocks converts first.
constexpr std::size_t kRunPixels = 1024;

// The whole blocks of a sub-row of `width` pixels; gives the pixels done.
// Of two rows, the upper is converted first for a run of blocks and its
// pieces kept: rows a multiple of 4 KiB apart fall on the same sets of the
// first-level cache, and the lines of both rows, taken in turns piece by
// piece, push one another out (4:4:0 took a third longer).
template <std::size_t Hstep, std::size_t Vstep, bool Rebuild>
std::size_t WholeBlocks(const JpegRows& at, std::size_t width)
{
    constexpr std::size_t kPixels = 16 * Hstep;
    std::size_t x = 0;
    if constexpr (Vstep == 1) {
        for (; x + kPixels <= width; x += kPixels) Block<Hstep, Vstep, Rebuild>(at, x);
    } else {
        constexpr std::size_t kRunBlocks = kRunPixels / kPixels;
        Ycc16 upper[kRunBlocks][Hstep];
        while (x + kPixels <= width) {
            std::size_t blocks = 0;
            for (; blocks < kRunBlocks && x + (blocks + 1) * kPixels <= width; ++blocks)
                for (std::size_t k = 0; k < Hstep; ++k)
                    upper[blocks][k] = ConvertPiece(at, 0, 3 * (x + blocks * kPixels + 16 * k));
            for (std::size_t b = 0; b < blocks; ++b, x += kPixels) Block<Hstep, Vstep, Rebuild>(at, x, upper[b]);
        }
    }
    return x;
}

// The last `n` pixels of the rows from x, fewer than a block's: a block on
// copies of them with the last pixel repeated, of which the first n pixels
// and their samples are copied out.
template <std::size_t Hstep, std::size_t Vstep, bool Rebuild>
[[gnu::noinline]] void TailBlock(const JpegRows& at, std::size_t x, std::size_t n)
{
    constexpr std::size_t kBytes = 3 * 16 * Hstep;
    alignas(32) std::uint8_t source[Vstep][kBytes], planes[4][Vstep][kBytes], samples[2][48];
    JpegRows copy{};
    const std::size_t bytes = 3 * n;
    for (std::size_t r = 0; r < Vstep; ++r) {
        __builtin_memcpy(source[r], at.bgr[r] + 3 * x, bytes);
        for (std::size_t i = bytes; i < kBytes; i += 3) __builtin_memcpy(source[r] + i, source[r] + bytes - 3, 3);
        copy.bgr[r] = source[r];
        copy.y[r] = planes[0][r];
        copy.cb[r] = planes[1][r];
        copy.cr[r] = planes[2][r];
        copy.recon[r] = planes[3][r];
    }
    copy.cbSub = samples[0];
    copy.crSub = samples[1];
    Block<Hstep, Vstep, Rebuild>(copy, 0);
    for (std::size_t r = 0; r < Vstep; ++r) {
        __builtin_memcpy(at.y[r] + 3 * x, planes[0][r], bytes);
        __builtin_memcpy(at.cb[r] + 3 * x, planes[1][r], bytes);
        __builtin_memcpy(at.cr[r] + 3 * x, planes[2][r], bytes);
        if constexpr (Rebuild) __builtin_memcpy(at.recon[r] + 3 * x, planes[3][r], bytes);
    }
    const std::size_t sampleBytes = 3 * ((n + Hstep - 1) / Hstep), g = 3 * (x / Hstep);
    __builtin_memcpy(at.cbSub + g, samples[0], sampleBytes);
    __builtin_memcpy(at.crSub + g, samples[1], sampleBytes);
}

template <std::size_t Hstep, std::size_t Vstep, bool Rebuild>
void SubRows(const fast_kernels::Geometry& g, const std::uint8_t* bgr, std::int32_t subRowBegin, std::int32_t subRowEnd,
             std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, std::uint8_t* cbSub, std::uint8_t* crSub,
             std::uint8_t* recon)
{
    const std::size_t width = Size(g.width), rowBytes = 3 * width, subRowBytes = 3 * Size(g.subWidth);
    for (std::int32_t s = subRowBegin; s < subRowEnd; ++s) {
        const Rows rows = RowsOfSubRows(g, s, s + 1);
        JpegRows at{};
        for (std::size_t r = 0; r < Vstep; ++r) {
            // Row r from the top of the block, in memory; the last row again
            // past the bottom edge.
            const std::size_t rowCount = Size(rows.end - rows.begin), fromTop = r < rowCount ? r : rowCount - 1;
            const std::size_t offset = rowBytes * (Size(rows.end) - 1 - fromTop);
            at.bgr[r] = bgr + offset;
            at.y[r] = y + offset;
            at.cb[r] = cb + offset;
            at.cr[r] = cr + offset;
            at.recon[r] = Rebuild ? recon + offset : nullptr;
        }
        at.cbSub = cbSub + subRowBytes * Size(s);
        at.crSub = crSub + subRowBytes * Size(s);
        const std::size_t x = WholeBlocks<Hstep, Vstep, Rebuild>(at, width);
        if (x < width) TailBlock<Hstep, Vstep, Rebuild>(at, x, width - x);
    }
}

template <std::size_t Hstep, std::size_t Vstep>
void SubRowsOf(const fast_kernels::Geometry& g, const std::uint8_t* bgr, std::int32_t subRowBegin,
               std::int32_t subRowEnd, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, std::uint8_t* cbSub,
               std::uint8_t* crSub, std::uint8_t* recon)
{
    if (recon != nullptr)
        SubRows<Hstep, Vstep, true>(g, bgr, subRowBegin, subRowEnd, y, cb, cr, cbSub, crSub, recon);
    else
        SubRows<Hstep, Vstep, false>(g, bgr, subRowBegin, subRowEnd, y, cb, cr, cbSub, crSub, recon);
}

// --- the rebuild pass ------------------------------------------------------

// Row v of one chroma plane for a picture row, from its sub-rows near and
// far with their weights: v[g] = w0 near[g] + w1 far[g] for g in [0, sw),
// with v[-1] = v[0] and every word from v[sw] on v[sw - 1] (libjpeg's edges,
// and words for the loads of a row's last block).
void MixedRow(const std::uint8_t* near, const std::uint8_t* far, std::int16_t w0, std::int16_t w1, std::size_t sw,
              std::int16_t* v)
{
    std::size_t g = 0;
    for (; g + 16 <= sw; g += 16) {
        const __m256i a = _mm256_cvtepu8_epi16(fast_kernels::GatherSamples(near + 3 * g));
        const __m256i b = _mm256_cvtepu8_epi16(fast_kernels::GatherSamples(far + 3 * g));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + g),
                            _mm256_add_epi16(_mm256_mullo_epi16(a, _mm256_set1_epi16(w0)),
                                             _mm256_mullo_epi16(b, _mm256_set1_epi16(w1))));
    }
    for (; g < sw; ++g) v[g] = static_cast<std::int16_t>(w0 * near[3 * g] + w1 * far[3 * g]);
    v[-1] = v[0];
    for (g = sw; g < sw + kRowPadding; ++g) v[g] = v[sw - 1];
}

inline __m256i Join(__m128i low, __m128i high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

inline __m128i Load8Words(const std::int16_t* v)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
}

// The chroma sums of pixels x .. x + 15 from row v: libjpeg's fancy h2 filter
// (3/4 of the nearer sample, 1/4 of the next one on the pixel's side), or
// each pixel its block's word.
template <std::size_t Hstep, bool Fancy>
inline __m256i PixelSums(const std::int16_t* v, std::size_t x)
{
    if constexpr (Fancy) {
        const std::int16_t* at = v + x / 2;
        const __m128i cur = Load8Words(at), three = _mm_add_epi16(cur, _mm_add_epi16(cur, cur));
        const __m128i even = _mm_add_epi16(three, Load8Words(at - 1)), odd = _mm_add_epi16(three, Load8Words(at + 1));
        return Join(_mm_unpacklo_epi16(even, odd), _mm_unpackhi_epi16(even, odd));
    } else if constexpr (Hstep == 1) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + x));
    } else if constexpr (Hstep == 2) {
        const __m128i s = Load8Words(v + x / 2);
        return Join(_mm_unpacklo_epi16(s, s), _mm_unpackhi_epi16(s, s));
    } else {
        const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 4)), d = _mm_unpacklo_epi16(s, s);
        return Join(_mm_unpacklo_epi32(d, d), _mm_unpackhi_epi32(d, d));
    }
}

// One picture row's chroma rounding, as words and a shift count.
struct RowRounding {
    __m256i bias;
    __m128i shift;
};

template <std::size_t Hstep, bool Fancy>
inline __m256i PixelChroma(const std::int16_t* v, std::size_t x, const RowRounding& r)
{
    return _mm256_srl_epi16(_mm256_add_epi16(PixelSums<Hstep, Fancy>(v, x), r.bias), r.shift);
}

// Pixels [0, width) of one row rebuilt from the Y row (grey triples) and the
// chroma rows cb and cr (MixedRow's).
template <std::size_t Hstep, bool Fancy>
void RebuildRow(const std::uint8_t* y, const std::int16_t* cb, const std::int16_t* cr, const RowRounding& rounding,
                std::size_t width, std::uint8_t* bgr)
{
    const auto rebuild16 = [&](const std::uint8_t* ys, std::size_t x, std::uint8_t* out) {
        const __m256i luma = _mm256_cvtepu8_epi16(fast_kernels::GatherSamples(ys));
        const Terms t = TermsOf(PixelChroma<Hstep, Fancy>(cb, x, rounding), PixelChroma<Hstep, Fancy>(cr, x, rounding));
        StoreBgrWords(_mm256_add_epi16(luma, t.b), _mm256_add_epi16(luma, t.g), _mm256_add_epi16(luma, t.r), out);
    };
    fast_kernels::RebuildRowBy16(y, width, bgr, rebuild16);
}

template <std::size_t Hstep, bool Fancy>
void RebuildRows(const Conversion& c, const fast_kernels::Geometry& g, const std::uint8_t* y, const std::uint8_t* cbSub,
                 const std::uint8_t* crSub, std::int32_t rowBegin, std::int32_t rowEnd, std::uint8_t* recon,
                 std::int16_t* scratch)
{
    const std::size_t width = Size(g.width), sw = Size(g.subWidth), rowBytes = 3 * width, subRowBytes = 3 * sw;
    std::int16_t* cb = scratch + 1;
    std::int16_t* cr = cb + sw + kRowPadding + 1;
    for (std::int32_t row = rowBegin; row < rowEnd; ++row) {
        const std::int32_t top = g.height - 1 - row;
        const UpTaps taps = UpsampleRowTaps(c, g, top);
        const std::size_t near = subRowBytes * Size(g.subHeight - 1 - taps.sample[0]);
        const std::size_t far = taps.count == 2 ? subRowBytes * Size(g.subHeight - 1 - taps.sample[1]) : near;
        const auto w0 = static_cast<std::int16_t>(taps.weight[0]);
        const auto w1 = static_cast<std::int16_t>(taps.count == 2 ? taps.weight[1] : 0);
        MixedRow(cbSub + near, cbSub + far, w0, w1, sw, cb);
        MixedRow(crSub + near, crSub + far, w0, w1, sw, cr);
        const JpegRounding j = JpegRoundingFor(c, g, top);
        const RowRounding rounding{
            _mm256_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint32_t>(j.biasEven) |
                                                        static_cast<std::uint32_t>(j.biasOdd) << 16)),
            _mm_cvtsi32_si128(j.shift)};
        const std::size_t at = rowBytes * Size(row);
        RebuildRow<Hstep, Fancy>(y + at, cb, cr, rounding, width, recon + at);
    }
}

}  // namespace

void JpegSubRowsAvx2(const fast_kernels::Geometry& g, const std::uint8_t* bgr, std::int32_t subRowBegin,
                     std::int32_t subRowEnd, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, std::uint8_t* cbSub,
                     std::uint8_t* crSub, std::uint8_t* recon)
{
    const auto run = [&](auto subRows) { subRows(g, bgr, subRowBegin, subRowEnd, y, cb, cr, cbSub, crSub, recon); };
    switch (10 * g.hstep + g.vstep) {
        case 11:
            return run(SubRowsOf<1, 1>);
        case 12:
            return run(SubRowsOf<1, 2>);
        case 21:
            return run(SubRowsOf<2, 1>);
        case 22:
            return run(SubRowsOf<2, 2>);
        case 41:
            return run(SubRowsOf<4, 1>);
        default:
            return run(SubRowsOf<4, 2>);
    }
}

void JpegRebuildRowsAvx2(const Conversion& c, const fast_kernels::Geometry& g, const std::uint8_t* y,
                         const std::uint8_t* cbSub, const std::uint8_t* crSub, std::int32_t rowBegin,
                         std::int32_t rowEnd, std::uint8_t* recon, std::int16_t* scratch)
{
    if (g.subWidth <= 0) return;
    const auto run = [&](auto rows) { rows(c, g, y, cbSub, crSub, rowBegin, rowEnd, recon, scratch); };
    if (c.upsampler == Upsampler::LibjpegFancy && FancyColumns(g)) return run(RebuildRows<2, true>);
    switch (g.hstep) {
        case 1:
            return run(RebuildRows<1, false>);
        case 2:
            return run(RebuildRows<2, false>);
        default:
            return run(RebuildRows<4, false>);
    }
}

}  // namespace conversion_kernels
