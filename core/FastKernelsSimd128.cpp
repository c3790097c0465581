// The exact integer kernels for WebAssembly SIMD (128-bit vectors), built
// into the web page's module only.
//
// Each matrix result, taken over the exact values of its integer inputs, is
// n / D (plus 128 for the chroma) with n an integer:
//   Y  = (299 R + 587 G + 114 B) / 1000
//   Cb = (-14713 R - 28886 G + 43600 B) / 100000 + 128
//   Cr = (61500 R - 51499 G - 10001 B) / 100000 + 128
//   R' = Y + 113983 Cr' / 100000, B' = Y + 203211 Cb' / 100000,
//   G' = Y - (39465 Cb' + 58060 Cr') / 100000     (Cb' = Cb - 128, ...)
// The double arithmetic of the reference errs by far less than 1 / D, so its
// truncation is the exact one wherever n / D is not a whole number. Where it
// is, the double result may lie one below, so those pixels (n a multiple of
// D for Y, Cb or Cr; a whole G term with chroma other than (0, 0) on the way
// back) take the reference's arithmetic one by one. R' and B' terms are
// whole only for zero chroma, where the double product is exact too.
//
// n is formed in int32 lanes by i32x4.dot_i16x8_s on pairs of channels; every
// n and every product k x D stays below 2^24 in size, so float holds them
// exactly: the nearest float quotient k is the floor or one above it, and the
// exact remainder n - k D (its sign and whether it is 0) tells which, and
// marks the exceptions. Truncation toward zero is the floor plus one below
// zero. The exhaustive tests compare every input with the reference kernels.
//
// The pipeline kernel converts 16 chroma groups of the unit's rows, keeps
// their samples in registers, subsamples and rebuilds from them, so that the
// planes are written once and never read back.
#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

#include "ColourTables.h"
#include "FastKernels.h"
#include "Kernels.h"

namespace fast_kernels {

namespace {

static_assert(kInverseMatrix[0][0] == 1.0 && kInverseMatrix[1][0] == 1.0 && kInverseMatrix[2][0] == 1.0);
static_assert(kInverseMatrix[0][1] == 0.0 && kInverseMatrix[2][2] == 0.0);

constexpr std::size_t kBlock = 16;  // pixels of a vector block: 48 bytes

inline v128_t Load(const std::uint8_t* p)
{
    return wasm_v128_load(p);
}

inline void Store(std::uint8_t* p, v128_t v)
{
    wasm_v128_store(p, v);
}

// The 16 lane arguments of a byte shuffle, f(a, 0) to f(a, 15).
#define ORTAVEL_LANES(f, a)                                                                                       \
    f(a, 0), f(a, 1), f(a, 2), f(a, 3), f(a, 4), f(a, 5), f(a, 6), f(a, 7), f(a, 8), f(a, 9), f(a, 10), f(a, 11), \
        f(a, 12), f(a, 13), f(a, 14), f(a, 15)
// A byte shuffle whose lanes a macro gives (expanded before the count of
// arguments is taken).
#define ORTAVEL_SHUFFLE(a, b, ...) wasm_i8x16_shuffle(a, b, __VA_ARGS__)
#define ORTAVEL_CONST(...) wasm_i8x16_const(__VA_ARGS__)

// Byte c of each 3-byte pixel of a 48-byte block, as 16 bytes: the first
// shuffle takes what lies in the first 32 bytes, the second the rest.
constexpr int FromFirstTwo(int c, int i)
{
    return 3 * i + c < 32 ? 3 * i + c : 0;
}
constexpr int FromThird(int c, int i)
{
    return 3 * i + c < 32 ? i : 3 * i + c - 32 + 16;
}

template <int C>
inline v128_t Channel(v128_t v0, v128_t v1, v128_t v2)
{
    const v128_t t = ORTAVEL_SHUFFLE(v0, v1, ORTAVEL_LANES(FromFirstTwo, C));
    return ORTAVEL_SHUFFLE(t, v2, ORTAVEL_LANES(FromThird, C));
}

// The first byte of each of 16 triples (a grey-triple plane, or the blue of
// a BGR run).
inline v128_t FirstOfTriples(const std::uint8_t* p)
{
    return Channel<0>(Load(p), Load(p + 16), Load(p + 32));
}

// 16 bytes written as 16 triples of equal bytes.
inline void StoreTriples(std::uint8_t* p, v128_t v)
{
    // Shuffles of one vector with constant lanes: one byte shuffle each.
    Store(p, wasm_i8x16_shuffle(v, v, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5));
    Store(p + 16, wasm_i8x16_shuffle(v, v, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10));
    Store(p + 32, wasm_i8x16_shuffle(v, v, 10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15));
}

// Lane j of the bytes from `offset` on of a 48-byte BGR run: byte
// offset + j is channel (offset + j) % 3 of pixel (offset + j) / 3. The first
// shuffle places blue and green, the second keeps them and adds red.
constexpr int BlueOrGreen(int offset, int j)
{
    const int i = offset + j;
    return i % 3 == 0 ? i / 3 : i % 3 == 1 ? 16 + i / 3 : 0;
}
constexpr int KeptOrRed(int offset, int j)
{
    const int i = offset + j;
    return i % 3 == 2 ? 16 + i / 3 : j;
}

template <int Offset>
inline v128_t InterleavedThird(v128_t b, v128_t g, v128_t r)
{
    const v128_t t = ORTAVEL_SHUFFLE(b, g, ORTAVEL_LANES(BlueOrGreen, Offset));
    return ORTAVEL_SHUFFLE(t, r, ORTAVEL_LANES(KeptOrRed, Offset));
}

// 16 pixels of three byte channels stored as a 48-byte BGR run.
inline void StoreBgr(std::uint8_t* p, v128_t b, v128_t g, v128_t r)
{
    Store(p, InterleavedThird<0>(b, g, r));
    Store(p + 16, InterleavedThird<16>(b, g, r));
    Store(p + 32, InterleavedThird<32>(b, g, r));
}

// Two int16 weights for i32x4.dot_i16x8_s: `low` multiplies the even word of
// each int32 lane, `high` the odd one.
inline v128_t Weights(std::int16_t low, std::int16_t high)
{
    return wasm_i16x8_make(low, high, low, high, low, high, low, high);
}

// floor(n / d) for four exact floats n (|n| < 2^24), with a mask of the lanes
// where n / d is a whole number.
struct Floor {
    v128_t k;      // int32
    v128_t whole;  // all ones where the remainder is 0
};

// Adding 1.5 x 2^23 to a float below 2^22 in size rounds it to the nearest
// whole number, which the low bits of the sum then hold: cheaper than
// f32x4.nearest and i32x4.trunc_sat, which must allow for any value.
constexpr float kRounder = 12582912.0F;

inline Floor FloorDivide(v128_t n, float d)
{
    const v128_t rounder = wasm_f32x4_splat(kRounder);
    const v128_t shifted = wasm_f32x4_add(wasm_f32x4_mul(n, wasm_f32x4_splat(1.0F / d)), rounder);
    const v128_t q = wasm_f32x4_sub(shifted, rounder);
    const v128_t rest = wasm_f32x4_sub(n, wasm_f32x4_mul(q, wasm_f32x4_splat(d)));
    const v128_t zero = wasm_f32x4_splat(0.0F);
    // A negative remainder: the quotient was one above the floor (the
    // comparison's all-ones lane is -1).
    const v128_t k = wasm_i32x4_sub(shifted, rounder);
    return {wasm_i32x4_add(k, wasm_f32x4_lt(rest, zero)), wasm_f32x4_eq(rest, zero)};
}

inline Floor FloorDivide(v128_t nInt, std::int32_t d)
{
    return FloorDivide(wasm_f32x4_convert_i32x4(nInt), static_cast<float>(d));
}

// The low bytes of the int32 lanes of four vectors (values within int16).
inline v128_t LowBytes(v128_t a, v128_t b, v128_t c, v128_t d)
{
    const v128_t ff = wasm_i16x8_splat(0xFF);
    return wasm_u8x16_narrow_i16x8(wasm_v128_and(wasm_i16x8_narrow_i32x4(a, b), ff),
                                   wasm_v128_and(wasm_i16x8_narrow_i32x4(c, d), ff));
}

// The chroma samples of 16 pixels from the floors of their matrix terms:
// 128 added, truncated toward zero where the value may be negative (Cr),
// low bytes.
template <bool MayBeNegative>
inline v128_t ChromaBytes(v128_t a, v128_t b, v128_t c, v128_t d)
{
    const v128_t offset = wasm_i16x8_splat(128), ff = wasm_i16x8_splat(0xFF), zero = wasm_i16x8_splat(0);
    v128_t halves[2] = {wasm_i16x8_add(wasm_i16x8_narrow_i32x4(a, b), offset),
                        wasm_i16x8_add(wasm_i16x8_narrow_i32x4(c, d), offset)};
    for (v128_t& h : halves) {
        if constexpr (MayBeNegative) h = wasm_i16x8_sub(h, wasm_i16x8_lt(h, zero));
        h = wasm_v128_and(h, ff);
    }
    return wasm_u8x16_narrow_i16x8(halves[0], halves[1]);
}

// One mask byte per pixel from four int32 masks of four pixels each.
inline std::uint32_t MaskBits(v128_t a, v128_t b, v128_t c, v128_t d)
{
    return wasm_i8x16_bitmask(wasm_i8x16_narrow_i16x8(wasm_i16x8_narrow_i32x4(a, b), wasm_i16x8_narrow_i32x4(c, d)));
}

// The channels C0 and C1 of the four pixels from byte Offset of a vector as
// four pairs of int16 words (C0, C1): one byte shuffle, whose lanes of high
// bytes pick nothing (index 0x80) and so are 0.
template <int Offset, int C0, int C1>
inline v128_t ChannelPairs(v128_t v)
{
    constexpr auto lane = [](int, int j) {
        return static_cast<std::int8_t>(j % 2 != 0 ? -128 : Offset + 3 * (j / 4) + ((j / 2) % 2 == 0 ? C0 : C1));
    };
    return wasm_i8x16_swizzle(v, ORTAVEL_CONST(ORTAVEL_LANES(lane, 0)));
}

// The Y, Cb and Cr samples of four pixels, from their (R, G), (B, B) and
// (G, B) channel pairs as int16 words.
struct Forward4 {
    v128_t y, cb, cr;
    v128_t exception;  // all ones where a result is a whole number
};

inline Forward4 Forward(v128_t rg, v128_t bb, v128_t gb)
{
    // Weights beyond int16 are split: 43600 B = 21800 B + 21800 B, and
    // 61500 R - 51499 G = 2 x (30750 R - 25750 G) + G.
    const v128_t nY =
        wasm_i32x4_add(wasm_i32x4_dot_i16x8(rg, Weights(299, 587)), wasm_i32x4_dot_i16x8(bb, Weights(114, 0)));
    const v128_t nCb = wasm_i32x4_add(wasm_i32x4_dot_i16x8(rg, Weights(-14713, -28886)),
                                      wasm_i32x4_dot_i16x8(bb, Weights(21800, 21800)));
    const v128_t nCr = wasm_i32x4_add(wasm_i32x4_shl(wasm_i32x4_dot_i16x8(rg, Weights(30750, -25750)), 1),
                                      wasm_i32x4_dot_i16x8(gb, Weights(1, -10001)));
    const Floor y = FloorDivide(nY, 1000);
    const Floor cb = FloorDivide(nCb, 100000);
    const Floor cr = FloorDivide(nCr, 100000);
    // The chroma offset and Cr's truncation toward zero are added once the
    // samples are int16 (ChromaBytes).
    return {y.k, cb.k, cr.k, wasm_v128_or(y.whole, wasm_v128_or(cb.whole, cr.whole))};
}

void ConvertPixel(const std::uint8_t* bgr, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr)
{
    const kernels::Samples s = kernels::ForwardPixel(bgr[0], bgr[1], bgr[2]);
    kernels::PutTriple(y, s.y);
    kernels::PutTriple(cb, s.cb);
    kernels::PutTriple(cr, s.cr);
}

template <int Offset>
inline Forward4 Forward(v128_t v)
{
    return Forward(ChannelPairs<Offset, 2, 1>(v), ChannelPairs<Offset, 0, 0>(v), ChannelPairs<Offset, 1, 0>(v));
}

// 16 pixels (48 bytes of BGR) into 16 triples of each plane. The last four
// pixels are read from the block's last 16 bytes, so nothing past it is read.
// The samples of 16 pixels, one byte each.
struct Samples16 {
    v128_t y, cb, cr;
};

inline Samples16 Convert16(const std::uint8_t* bgr, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr)
{
    const Forward4 f[4] = {Forward<0>(Load(bgr)), Forward<0>(Load(bgr + 12)), Forward<0>(Load(bgr + 24)),
                           Forward<4>(Load(bgr + 32))};
    Samples16 out{LowBytes(f[0].y, f[1].y, f[2].y, f[3].y), ChromaBytes<false>(f[0].cb, f[1].cb, f[2].cb, f[3].cb),
                  ChromaBytes<true>(f[0].cr, f[1].cr, f[2].cr, f[3].cr)};
    StoreTriples(y, out.y);
    StoreTriples(cb, out.cb);
    StoreTriples(cr, out.cr);
    const v128_t any =
        wasm_v128_or(wasm_v128_or(f[0].exception, f[1].exception), wasm_v128_or(f[2].exception, f[3].exception));
    if (!wasm_v128_any_true(any)) return out;
    // The pixels whose exact result is whole take the reference's, and the
    // samples are read back with them.
    for (std::uint32_t bits = MaskBits(f[0].exception, f[1].exception, f[2].exception, f[3].exception); bits != 0;
         bits &= bits - 1) {
        const std::size_t i = 3 * static_cast<std::size_t>(__builtin_ctz(bits));
        ConvertPixel(bgr + i, y + i, cb + i, cr + i);
    }
    return {FirstOfTriples(y), FirstOfTriples(cb), FirstOfTriples(cr)};
}

void ConvertSimd128(const std::uint8_t* bgr, std::size_t pixels, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr)
{
    std::size_t i = 0;
    for (; i + 3 * kBlock <= 3 * pixels; i += 3 * kBlock) Convert16(bgr + i, y + i, cb + i, cr + i);
    for (; i < 3 * pixels; i += 3) ConvertPixel(bgr + i, y + i, cb + i, cr + i);
}

// The mean of each pair of adjacent bytes, rounded down.
inline v128_t FloorMean(v128_t a, v128_t b)
{
    return wasm_i8x16_sub(wasm_u8x16_avgr(a, b), wasm_v128_and(wasm_v128_xor(a, b), wasm_i8x16_splat(1)));
}

// The first samples of 16 groups of Hstep samples, from the Hstep vectors
// of 16 samples that hold them.
template <int Hstep>
inline v128_t GroupStarts(const v128_t* v)
{
    if constexpr (Hstep == 1) {
        return v[0];
    } else if constexpr (Hstep == 2) {
        return wasm_i8x16_shuffle(v[0], v[1], 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    } else {
        const v128_t low = wasm_i8x16_shuffle(v[0], v[1], 0, 4, 8, 12, 16, 20, 24, 28, 0, 0, 0, 0, 0, 0, 0, 0);
        const v128_t high = wasm_i8x16_shuffle(v[2], v[3], 0, 4, 8, 12, 16, 20, 24, 28, 0, 0, 0, 0, 0, 0, 0, 0);
        return wasm_i8x16_shuffle(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
    }
}

// The means of 16 groups of Hstep samples, rounded down, from the same.
template <int Hstep>
inline v128_t GroupMeans(const v128_t* v)
{
    if constexpr (Hstep == 1) {
        return v[0];
    } else if constexpr (Hstep == 2) {
        return wasm_u8x16_narrow_i16x8(wasm_u16x8_shr(wasm_u16x8_extadd_pairwise_u8x16(v[0]), 1),
                                       wasm_u16x8_shr(wasm_u16x8_extadd_pairwise_u8x16(v[1]), 1));
    } else {
        v128_t sums[4];
        for (int i = 0; i < 4; ++i)
            sums[i] = wasm_u32x4_shr(wasm_u32x4_extadd_pairwise_u16x8(wasm_u16x8_extadd_pairwise_u8x16(v[i])), 2);
        return wasm_u8x16_narrow_i16x8(wasm_i16x8_narrow_i32x4(sums[0], sums[1]),
                                       wasm_i16x8_narrow_i32x4(sums[2], sums[3]));
    }
}

// The subsampled samples of 16 groups from the sample vectors of the first
// row (and, for two rows, of the second).
template <int Hstep>
inline v128_t Subsample16(const v128_t* upper, const v128_t* lower)
{
    return lower == nullptr ? GroupMeans<Hstep>(upper)
                            : FloorMean(GroupStarts<Hstep>(upper), GroupStarts<Hstep>(lower));
}

// The Hstep vectors of 16 samples of a grey-triple row.
template <int Hstep>
inline void LoadSamples(const std::uint8_t* row, v128_t* v)
{
    for (int i = 0; i < Hstep; ++i) v[i] = FirstOfTriples(row + 48 * i);
}

template <int Hstep>
void SubsampleGroups(const std::uint8_t* upper, const std::uint8_t* lower, std::size_t groups, std::uint8_t* out)
{
    std::size_t g = 0;
    for (; g + kBlock <= groups; g += kBlock) {
        v128_t u[Hstep], l[Hstep];
        LoadSamples<Hstep>(upper + 3 * Hstep * g, u);
        if (lower != nullptr) LoadSamples<Hstep>(lower + 3 * Hstep * g, l);
        StoreTriples(out + 3 * g, Subsample16<Hstep>(u, lower != nullptr ? l : nullptr));
    }
    if (g < groups)
        kernels::SubsampleSpan(upper + 3 * Hstep * g, lower == nullptr ? nullptr : lower + 3 * Hstep * g, Hstep,
                               groups - g, out + 3 * g);
}

void SubsampleSimd128(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t hstep, std::size_t groups,
                      std::uint8_t* out)
{
    switch (hstep) {
        case 1:
            return SubsampleGroups<1>(upper, lower, groups, out);
        case 2:
            return SubsampleGroups<2>(upper, lower, groups, out);
        default:
            return SubsampleGroups<4>(upper, lower, groups, out);
    }
}

// The inverse terms of 16 chroma samples, as int16 words in two halves: for
// each channel the floor of its chroma term; and whether any sample's G term
// is whole with chroma other than (0, 0).
struct Inverse16 {
    v128_t b[2], g[2], r[2];
    bool exception;
};

// floor(c x K / 2^12) for the eight int16 c of a vector, exact for every
// c in -128..127 with the K used below (checked over all of them by the
// exhaustive tests).
template <std::int16_t K>
inline v128_t ScaledFloor(v128_t c)
{
    const v128_t k = wasm_i16x8_splat(K);
    return wasm_i16x8_narrow_i32x4(wasm_i32x4_shr(wasm_i32x4_extmul_low_i16x8(c, k), 12),
                                   wasm_i32x4_shr(wasm_i32x4_extmul_high_i16x8(c, k), 12));
}

inline Inverse16 InverseTerms(v128_t cb, v128_t cr)
{
    const v128_t centre = wasm_i16x8_splat(128);
    const v128_t cbHalves[2] = {wasm_i16x8_sub(wasm_u16x8_extend_low_u8x16(cb), centre),
                                wasm_i16x8_sub(wasm_u16x8_extend_high_u8x16(cb), centre)};
    const v128_t crHalves[2] = {wasm_i16x8_sub(wasm_u16x8_extend_low_u8x16(cr), centre),
                                wasm_i16x8_sub(wasm_u16x8_extend_high_u8x16(cr), centre)};
    Inverse16 t{};
    v128_t exception = wasm_i32x4_splat(0);
    for (int h = 0; h < 2; ++h) {
        // 203211 Cb' / 10^5 = 2 Cb' + 0.03211 Cb', and 113983 Cr' / 10^5 =
        // Cr' + 0.13983 Cr'; the floors of the small terms are those of
        // 132 Cb' / 2^12 and 573 Cr' / 2^12 for every Cb' and Cr'.
        t.b[h] = wasm_i16x8_add(wasm_i16x8_shl(cbHalves[h], 1), ScaledFloor<132>(cbHalves[h]));
        t.r[h] = wasm_i16x8_add(crHalves[h], ScaledFloor<573>(crHalves[h]));
        v128_t g[2];
        for (int q = 0; q < 2; ++q) {
            const v128_t cbInt =
                q == 0 ? wasm_i32x4_extend_low_i16x8(cbHalves[h]) : wasm_i32x4_extend_high_i16x8(cbHalves[h]);
            const v128_t crInt =
                q == 0 ? wasm_i32x4_extend_low_i16x8(crHalves[h]) : wasm_i32x4_extend_high_i16x8(crHalves[h]);
            const v128_t cbF = wasm_f32x4_convert_i32x4(cbInt), crF = wasm_f32x4_convert_i32x4(crInt);
            const Floor green = FloorDivide(wasm_f32x4_sub(wasm_f32x4_mul(cbF, wasm_f32x4_splat(-39465.0F)),
                                                           wasm_f32x4_mul(crF, wasm_f32x4_splat(58060.0F))),
                                            100000.0F);
            g[q] = green.k;
            const v128_t neutral =
                wasm_v128_and(wasm_i32x4_eq(cbInt, wasm_i32x4_splat(0)), wasm_i32x4_eq(crInt, wasm_i32x4_splat(0)));
            exception = wasm_v128_or(exception, wasm_v128_andnot(green.whole, neutral));
        }
        t.g[h] = wasm_i16x8_narrow_i32x4(g[0], g[1]);
    }
    t.exception = wasm_v128_any_true(exception);
    return t;
}

// The chroma terms of 16 pixels (two halves of eight) that take samples
// first, first + 1, ... of 16 in turn, each for hstep pixels.
template <int Hstep>
inline void PixelTerms(const v128_t terms[2], int first, v128_t out[2])
{
    const v128_t half = terms[first / 8];
    const int at = first % 8;
    if constexpr (Hstep == 1) {
        out[0] = terms[0];
        out[1] = terms[1];
    } else if constexpr (Hstep == 2) {
        // first is 0 or 8: samples at .. at + 7, each twice.
        out[0] = wasm_i16x8_shuffle(half, half, 0, 0, 1, 1, 2, 2, 3, 3);
        out[1] = wasm_i16x8_shuffle(half, half, 4, 4, 5, 5, 6, 6, 7, 7);
    } else {
        // first is 0, 4, 8 or 12: samples at .. at + 3, each four times.
        if (at == 0) {
            out[0] = wasm_i16x8_shuffle(half, half, 0, 0, 0, 0, 1, 1, 1, 1);
            out[1] = wasm_i16x8_shuffle(half, half, 2, 2, 2, 2, 3, 3, 3, 3);
        } else {
            out[0] = wasm_i16x8_shuffle(half, half, 4, 4, 4, 4, 5, 5, 5, 5);
            out[1] = wasm_i16x8_shuffle(half, half, 6, 6, 6, 6, 7, 7, 7, 7);
        }
    }
}

// Y + term for 16 pixels, truncated toward zero, low bytes.
inline v128_t Rebuilt(const v128_t y[2], const v128_t term[2])
{
    const v128_t ff = wasm_i16x8_splat(0xFF);
    v128_t out[2];
    for (int h = 0; h < 2; ++h) {
        const v128_t v = wasm_i16x8_add(y[h], term[h]);
        out[h] = wasm_v128_and(wasm_i16x8_sub(v, wasm_i16x8_lt(v, wasm_i16x8_splat(0))), ff);
    }
    return wasm_u8x16_narrow_i16x8(out[0], out[1]);
}

template <int Hstep>
inline void Rebuild16(v128_t samples, const Inverse16& t, int first, std::uint8_t* bgr)
{
    const v128_t yHalves[2] = {wasm_u16x8_extend_low_u8x16(samples), wasm_u16x8_extend_high_u8x16(samples)};
    v128_t b[2], g[2], r[2];
    PixelTerms<Hstep>(t.b, first, b);
    PixelTerms<Hstep>(t.g, first, g);
    PixelTerms<Hstep>(t.r, first, r);
    StoreBgr(bgr, Rebuilt(yHalves, b), Rebuilt(yHalves, g), Rebuilt(yHalves, r));
}

// `groups` groups of one row through the reference arithmetic.
void ReconstructPlain(const std::uint8_t* y, const std::uint8_t* cbSub, const std::uint8_t* crSub, std::int32_t hstep,
                      std::size_t groups, std::uint8_t* bgr)
{
    std::size_t i = 0;
    for (std::size_t g = 0; g < groups; ++g)
        for (std::int32_t k = 0; k < hstep; ++k, i += 3) {
            const kernels::Bgr p = kernels::InversePixel(y[i], cbSub[3 * g], crSub[3 * g]);
            bgr[i] = p.b;
            bgr[i + 1] = p.g;
            bgr[i + 2] = p.r;
        }
}

// 16 chroma groups (16 x Hstep pixels) of one or two rows.
template <int Hstep>
inline void Reconstruct16Groups(const std::uint8_t* y, const std::uint8_t* yNext, const std::uint8_t* cbSub,
                                const std::uint8_t* crSub, std::uint8_t* bgr, std::uint8_t* bgrNext)
{
    const Inverse16 t = InverseTerms(FirstOfTriples(cbSub), FirstOfTriples(crSub));
    if (t.exception) {
        ReconstructPlain(y, cbSub, crSub, Hstep, kBlock, bgr);
        if (yNext != nullptr) ReconstructPlain(yNext, cbSub, crSub, Hstep, kBlock, bgrNext);
        return;
    }
    for (int block = 0; block < Hstep; ++block) {
        const std::size_t at = 3 * kBlock * static_cast<std::size_t>(block);
        const int first = block * static_cast<int>(kBlock) / Hstep;
        Rebuild16<Hstep>(FirstOfTriples(y + at), t, first, bgr + at);
        if (yNext != nullptr) Rebuild16<Hstep>(FirstOfTriples(yNext + at), t, first, bgrNext + at);
    }
}

template <int Hstep>
void ReconstructGroups(const std::uint8_t* y, const std::uint8_t* yNext, const std::uint8_t* cbSub,
                       const std::uint8_t* crSub, std::size_t groups, std::uint8_t* bgr, std::uint8_t* bgrNext)
{
    std::size_t g = 0;
    for (; g + kBlock <= groups; g += kBlock) {
        const std::size_t pixel = 3 * g * Hstep;
        Reconstruct16Groups<Hstep>(y + pixel, yNext != nullptr ? yNext + pixel : nullptr, cbSub + 3 * g, crSub + 3 * g,
                                   bgr + pixel, bgrNext != nullptr ? bgrNext + pixel : nullptr);
    }
    if (g == groups) return;
    const std::size_t pixel = 3 * g * Hstep;
    ReconstructPlain(y + pixel, cbSub + 3 * g, crSub + 3 * g, Hstep, groups - g, bgr + pixel);
    if (yNext != nullptr)
        ReconstructPlain(yNext + pixel, cbSub + 3 * g, crSub + 3 * g, Hstep, groups - g, bgrNext + pixel);
}

void ReconstructSimd128(const std::uint8_t* y, const std::uint8_t* yNext, const std::uint8_t* cbSub,
                        const std::uint8_t* crSub, std::int32_t hstep, std::size_t groups, std::uint8_t* bgr,
                        std::uint8_t* bgrNext)
{
    switch (hstep) {
        case 1:
            return ReconstructGroups<1>(y, yNext, cbSub, crSub, groups, bgr, bgrNext);
        case 2:
            return ReconstructGroups<2>(y, yNext, cbSub, crSub, groups, bgr, bgrNext);
        default:
            return ReconstructGroups<4>(y, yNext, cbSub, crSub, groups, bgr, bgrNext);
    }
}

// The pipeline: 16 chroma groups at a time, converted, subsampled and
// rebuilt from the samples in registers, so that the planes are written once
// and never read back. Rows past the first Vstep (the last unit of a picture
// whose height is not a multiple of vstep) take the same chroma.
template <int Hstep, int Vstep>
void PipelineGroups(const PipelineRows& rows, std::size_t groups, std::uint8_t* cbSub, std::uint8_t* crSub)
{
    const auto row = [&](std::uint8_t* plane, std::int32_t r) {
        return plane + rows.stride * static_cast<std::size_t>(r);
    };
    const auto source = [&](std::int32_t r) { return rows.bgr + rows.stride * static_cast<std::size_t>(r); };
    const std::size_t chunkBytes = 3 * kBlock * Hstep;
    for (std::size_t g = 0; g + kBlock <= groups; g += kBlock) {
        const std::size_t at = chunkBytes * (g / kBlock);
        v128_t y[Vstep][Hstep], cb[Vstep][Hstep], cr[Vstep][Hstep];
        for (std::int32_t r = 0; r < Vstep; ++r)
            for (int b = 0; b < Hstep; ++b) {
                const std::size_t i = at + 3 * kBlock * static_cast<std::size_t>(b);
                const Samples16 s =
                    Convert16(source(r) + i, row(rows.y, r) + i, row(rows.cb, r) + i, row(rows.cr, r) + i);
                y[r][b] = s.y;
                cb[r][b] = s.cb;
                cr[r][b] = s.cr;
            }
        const v128_t cbSamples = Subsample16<Hstep>(cb[0], Vstep == 2 ? cb[1] : nullptr);
        const v128_t crSamples = Subsample16<Hstep>(cr[0], Vstep == 2 ? cr[1] : nullptr);
        StoreTriples(cbSub + 3 * g, cbSamples);
        StoreTriples(crSub + 3 * g, crSamples);
        const Inverse16 t = InverseTerms(cbSamples, crSamples);
        for (std::int32_t r = 0; r < rows.rows; ++r) {
            if (r >= Vstep)
                for (int b = 0; b < Hstep; ++b) {
                    const std::size_t i = at + 3 * kBlock * static_cast<std::size_t>(b);
                    y[0][b] = Convert16(source(r) + i, row(rows.y, r) + i, row(rows.cb, r) + i, row(rows.cr, r) + i).y;
                }
            if (t.exception) {
                ReconstructPlain(row(rows.y, r) + at, cbSub + 3 * g, crSub + 3 * g, Hstep, kBlock,
                                 row(rows.recon, r) + at);
                continue;
            }
            for (int b = 0; b < Hstep; ++b)
                Rebuild16<Hstep>(y[r < Vstep ? r : 0][b], t, b * static_cast<int>(kBlock) / Hstep,
                                 row(rows.recon, r) + at + 3 * kBlock * static_cast<std::size_t>(b));
        }
    }
    // The groups after the last whole 16, through the span kernels.
    const std::size_t done = groups / kBlock * kBlock;
    if (done == groups) return;
    const std::size_t at = 3 * Hstep * done, n = groups - done;
    for (std::int32_t r = 0; r < rows.rows; ++r)
        ConvertSimd128(source(r) + at, n * Hstep, row(rows.y, r) + at, row(rows.cb, r) + at, row(rows.cr, r) + at);
    SubsampleSimd128(row(rows.cb, 0) + at, Vstep == 2 ? row(rows.cb, 1) + at : nullptr, Hstep, n, cbSub + 3 * done);
    SubsampleSimd128(row(rows.cr, 0) + at, Vstep == 2 ? row(rows.cr, 1) + at : nullptr, Hstep, n, crSub + 3 * done);
    for (std::int32_t r = 0; r < rows.rows; ++r)
        ReconstructPlain(row(rows.y, r) + at, cbSub + 3 * done, crSub + 3 * done, Hstep, n, row(rows.recon, r) + at);
}

void PipelineSimd128(const PipelineRows& rows, std::int32_t hstep, std::int32_t vstep, std::size_t groups,
                     std::uint8_t* cbSub, std::uint8_t* crSub)
{
    if (vstep == 2) {
        if (hstep == 1) return PipelineGroups<1, 2>(rows, groups, cbSub, crSub);
        if (hstep == 2) return PipelineGroups<2, 2>(rows, groups, cbSub, crSub);
        return PipelineGroups<4, 2>(rows, groups, cbSub, crSub);
    }
    if (hstep == 1) return PipelineGroups<1, 1>(rows, groups, cbSub, crSub);
    if (hstep == 2) return PipelineGroups<2, 1>(rows, groups, cbSub, crSub);
    return PipelineGroups<4, 1>(rows, groups, cbSub, crSub);
}

#undef ORTAVEL_SHUFFLE
#undef ORTAVEL_CONST
#undef ORTAVEL_LANES

}  // namespace

extern const SpanKernels kSimd128Kernels;
const SpanKernels kSimd128Kernels{ConvertSimd128, SubsampleSimd128, ReconstructSimd128, PipelineSimd128};

}  // namespace fast_kernels
