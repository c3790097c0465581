// The exact integer AVX2 kernels. Built with -mavx2 (no -mfma), like
// FastKernelsAvx2.cpp, and chosen only where that unit may run.
//
// Each matrix result, taken over the exact values of its integer inputs, is
// n / D (plus 128 for the chroma) with n an integer of at most 24 bits:
//   Y  = (299 R + 587 G + 114 B) / 1000
//   Cb = (-14713 R - 28886 G + 43600 B) / 100000 + 128
//   Cr = (61500 R - 51499 G - 10001 B) / 100000 + 128
//   R' = Y + 113983 Cr' / 100000, B' = Y + 203211 Cb' / 100000,
//   G' = Y - (39465 Cb' + 58060 Cr') / 100000     (Cb' = Cb - 128, ...)
// The double arithmetic of the reference errs by far less than 1 / D, so its
// truncation is the exact one wherever n / D is not a whole number. Where it
// is, the double result may lie one below: Y, Cb or Cr with n a multiple of
// D, and the four chroma pairs other than (0, 0) for which G's chroma term
// is whole. Such lanes of a forward vector take the reference's samples one
// by one where there are few; a vector with more, and an inverse vector
// with any, is handed to the double kernels whole. Grey pixels are an
// exception (for Y and Cr), one pixel in a thousand of a photograph is; so
// the kernels hand the double kernels longer runs while the vectors of a
// row keep holding exceptions, and a grey picture costs about what the
// double kernels alone do.
//
// The forward matrix forms n in eight int32 lanes (vpmaddwd) and finishes in
// sixteen int16 lanes: Y's n / 8 fits a word and one multiply-high divides it
// by 125; Cb's and Cr's nearest quotients come from float, and their exact
// remainders, saturated to words, give the floor and the exceptions. The
// inverse works in sixteen int16 lanes, floor(c x v) for the one-term
// products being k v + ((m v) >> 16) (one vpmulhw); G's two-term product is
// formed in int32 and its floor taken in float, with enough margin to be
// exact. Truncation toward zero is the floor plus one below zero. The
// exhaustive tests compare every input with the reference kernels.
//
// The pipeline kernel converts a block of 16 chroma groups, keeps its
// samples in registers, subsamples and rebuilds from them, so that the
// planes are written once and never read back; it tests a block for
// exceptions once, and does again the rare block that holds one.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "Avx2Blocks.h"
#include "FastKernels.h"
#include "IntegerKernels.h"
#include "Kernels.h"

namespace fast_kernels {

// FastKernelsAvx2.cpp: the fallback for vectors that hold an exception, and
// for the pixels of a span after its last whole vector.
extern const SpanKernels kAvx2Kernels;

namespace {

// Masks that spread the 4 BGR pixels of each 128-bit lane over int32 lanes,
// as two words each: (R, G), (B, B) and (G, B), from the lane's first pixel.
struct PairMasks {
    PairMask rg, bb, gb;
};

constexpr PairMasks MakePairMasks(int highOffset)
{
    return {MakePairMask(2, 1, highOffset), MakePairMask(0, 0, highOffset), MakePairMask(1, 0, highOffset)};
}

// For pixels that start at byte 0 of both lanes, and for pixels that start
// at byte 4 of the high lane (the last four of a 48-byte block, loaded from
// its last 16 bytes so that nothing past the block is read).
constexpr PairMasks kPairMasks[2] = {MakePairMasks(0), MakePairMasks(4)};

// The nearest whole quotient k of n / d and its remainder n - k d, for eight
// int32 n with |n| < 2^24 (d < 2^17). The float quotient is within 2e-5 of
// n / d, so k is the floor or one above it; the remainder's sign tells which,
// and a zero remainder marks an exception (Forward16 reads both).
struct Quotient {
    __m256i k, r;
};

inline Quotient NearestQuotient(__m256i n, std::int32_t d, float inverse)
{
    const __m256i k = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(n), _mm256_set1_ps(inverse)));
    return {k, _mm256_sub_epi32(n, _mm256_mullo_epi32(k, _mm256_set1_epi32(d)))};
}

// The matrix sums of eight pixels, as int32: Y's n split into n / 8 and
// n mod 8, the chroma sums divided.
struct Forward8 {
    __m256i y, yRest;
    Quotient cb, cr;
};

inline Forward8 Forward(__m256i pixels, const PairMasks& masks)
{
    const __m256i rg = _mm256_shuffle_epi8(pixels, Load32(masks.rg.m));
    const __m256i bb = _mm256_shuffle_epi8(pixels, Load32(masks.bb.m));
    const __m256i gb = _mm256_shuffle_epi8(pixels, Load32(masks.gb.m));
    Forward8 f;
    // Y: n <= 255000, so n / 8 (rounded down, which does not change the
    // floor of n / 1000) fits a word; Forward16 divides it by 125 there.
    const __m256i nY =
        _mm256_add_epi32(_mm256_madd_epi16(rg, Weights(299, 587)), _mm256_madd_epi16(bb, Weights(114, 0)));
    f.y = _mm256_srai_epi32(nY, 3);
    f.yRest = _mm256_and_si256(nY, _mm256_set1_epi32(7));
    // Weights beyond int16 are split: 43600 B = 21800 B + 21800 B, and
    // 61500 R - 51499 G = 2 x (30750 R - 25750 G) + G.
    const __m256i nCb =
        _mm256_add_epi32(_mm256_madd_epi16(rg, Weights(-14713, -28886)), _mm256_madd_epi16(bb, Weights(21800, 21800)));
    const __m256i nCr = _mm256_add_epi32(_mm256_slli_epi32(_mm256_madd_epi16(rg, Weights(30750, -25750)), 1),
                                         _mm256_madd_epi16(gb, Weights(1, -10001)));
    f.cb = NearestQuotient(nCb, 100000, 1.0F / 100000);
    f.cr = NearestQuotient(nCr, 100000, 1.0F / 100000);
    return f;
}

// The samples of 16 pixels (48 BGR bytes).
struct Samples16 {
    __m256i y, cb, cr;  // each plane's 16 samples in both lanes
    __m256i whole;      // words of the pixels that hold an exception, in
                        // the order of the packed words (see Forward16)
    bool exception;
};

// Byte quads 0-3, 8-11, 0-3, 8-11 | 4-7, 12-15, 4-7, 12-15 put in pixel
// order in both lanes.
inline __m256i InPixelOrder(__m256i quads)
{
    return _mm256_permutevar8x32_epi32(quads, _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5));
}

inline Samples16 Forward16(const std::uint8_t* bgr)
{
    const Forward8 a = Forward(Load2(bgr, bgr + 12), kPairMasks[0]);
    const Forward8 b = Forward(Load2(bgr + 24, bgr + 32), kPairMasks[1]);
    // Words from here on, 16 pixels to a register. packs works within
    // 128-bit lanes: words of pixels 0-3, 8-11 | 4-7, 12-15.
    const __m256i zero = _mm256_setzero_si256();
    // floor(m / 125) = (m x 33555) >> 22 for every m <= 31875; Y's n is a
    // multiple of 1000 when m is one of 125 and n one of 8.
    const __m256i eighths = _mm256_packs_epi32(a.y, b.y);
    const __m256i yWords = _mm256_srli_epi16(
        _mm256_mulhi_epu16(eighths, _mm256_set1_epi16(static_cast<std::int16_t>(std::uint16_t{33555}))), 6);
    __m256i whole = _mm256_and_si256(_mm256_cmpeq_epi16(_mm256_mullo_epi16(yWords, _mm256_set1_epi16(125)), eighths),
                                     _mm256_cmpeq_epi16(_mm256_packs_epi32(a.yRest, b.yRest), zero));
    // Saturated to words, the remainders keep their sign and their zeros,
    // which is all the floor and the exception test read.
    const auto floorWords = [&](const Quotient& qa, const Quotient& qb) {
        const __m256i r = _mm256_packs_epi32(qa.r, qb.r);
        whole = _mm256_or_si256(whole, _mm256_cmpeq_epi16(r, zero));
        return _mm256_add_epi16(_mm256_packs_epi32(qa.k, qb.k), _mm256_srai_epi16(r, 15));
    };
    // Y (0..255) and Cb with its offset (16..239) fit a byte as they are; Cr
    // + 128 below zero truncates up, one more than the floor, and only its
    // low byte is kept.
    const __m256i cbWords = _mm256_add_epi16(floorWords(a.cb, b.cb), _mm256_set1_epi16(128));
    const __m256i crFloor = floorWords(a.cr, b.cr);
    const __m256i crWords = _mm256_and_si256(
        _mm256_sub_epi16(crFloor, _mm256_cmpgt_epi16(_mm256_set1_epi16(-128), crFloor)), _mm256_set1_epi16(0xFF));
    const auto bytes = [&](__m256i words) { return InPixelOrder(_mm256_packus_epi16(words, words)); };
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));  // + 128 on a low byte
    return {bytes(yWords), bytes(cbWords), _mm256_xor_si256(bytes(crWords), flip), whole,
            _mm256_testz_si256(whole, whole) == 0};
}

// A vector with at most this many pixels that hold an exception has them
// computed one by one by the reference; one with more (a grey area, where
// every pixel is one) goes to the double kernels whole.
constexpr int kMostPixelsPatched = 4;

// Bit i set for pixel i of a vector that holds an exception.
inline unsigned ExceptionMask(__m256i whole)
{
    const __m256i lanes = InPixelOrder(_mm256_packs_epi16(whole, whole));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm256_castsi256_si128(lanes)));
}

inline bool FewEnoughToPatch(unsigned pixels)
{
    return __builtin_popcount(pixels) <= kMostPixelsPatched;
}

// Puts the reference's samples in the lanes of the pixels that hold an
// exception, or gives false where there are too many of them.
inline bool PatchExceptions(const std::uint8_t* bgr, Samples16& s)
{
    unsigned pixels = ExceptionMask(s.whole);
    if (!FewEnoughToPatch(pixels)) return false;
    alignas(32) std::uint8_t y[32], cb[32], cr[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(y), s.y);
    _mm256_store_si256(reinterpret_cast<__m256i*>(cb), s.cb);
    _mm256_store_si256(reinterpret_cast<__m256i*>(cr), s.cr);
    for (; pixels != 0; pixels &= pixels - 1) {
        const auto i = static_cast<std::size_t>(__builtin_ctz(pixels));
        const kernels::Samples v = kernels::ForwardPixel(bgr[3 * i], bgr[3 * i + 1], bgr[3 * i + 2]);
        y[i] = y[i + 16] = v.y;
        cb[i] = cb[i + 16] = v.cb;
        cr[i] = cr[i + 16] = v.cr;
    }
    s.y = _mm256_load_si256(reinterpret_cast<const __m256i*>(y));
    s.cb = _mm256_load_si256(reinterpret_cast<const __m256i*>(cb));
    s.cr = _mm256_load_si256(reinterpret_cast<const __m256i*>(cr));
    return true;
}

// 16 samples (in both lanes) written as 16 grey triples: the first 32 bytes
// in one store.
inline void StoreTriples16(std::uint8_t* out, __m256i samples)
{
    const __m256i firstTwo = _mm256_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8,
                                              8, 8, 9, 9, 9, 10, 10);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_shuffle_epi8(samples, firstTwo));
    Store16(out + 32, _mm_shuffle_epi8(_mm256_castsi256_si128(samples), Load(kMasks.triple[2])));
}

// Pixels handed to the double kernels after a vector that holds an
// exception: neighbours of a grey pixel are likely grey too, so each vector
// in a row that holds one doubles the run, up to a chunk of the fused passes.
constexpr std::size_t kFirstDoubleRun = 32, kLongestDoubleRun = 512;

// Here rather than std::min: no template of the standard library is
// instantiated in this unit, where it would be built for AVX2.
constexpr std::size_t Smaller(std::size_t a, std::size_t b)
{
    return a < b ? a : b;
}

// The samples of 16 pixels of a row, converted into the planes and kept.
struct Piece {
    __m128i y, cb, cr;
};

// A piece's samples stored into the planes and kept.
inline Piece Stored(const Samples16& s, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr)
{
    StoreTriples16(y, s.y);
    StoreTriples16(cb, s.cb);
    StoreTriples16(cr, s.cr);
    return {_mm256_castsi256_si128(s.y), _mm256_castsi256_si128(s.cb), _mm256_castsi256_si128(s.cr)};
}

void ConvertAvx2Int(const std::uint8_t* bgr, std::size_t pixels, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr)
{
    std::size_t p = 0, run = kFirstDoubleRun;
    while (p + 16 <= pixels) {
        const std::size_t i = 3 * p;
        Samples16 s = Forward16(bgr + i);
        if (s.exception && !PatchExceptions(bgr + i, s)) {
            const std::size_t n = Smaller(run, pixels - p);
            kAvx2Kernels.convert(bgr + i, n, y + i, cb + i, cr + i);
            p += n;
            run = Smaller(2 * run, kLongestDoubleRun);
            continue;
        }
        Stored(s, y + i, cb + i, cr + i);
        p += 16;
        run = kFirstDoubleRun;
    }
    if (p < pixels) kAvx2Kernels.convert(bgr + 3 * p, pixels - p, y + 3 * p, cb + 3 * p, cr + 3 * p);
}

// The subsampler is integer arithmetic already.
void SubsampleAvx2Int(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t hstep, std::size_t groups,
                      std::uint8_t* out)
{
    kAvx2Kernels.subsample(upper, lower, hstep, groups, out);
}

// The chroma terms of 16 pixels, floor of each product sum, as int16.
struct Terms16 {
    __m256i red, green, blue;
    bool exception;
};

// floor(-(39465 Cb' + 58060 Cr') / 100000) of eight (Cb', Cr') word pairs.
// With c = 7893 Cb' + 11612 Cr' (the same sum over 5) and m = -2c, that is
// floor((m + 1) / 40000); |m + 1| < 2^23 and the float quotient errs by less
// than 1.5e-5, while the true one lies at least 2.5e-5 from a whole number,
// so the float's floor is the exact one.
inline __m256i GreenTerm(__m256i pairs)
{
    const __m256i m1 = _mm256_add_epi32(_mm256_madd_epi16(pairs, Weights(-15786, -23224)), _mm256_set1_epi32(1));
    const __m256 q = _mm256_mul_ps(_mm256_cvtepi32_ps(m1), _mm256_set1_ps(1.0F / 40000));
    return _mm256_cvttps_epi32(_mm256_round_ps(q, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
}

// The lanes whose G term the double sum may not give exactly: c is a
// multiple of 20000, for Cb' and Cr' in -128..127, only for (Cb', Cr') =
// t (12, 7) with t = 0, +-5 or +-10, and t = 0 (neutral chroma) is exact in
// double too.
inline __m256i GreenExceptions(__m256i cb, __m256i cr)
{
    const __m256i onLine =
        _mm256_cmpeq_epi16(_mm256_mullo_epi16(cb, _mm256_set1_epi16(7)), _mm256_mullo_epi16(cr, _mm256_set1_epi16(12)));
    const __m256i size = _mm256_abs_epi16(cb);
    const __m256i fives = _mm256_or_si256(_mm256_cmpeq_epi16(size, _mm256_set1_epi16(60)),
                                          _mm256_cmpeq_epi16(size, _mm256_set1_epi16(120)));
    return _mm256_and_si256(onLine, fives);
}

// Cb and Cr samples of 16 pixels less 128, as int16.
inline __m256i Centred16(__m128i samples)
{
    return _mm256_sub_epi16(_mm256_cvtepu8_epi16(samples), _mm256_set1_epi16(128));
}

// The terms of 16 chroma samples, one per lane.
inline Terms16 TermsOf(__m128i cbSamples, __m128i crSamples)
{
    const __m256i cb = Centred16(cbSamples);
    const __m256i cr = Centred16(crSamples);
    Terms16 t;
    // floor(1.13983 v) = v + ((9164 v) >> 16), floor(2.03211 v) = 2 v +
    // ((2104 v) >> 16) for every v in -128..127.
    t.red = _mm256_add_epi16(cr, _mm256_mulhi_epi16(cr, _mm256_set1_epi16(9164)));
    t.blue = _mm256_add_epi16(_mm256_add_epi16(cb, cb), _mm256_mulhi_epi16(cb, _mm256_set1_epi16(2104)));
    // Unpacking and packing back work within 128-bit lanes alike, so the
    // terms come back in pixel order.
    const __m256i low = GreenTerm(_mm256_unpacklo_epi16(cb, cr));
    const __m256i high = GreenTerm(_mm256_unpackhi_epi16(cb, cr));
    t.green = _mm256_packs_epi32(low, high);
    const __m256i exceptions = GreenExceptions(cb, cr);
    t.exception = _mm256_testz_si256(exceptions, exceptions) == 0;
    return t;
}

// The terms of 16 pixels, each pixel with the sample of its group.
inline Terms16 TermsFor16(const std::uint8_t* cbSub, const std::uint8_t* crSub, std::int32_t hstep)
{
    return TermsOf(ChromaFor16(cbSub, hstep), ChromaFor16(crSub, hstep));
}

// 16 chroma samples put in the order in which Spread<Hstep> takes their
// terms, so that it spreads them with unpacks within 128-bit lanes only.
// Widened to words, the low lane holds the samples of the first half of
// every piece and the high lane those of the second: for Hstep 2, samples
// 0-3, 8-11 | 4-7, 12-15; for Hstep 4, 0, 1, 4, 5, 8, 9, 12, 13 | 2, 3, 6,
// 7, 10, 11, 14, 15.
template <int Hstep>
inline __m128i ForSpread(__m128i samples)
{
    if constexpr (Hstep == 1)
        return samples;
    else if constexpr (Hstep == 2)
        return _mm_shuffle_epi8(samples, _mm_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15));
    else
        return _mm_shuffle_epi8(samples, _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15));
}

// The terms of pixels 16 piece .. 16 piece + 15 of the 16 x Hstep pixels
// that 16 chroma samples serve, from terms formed in ForSpread's order.
template <int Hstep>
inline Terms16 Spread(const Terms16& t, int piece)
{
    if constexpr (Hstep == 1) {
        return t;
    } else if constexpr (Hstep == 2) {
        const auto twice = [&](__m256i v) {
            return piece == 0 ? _mm256_unpacklo_epi16(v, v) : _mm256_unpackhi_epi16(v, v);
        };
        return {twice(t.red), twice(t.green), twice(t.blue), t.exception};
    } else {
        const auto four = [&](__m256i v) {
            const __m256i w = piece < 2 ? _mm256_unpacklo_epi16(v, v) : _mm256_unpackhi_epi16(v, v);
            return piece % 2 == 0 ? _mm256_unpacklo_epi32(w, w) : _mm256_unpackhi_epi32(w, w);
        };
        return {four(t.red), four(t.green), four(t.blue), t.exception};
    }
}

// Y plus a floored term, truncated toward zero (one more below zero), for
// each of 16 pixels, its low byte in the low byte of a word. Where the term
// is whole the sum is never below zero, so the correction applies to
// non-whole sums only.
inline __m256i Channel(__m256i y, __m256i term)
{
    const __m256i s = _mm256_add_epi16(y, term);
    return _mm256_and_si256(_mm256_sub_epi16(s, _mm256_srai_epi16(s, 15)), _mm256_set1_epi16(0xFF));
}

inline void Rebuild16(__m128i ySamples, const Terms16& t, std::uint8_t* bgr)
{
    const __m256i y = _mm256_cvtepu8_epi16(ySamples);
    StoreBgrWords(Channel(y, t.blue), Channel(y, t.green), Channel(y, t.red), bgr);
}

// Blocks of 16 chroma samples and the 16 x Hstep pixels of each row that use
// them: the terms are formed once per sample, not once per pixel. Gives the
// groups done.
template <int Hstep>
std::size_t RebuildBlocks(const std::uint8_t* y, const std::uint8_t* yNext, const std::uint8_t* cbSub,
                          const std::uint8_t* crSub, std::size_t groups, std::uint8_t* bgr, std::uint8_t* bgrNext)
{
    const auto next = [](auto* row, std::size_t at) { return row != nullptr ? row + at : nullptr; };
    std::size_t g = 0;
    for (; g + 16 <= groups; g += 16) {
        const std::size_t p = g * Hstep;
        const Terms16 t =
            TermsOf(ForSpread<Hstep>(GatherSamples(cbSub + 3 * g)), ForSpread<Hstep>(GatherSamples(crSub + 3 * g)));
        if (t.exception) {
            kAvx2Kernels.reconstruct(y + 3 * p, next(yNext, 3 * p), cbSub + 3 * g, crSub + 3 * g, Hstep, 16,
                                     bgr + 3 * p, next(bgrNext, 3 * p));
            continue;
        }
        for (int piece = 0; piece < Hstep; ++piece) {
            const Terms16 s = Spread<Hstep>(t, piece);
            const std::size_t at = 3 * (p + 16 * static_cast<std::size_t>(piece));
            Rebuild16(GatherSamples(y + at), s, bgr + at);
            if (yNext != nullptr) Rebuild16(GatherSamples(yNext + at), s, bgrNext + at);
        }
    }
    return g;
}

void ReconstructAvx2Int(const std::uint8_t* y, const std::uint8_t* yNext, const std::uint8_t* cbSub,
                        const std::uint8_t* crSub, std::int32_t hstep, std::size_t groups, std::uint8_t* bgr,
                        std::uint8_t* bgrNext)
{
    std::size_t g = 0;
    switch (hstep) {
        case 1:
            g = RebuildBlocks<1>(y, yNext, cbSub, crSub, groups, bgr, bgrNext);
            break;
        case 2:
            g = RebuildBlocks<2>(y, yNext, cbSub, crSub, groups, bgr, bgrNext);
            break;
        default:
            g = RebuildBlocks<4>(y, yNext, cbSub, crSub, groups, bgr, bgrNext);
            break;
    }
    // Fewer than 16 groups are left: 16 pixels at a time, then the double
    // kernels for the rest.
    const std::size_t pixels = groups * static_cast<std::size_t>(hstep);
    const std::size_t groupsPer16 = 16 / static_cast<std::size_t>(hstep);
    const auto next = [](auto* row, std::size_t at) { return row != nullptr ? row + at : nullptr; };
    std::size_t p = g * static_cast<std::size_t>(hstep);
    for (; p + 16 <= pixels; p += 16, g += groupsPer16) {
        const Terms16 t = TermsFor16(cbSub + 3 * g, crSub + 3 * g, hstep);
        if (t.exception) {
            kAvx2Kernels.reconstruct(y + 3 * p, next(yNext, 3 * p), cbSub + 3 * g, crSub + 3 * g, hstep, groupsPer16,
                                     bgr + 3 * p, next(bgrNext, 3 * p));
            continue;
        }
        Rebuild16(GatherSamples(y + 3 * p), t, bgr + 3 * p);
        if (yNext != nullptr) Rebuild16(GatherSamples(yNext + 3 * p), t, bgrNext + 3 * p);
    }
    if (g < groups)
        kAvx2Kernels.reconstruct(y + 3 * p, next(yNext, 3 * p), cbSub + 3 * g, crSub + 3 * g, hstep, groups - g,
                                 bgr + 3 * p, next(bgrNext, 3 * p));
}

// Bytes 0, Hstep, 2 Hstep, ... of the Hstep pieces of a row (16 x Hstep
// samples): the first sample of each of 16 groups.
template <int Hstep>
inline __m128i FirstOfGroups(const __m128i* piece)
{
    if constexpr (Hstep == 1) {
        return piece[0];
    } else if constexpr (Hstep == 2) {
        const __m128i low = _mm_set1_epi16(0xFF);
        return _mm_packus_epi16(_mm_and_si128(piece[0], low), _mm_and_si128(piece[1], low));
    } else {
        const __m128i low = _mm_set1_epi32(0xFF);
        const auto two = [&](int k) {
            return _mm_packus_epi32(_mm_and_si128(piece[k], low), _mm_and_si128(piece[k + 1], low));
        };
        return _mm_packus_epi16(two(0), two(2));
    }
}

// The mean of each group of Hstep samples, rounded down, as 16 samples.
template <int Hstep>
inline __m128i MeanOfGroups(const __m128i* piece)
{
    if constexpr (Hstep == 1) {
        return piece[0];
    } else if constexpr (Hstep == 2) {
        const auto pairs = [&](int k) { return _mm_srli_epi16(_mm_maddubs_epi16(piece[k], _mm_set1_epi8(1)), 1); };
        return _mm_packus_epi16(pairs(0), pairs(1));
    } else {
        const auto quads = [&](int k) {
            const __m128i pairSums = _mm_maddubs_epi16(piece[k], _mm_set1_epi8(1));
            return _mm_srli_epi32(_mm_madd_epi16(pairSums, _mm_set1_epi16(1)), 2);
        };
        return _mm_packus_epi16(_mm_packus_epi32(quads(0), quads(1)), _mm_packus_epi32(quads(2), quads(3)));
    }
}

// The 16 subsampled samples of a block: the mean of each group on one row,
// or of the groups' first samples on two rows (rounded down either way).
template <std::size_t Hstep, std::size_t Vstep>
inline __m128i SubsampleBlock(const __m128i (&rows)[Vstep][Hstep])
{
    if constexpr (Vstep == 1) {
        return MeanOfGroups<int{Hstep}>(rows[0]);
    } else {
        const __m128i a = FirstOfGroups<int{Hstep}>(rows[0]), b = FirstOfGroups<int{Hstep}>(rows[1]);
        return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
    }
}

// Groups [g, g + n) of rows [rowBegin, rowEnd) of a unit, the passes one
// after the other. A range from row 0 holds the rows that give the samples
// (the first two where vstep is 2) and subsamples them; the rows after it
// take the samples already there.
[[gnu::noinline]] void InPasses(const PipelineRows& at, std::size_t rowBegin, std::size_t rowEnd, std::int32_t hstep,
                                std::int32_t vstep, std::size_t g, std::size_t n, std::uint8_t* cbSub,
                                std::uint8_t* crSub)
{
    const std::size_t x = 3 * g * static_cast<std::size_t>(hstep), pixels = n * static_cast<std::size_t>(hstep);
    const auto row = [&](auto* plane, std::size_t r) { return plane + at.stride * r + x; };
    for (std::size_t r = rowBegin; r < rowEnd; ++r)
        ConvertAvx2Int(row(at.bgr, r), pixels, row(at.y, r), row(at.cb, r), row(at.cr, r));
    if (rowBegin == 0) {
        SubsampleAvx2Int(row(at.cb, 0), vstep == 2 ? row(at.cb, 1) : nullptr, hstep, n, cbSub + 3 * g);
        SubsampleAvx2Int(row(at.cr, 0), vstep == 2 ? row(at.cr, 1) : nullptr, hstep, n, crSub + 3 * g);
    }
    for (std::size_t r = rowBegin; r < rowEnd; ++r)
        ReconstructAvx2Int(row(at.y, r), nullptr, cbSub + 3 * g, crSub + 3 * g, hstep, n, row(at.recon, r), nullptr);
}

// A block is 16 chroma groups of a unit's first Vstep rows: its pieces
// (16 pixels of a row each, Hstep to a row) are converted and their samples
// kept in registers, subsampled there, and the rows rebuilt from them.
template <std::size_t Hstep, std::size_t Vstep>
struct Block {
    const PipelineRows& at;
    std::uint8_t *cbSub, *crSub;

    // Where piece k of row r of the block at group g starts in each row.
    std::size_t Offset(std::size_t r, std::size_t g, std::size_t k) const
    {
        return at.stride * r + 3 * g * Hstep + 48 * k;
    }

    // The samples of the piece that starts at i, read back from the planes.
    Piece ReadBack(std::size_t i) const
    {
        return {GatherSamples(at.y + i), GatherSamples(at.cb + i), GatherSamples(at.cr + i)};
    }

    // Piece k of row r, exactly: the lanes that hold an exception by the
    // reference, or the whole piece by the double kernels where there are
    // many.
    Piece Convert(std::size_t r, std::size_t g, std::size_t k) const
    {
        const std::size_t i = Offset(r, g, k);
        Samples16 s = Forward16(at.bgr + i);
        if (s.exception && !PatchExceptions(at.bgr + i, s)) {
            kAvx2Kernels.convert(at.bgr + i, 16, at.y + i, at.cb + i, at.cr + i);
            return ReadBack(i);
        }
        return Stored(s, at.y + i, at.cb + i, at.cr + i);
    }

    // As Convert, as if the piece held no exception; bit Hstep r + k of
    // `flags` says whether it did.
    Piece ConvertUnchecked(std::size_t r, std::size_t g, std::size_t k, unsigned& flags) const
    {
        const std::size_t i = Offset(r, g, k);
        const Samples16 s = Forward16(at.bgr + i);
        flags |= unsigned{s.exception} << (Hstep * r + k);
        return Stored(s, at.y + i, at.cb + i, at.cr + i);
    }

    // Subsamples the block's pieces and rebuilds its rows from the samples,
    // or gives false, with nothing rebuilt, where the chroma terms hold an
    // exception.
    bool Finish(std::size_t g, const Piece (&pieces)[Vstep][Hstep]) const
    {
        __m128i cb[Vstep][Hstep], cr[Vstep][Hstep];
        for (std::size_t r = 0; r < Vstep; ++r)
            for (std::size_t k = 0; k < Hstep; ++k) {
                cb[r][k] = pieces[r][k].cb;
                cr[r][k] = pieces[r][k].cr;
            }
        const __m128i cbSamples = SubsampleBlock<Hstep, Vstep>(cb), crSamples = SubsampleBlock<Hstep, Vstep>(cr);
        StoreTriples(cbSub + 3 * g, cbSamples);
        StoreTriples(crSub + 3 * g, crSamples);
        const Terms16 t = TermsOf(ForSpread<int{Hstep}>(cbSamples), ForSpread<int{Hstep}>(crSamples));
        if (t.exception) return false;
        for (std::size_t r = 0; r < Vstep; ++r)
            for (std::size_t k = 0; k < Hstep; ++k)
                Rebuild16(pieces[r][k].y, Spread<int{Hstep}>(t, static_cast<int>(k)), at.recon + Offset(r, g, k));
        return true;
    }

    // The block at group g, whose pieces are in the planes already, again:
    // the pieces that `flags` names converted exactly, and the rows rebuilt
    // by the double kernels where the chroma terms hold an exception.
    [[gnu::noinline]] void Exactly(std::size_t g, unsigned flags) const
    {
        Piece pieces[Vstep][Hstep];
        for (std::size_t r = 0; r < Vstep; ++r)
            for (std::size_t k = 0; k < Hstep; ++k)
                pieces[r][k] = (flags >> (Hstep * r + k) & 1) != 0 ? Convert(r, g, k) : ReadBack(Offset(r, g, k));
        if (Finish(g, pieces)) return;
        for (std::size_t r = 0; r < Vstep; ++r)
            kAvx2Kernels.reconstruct(at.y + Offset(r, g, 0), nullptr, cbSub + 3 * g, crSub + 3 * g, Hstep, 16,
                                     at.recon + Offset(r, g, 0), nullptr);
    }
};

// Where BlocksWithoutExceptions stopped: `end`, or the block that holds an
// exception, with the flags of its pieces (none where only its chroma terms
// hold one), for Block::Exactly.
struct Stop {
    std::size_t g;
    unsigned flags;
};

// The blocks from group g to `end` while none holds an exception.
// A test and a branch for each piece, and the calls behind it, cost more
// than the tests themselves, since no vector register outlives a call; so
// this loop holds no call, and each block is tested once. `upper` (with
// UpperFirst) holds the upper row's pieces of the blocks from group `first`.
template <std::size_t Hstep, std::size_t Vstep, bool UpperFirst>
[[gnu::noinline]] Stop BlocksWithoutExceptions(const Block<Hstep, Vstep>& block, std::size_t g, std::size_t end,
                                               std::size_t first, const Piece (*upper)[Hstep],
                                               const unsigned* upperFlags)
{
    for (; g < end; g += 16) {
        const std::size_t b = (g - first) / 16;
        Piece pieces[Vstep][Hstep];
        unsigned flags = UpperFirst ? upperFlags[b] : 0;
#pragma GCC unroll 2
        for (std::size_t r = 0; r < Vstep; ++r)
#pragma GCC unroll 4
            for (std::size_t k = 0; k < Hstep; ++k)
                pieces[r][k] = UpperFirst && r == 0 ? upper[b][k] : block.ConvertUnchecked(r, g, k, flags);
        if (flags != 0 || !block.Finish(g, pieces)) return {g, flags};
    }
    return {end, 0};
}

constexpr std::size_t kLongestExactRun = 32;

// The blocks of a unit. Gives the groups done.
//
// With UpperFirst, the upper of two rows is converted first for a run of up
// to 4096 pixels and its samples kept aside, and the run's blocks then go on
// from there: rows a multiple of 4 KiB apart fall on the same sets of the
// first-level cache, and the lines of both rows, taken in turns, would push
// one another out.
template <std::size_t Hstep, std::size_t Vstep, bool UpperFirst>
std::size_t PipelineBlocks(const PipelineRows& at, std::size_t groups, std::uint8_t* cbSub, std::uint8_t* crSub)
{
    static_assert(Vstep == 2 || !UpperFirst);
    constexpr std::size_t kRunBlocks = UpperFirst ? 4096 / (16 * Hstep) : 1;
    const Block<Hstep, Vstep> block{at, cbSub, crSub};
    Piece upper[kRunBlocks][Hstep];
    unsigned upperFlags[kRunBlocks];
    const std::size_t whole = groups / 16 * 16;
    std::size_t g = 0;
    while (g < whole) {
        const std::size_t first = g, end = UpperFirst ? Smaller(whole, g + 16 * kRunBlocks) : whole;
        if constexpr (UpperFirst)
            for (std::size_t b = 0; b < (end - first) / 16; ++b) {
                upperFlags[b] = 0;
                for (std::size_t k = 0; k < Hstep; ++k)
                    upper[b][k] = block.ConvertUnchecked(0, first + 16 * b, k, upperFlags[b]);
            }
        // A block that holds an exception is done exactly. Where the next
        // holds one too (a grey area, where every block does), runs of
        // blocks twice as long each time go through the passes one after the
        // other, whose convert kernel hands long runs to the double kernels,
        // and fewer than one block in kLongestExactRun is tried in vain.
        std::size_t run = 0;
        while (g < end) {
            const Stop stop =
                BlocksWithoutExceptions<Hstep, Vstep, UpperFirst>(block, g, end, first, upper, upperFlags);
            const bool progress = stop.g > g;
            g = stop.g;
            if (g == end) break;
            if (progress || run == 0) {
                block.Exactly(g, stop.flags);
                g += 16;
                run = 1;
                continue;
            }
            run = Smaller(2 * run, kLongestExactRun);
            const std::size_t n = 16 * Smaller(run, (end - g) / 16);
            InPasses(at, 0, Vstep, Hstep, Vstep, g, n, cbSub, crSub);
            g += n;
        }
    }
    return g;
}

template <std::size_t Hstep>
std::size_t PipelineBlocksFor(const PipelineRows& at, std::int32_t vstep, std::size_t groups, std::uint8_t* cbSub,
                              std::uint8_t* crSub)
{
    if (vstep != 2) return PipelineBlocks<Hstep, 1, false>(at, groups, cbSub, crSub);
    if (at.stride % 4096 == 0) return PipelineBlocks<Hstep, 2, true>(at, groups, cbSub, crSub);
    return PipelineBlocks<Hstep, 2, false>(at, groups, cbSub, crSub);
}

void PipelineAvx2Int(const PipelineRows& at, std::int32_t hstep, std::int32_t vstep, std::size_t groups,
                     std::uint8_t* cbSub, std::uint8_t* crSub)
{
    std::size_t g = 0;
    switch (hstep) {
        case 1:
            g = PipelineBlocksFor<1>(at, vstep, groups, cbSub, crSub);
            break;
        case 2:
            g = PipelineBlocksFor<2>(at, vstep, groups, cbSub, crSub);
            break;
        default:
            g = PipelineBlocksFor<4>(at, vstep, groups, cbSub, crSub);
            break;
    }
    const auto rows = static_cast<std::size_t>(at.rows), vsteps = static_cast<std::size_t>(vstep);
    // The last unit's rows past its first vstep (a height that is not a
    // multiple of vstep) take the samples of the blocks.
    if (rows > vsteps) InPasses(at, vsteps, rows, hstep, vstep, 0, g, cbSub, crSub);
    // Fewer than 16 groups are left.
    if (g < groups) InPasses(at, 0, rows, hstep, vstep, g, groups - g, cbSub, crSub);
}

FallbackCount CountForwardFallbacks(const std::uint8_t* bgr, std::int32_t width, std::int32_t height)
{
    FallbackCount count;
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
    for (std::int32_t r = 0; r < height; ++r)
        for (std::size_t p = 0; p + 16 <= static_cast<std::size_t>(width); p += 16) {
            ++count.vectors;
            const Samples16 s = Forward16(bgr + rowBytes * static_cast<std::size_t>(r) + 3 * p);
            if (!s.exception) continue;
            ++count.fallbacks;
            if (!FewEnoughToPatch(ExceptionMask(s.whole))) ++count.whole;
        }
    return count;
}

// The kernels test the terms of 16 chroma samples at a time, whatever the
// step (the few groups at the end of a row after the last such block aside).
FallbackCount CountInverseFallbacks(const std::uint8_t* cbSub, const std::uint8_t* crSub, std::int32_t subWidth,
                                    std::int32_t subHeight, std::int32_t /*hstep*/)
{
    FallbackCount count;
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(subWidth);
    for (std::int32_t r = 0; r < subHeight; ++r)
        for (std::size_t g = 0; g + 16 <= static_cast<std::size_t>(subWidth); g += 16) {
            ++count.vectors;
            const std::size_t at = rowBytes * static_cast<std::size_t>(r) + 3 * g;
            if (!TermsOf(GatherSamples(cbSub + at), GatherSamples(crSub + at)).exception) continue;
            ++count.fallbacks;
            ++count.whole;
        }
    return count;
}

}  // namespace

extern const SpanKernels kAvx2IntKernels;
constinit const SpanKernels kAvx2IntKernels{ConvertAvx2Int, SubsampleAvx2Int, ReconstructAvx2Int, PipelineAvx2Int};
extern const FallbackCounters kAvx2IntCounters;
constinit const FallbackCounters kAvx2IntCounters{CountForwardFallbacks, CountInverseFallbacks};

}  // namespace fast_kernels
