// Byte moves shared by the AVX2 kernel units (FastKernelsAvx2.cpp and
// FastKernelsAvx2Int.cpp): grey-triple planes and BGR pictures taken apart
// into 16 samples of one channel and put back together. Include it only from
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

}  // namespace
}  // namespace fast_kernels
