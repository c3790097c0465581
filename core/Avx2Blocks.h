// Byte moves shared by the AVX2 kernel units (FastKernelsAvx2.cpp,
// FastKernelsAvx2Int.cpp and the conversions' units): grey-triple planes and
// BGR pictures taken apart into 16 samples of one channel (or into word
// pairs for vpmaddwd) and put back together. Include it only from
// units built with -mavx2; everything here has internal linkage, so no other
// unit can end up with a copy built for AVX2.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace fast_kernels {
namespace {  // NOLINT(cert-dcl59-cpp,google-build-namespaces): one copy per AVX2 unit, see above

using Mask = std::int8_t[16];

// Shuffle masks, built at compile time from the byte layout they serve.
struct Masks {
    Mask channel[3];  // B, G or R of 4 BGR pixels, each into the low byte of an int32 lane
    Mask gather[3];   // the first bytes of the triples of 16 bytes k of a 48-byte run, into samples
    Mask triple[3];   // 16 samples into bytes 16k..16k+15 of their 48 triple bytes
    Mask bgr[3][3];   // [k][channel]: 16 samples of a channel into bytes 16k.. of 16 BGR pixels
    Mask half[2];     // the first bytes of the triples of a 24-byte run (16 + 8 bytes), into 8 samples
    Mask quarter;     // 4 samples, each four times
};

constexpr Masks MakeMasks()
{
    Masks m{};
    for (int c = 0; c < 3; ++c)
        for (int j = 0; j < 16; ++j) m.channel[c][j] = static_cast<std::int8_t>(j % 4 == 0 ? 3 * (j / 4) + c : -1);
    for (int k = 0; k < 3; ++k)
        for (int s = 0; s < 16; ++s) m.gather[k][s] = static_cast<std::int8_t>(3 * s / 16 == k ? 3 * s % 16 : -1);
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 16; ++j) m.triple[k][j] = static_cast<std::int8_t>((16 * k + j) / 3);
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < 16; ++j) {
                const int at = 16 * k + j;
                m.bgr[k][c][j] = static_cast<std::int8_t>(at % 3 == c ? at / 3 : -1);
            }
    for (int k = 0; k < 2; ++k)
        for (int s = 0; s < 16; ++s)
            m.half[k][s] = static_cast<std::int8_t>(s < 8 && 3 * s / 16 == k ? 3 * s % 16 : -1);
    for (int j = 0; j < 16; ++j) m.quarter[j] = static_cast<std::int8_t>(j / 4);
    return m;
}

constexpr Masks kMasks = MakeMasks();

inline __m128i Load(const Mask& mask)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask));
}
inline __m128i Load16(const std::uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store16(std::uint8_t* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// 16 samples written as 16 grey triples.
inline void StoreTriples(std::uint8_t* out, __m128i samples)
{
    Store16(out, _mm_shuffle_epi8(samples, Load(kMasks.triple[0])));
    Store16(out + 16, _mm_shuffle_epi8(samples, Load(kMasks.triple[1])));
    Store16(out + 32, _mm_shuffle_epi8(samples, Load(kMasks.triple[2])));
}

// The first bytes of 16 triples (48 bytes) as 16 samples.
inline __m128i GatherSamples(const std::uint8_t* in)
{
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(Load16(in), Load(kMasks.gather[0])),
                                     _mm_shuffle_epi8(Load16(in + 16), Load(kMasks.gather[1]))),
                        _mm_shuffle_epi8(Load16(in + 32), Load(kMasks.gather[2])));
}

// The chroma samples of 16 pixels, one per pixel, from the subsampled rows.
inline __m128i ChromaFor16(const std::uint8_t* sub, std::int32_t hstep)
{
    if (hstep == 1) return GatherSamples(sub);
    if (hstep == 2) {
        // 8 samples in 24 bytes, each for two pixels.
        const __m128i a = Load16(sub);
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sub + 16));
        const __m128i s =
            _mm_or_si128(_mm_shuffle_epi8(a, Load(kMasks.half[0])), _mm_shuffle_epi8(b, Load(kMasks.half[1])));
        return _mm_unpacklo_epi8(s, s);
    }
    // 4 samples in 12 bytes, each for four pixels.
    const __m128i s = _mm_setr_epi8(static_cast<char>(sub[0]), static_cast<char>(sub[3]), static_cast<char>(sub[6]),
                                    static_cast<char>(sub[9]), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    return _mm_shuffle_epi8(s, Load(kMasks.quarter));
}

// Two 16-byte loads into one register, the first into the low lane.
inline __m256i Load2(const std::uint8_t* low, const std::uint8_t* high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(low)), Load16(high), 1);
}

inline __m256i Load32(const std::int8_t* mask)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask));
}

// Two 16-bit weights for vpmaddwd: `low` multiplies the low word of each
// int32 lane, `high` the high word.
inline __m256i Weights(std::int16_t low, std::int16_t high)
{
    const std::uint32_t word =
        (std::uint32_t{static_cast<std::uint16_t>(high)} << 16) | static_cast<std::uint16_t>(low);
    return _mm256_set1_epi32(static_cast<std::int32_t>(word));
}

// A mask that spreads the 4 BGR pixels of each 128-bit lane over int32
// lanes, as two words each: channel `low` (0 B, 1 G, 2 R) in the low word
// and `high` in the high word, the lane's first pixel at byte 0 of the low
// lane and at byte highOffset of the high lane.
struct PairMask {
    std::int8_t m[32];
};

constexpr PairMask MakePairMask(int low, int high, int highOffset)
{
    PairMask mask{};
    for (int j = 0; j < 32; ++j) {
        const int pixel = (j % 16) / 4, at = j % 4, offset = j < 16 ? 0 : highOffset;
        const int channel = at == 0 ? low : at == 2 ? high : -1;
        mask.m[j] = static_cast<std::int8_t>(channel < 0 ? -1 : offset + 3 * pixel + channel);
    }
    return mask;
}

// Masks that put 16 BGR pixels together from the bytes of their channels,
// with pixels 0-7 in the low lane and 8-15 in the high lane: blue in bytes 0-7
// and green in bytes 8-15 of one register (bg), red in bytes 0-7 of another
// (r); a lane's 8 pixels in order, or with `interleaved` as blending the
// words of two vectors of int32 lanes leaves them (pixels 0-3 of a lane from
// one, in the even words, and 4-7 from the other). `outer` gives bytes 0-15
// of the pixels in the low lane and 32-47 in the high lane; `middle` bytes
// 16-31, from the low lane for pixels 5-7 and the high lane for pixels
// 8-10, to be joined.
struct BgrMasks {
    std::int8_t outerBg[32], outerR[32], middleBg[32], middleR[32];
};

constexpr BgrMasks MakeBgrMasks(bool interleaved = false)
{
    BgrMasks m{};
    const auto byteOf = [interleaved](int local) { return interleaved ? 2 * (local % 4) + local / 4 : local; };
    for (int j = 0; j < 32; ++j) {
        const int lane = j / 16;
        const auto pick = [&](int at, bool red) {
            const int local = at / 3 - 8 * lane, channel = at % 3;
            if (local < 0 || local > 7) return std::int8_t{-1};
            const int byte = byteOf(local);
            if (red) return static_cast<std::int8_t>(channel == 2 ? byte : -1);
            return static_cast<std::int8_t>(channel == 0 ? byte : channel == 1 ? 8 + byte : -1);
        };
        const int outer = 32 * lane + j % 16, middle = 16 + j % 16;
        m.outerBg[j] = pick(outer, false);
        m.outerR[j] = pick(outer, true);
        m.middleBg[j] = pick(middle, false);
        m.middleR[j] = pick(middle, true);
    }
    return m;
}

constexpr BgrMasks kBgrMasks = MakeBgrMasks();

// 16 pixels written as 48 BGR bytes from their channels as 16 words each
// (pixels 0-7 in the low lane), clamped to 0..255.
inline void StoreBgrWords(__m256i b, __m256i g, __m256i r, std::uint8_t* bgr, const BgrMasks& masks = kBgrMasks)
{
    const __m256i bg = _mm256_packus_epi16(b, g);
    const __m256i rr = _mm256_packus_epi16(r, _mm256_setzero_si256());
    const __m256i outer =
        _mm256_or_si256(_mm256_shuffle_epi8(bg, Load32(masks.outerBg)), _mm256_shuffle_epi8(rr, Load32(masks.outerR)));
    const __m256i middle = _mm256_or_si256(_mm256_shuffle_epi8(bg, Load32(masks.middleBg)),
                                           _mm256_shuffle_epi8(rr, Load32(masks.middleR)));
    Store16(bgr, _mm256_castsi256_si128(outer));
    Store16(bgr + 16, _mm_or_si128(_mm256_castsi256_si128(middle), _mm256_extracti128_si256(middle, 1)));
    Store16(bgr + 32, _mm256_extracti128_si256(outer, 1));
}

// 16 pixels written as 48 BGR bytes from the 16 bytes of each channel.
inline void StoreBgr(std::uint8_t* bgr, __m128i b, __m128i g, __m128i r)
{
    for (int k = 0; k < 3; ++k) {
        const __m128i v = _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(b, Load(kMasks.bgr[k][0])), _mm_shuffle_epi8(g, Load(kMasks.bgr[k][1]))),
            _mm_shuffle_epi8(r, Load(kMasks.bgr[k][2])));
        Store16(bgr + 16 * static_cast<std::size_t>(k), v);
    }
}

// A row of `width` pixels rebuilt 16 at a time from their Y triples into
// BGR: rebuild16(ys, x, out) reads the 48 Y triple bytes at ys and writes
// the 48 BGR bytes of pixels x .. x + 15 at out. The last pixels, fewer
// than 16, go through copies, so that nothing past the rows is touched.
template <typename Rebuild16>
inline void RebuildRowBy16(const std::uint8_t* y, std::size_t width, std::uint8_t* bgr, Rebuild16 rebuild16)
{
    std::size_t x = 0;
    for (; x + 16 <= width; x += 16) rebuild16(y + 3 * x, x, bgr + 3 * x);
    if (x == width) return;
    alignas(16) std::uint8_t ys[48] = {}, out[48];
    const std::size_t bytes = 3 * (width - x);
    __builtin_memcpy(ys, y + 3 * x, bytes);
    rebuild16(ys, x, out);
    __builtin_memcpy(bgr + 3 * x, out, bytes);
}

}  // namespace
}  // namespace fast_kernels
