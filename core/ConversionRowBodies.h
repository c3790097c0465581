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

#if defined(__AVX2__)
#include "Avx2Blocks.h"
#endif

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

#if defined(__AVX2__)
// The B, G and R of 8 pixels (24 bytes from p, 28 read) as int32 lanes.
struct Channels8 {
    __m256i b, g, r;
};
inline Channels8 ChannelsOf8(const std::uint8_t* p)
{
    using fast_kernels::Load;
    using fast_kernels::Load16;
    const __m256i px = _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(p)), Load16(p + 12), 1);
    const auto channel = [px](int c) {
        return _mm256_shuffle_epi8(px, _mm256_broadcastsi128_si256(Load(fast_kernels::kMasks.channel[c])));
    };
    return {channel(0), channel(1), channel(2)};
}

// (a x r + b x g + c x b + bias) >> 16 in each lane.
inline __m256i Weighted(const Channels8& p, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t bias)
{
    const __m256i sum = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(p.r, _mm256_set1_epi32(a)), _mm256_mullo_epi32(p.g, _mm256_set1_epi32(b))),
        _mm256_add_epi32(_mm256_mullo_epi32(p.b, _mm256_set1_epi32(c)), _mm256_set1_epi32(bias)));
    return _mm256_srai_epi32(sum, 16);
}

// 8 lanes of 0..255 as 8 bytes.
inline void Store8(std::uint8_t* out, __m256i v)
{
    const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(v, _mm256_setzero_si256()), _mm256_setzero_si256());
    const int low = _mm_cvtsi128_si32(_mm256_castsi256_si128(bytes));
    const int high = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1));
    __builtin_memcpy(out, &low, 4);
    __builtin_memcpy(out + 4, &high, 4);
}
#endif

void ForwardJpeg(const std::uint8_t* bgr, std::size_t n, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr)
{
    std::size_t x = 0;
#if defined(__AVX2__)
    for (; x + 10 <= n; x += 8) {
        const Channels8 p = ChannelsOf8(bgr + 3 * x);
        Store8(y + x, Weighted(p, 19595, 38470, 7471, 32768));
        Store8(cb + x, Weighted(p, -11059, -21709, 32768, (128 << 16) + 32767));
        Store8(cr + x, Weighted(p, 32768, -27439, -5329, (128 << 16) + 32767));
    }
#endif
    for (; x < n; ++x) {
        const std::int32_t B = bgr[3 * x], G = bgr[3 * x + 1], R = bgr[3 * x + 2];
        y[x] = static_cast<std::uint8_t>((19595 * R + 38470 * G + 7471 * B + 32768) >> 16);
        cb[x] = static_cast<std::uint8_t>((-11059 * R - 21709 * G + 32768 * B + (128 << 16) + 32767) >> 16);
        cr[x] = static_cast<std::uint8_t>((32768 * R - 27439 * G - 5329 * B + (128 << 16) + 32767) >> 16);
    }
}

#if defined(__AVX2__)
// ((a x fa + b x fb) + c x fc) + offset, lane by lane in that order.
inline __m256d Row4(__m256d a, __m256d b, __m256d c, const double (&f)[3], double offset)
{
    const __m256d ab = _mm256_add_pd(_mm256_mul_pd(a, _mm256_set1_pd(f[0])), _mm256_mul_pd(b, _mm256_set1_pd(f[1])));
    return _mm256_add_pd(_mm256_add_pd(ab, _mm256_mul_pd(c, _mm256_set1_pd(f[2]))), _mm256_set1_pd(offset));
}

// v + 0.5 truncated, as four int32 lanes: Code() once the lanes are packed
// with unsigned saturation. Truncation and floor differ only below 0, where
// both codes are 0; |v| stays far below 2^31.
inline __m128i Rounded4(__m256d v)
{
    return _mm256_cvttpd_epi32(_mm256_add_pd(v, _mm256_set1_pd(0.5)));
}

// Eight Rounded4 lanes as eight codes.
inline void StoreCodes8(std::uint8_t* out, __m128i low, __m128i high)
{
    const __m128i words = _mm_packs_epi32(low, high);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

// The four int32 lanes of half `h` of v as doubles.
inline __m256d Half(__m256i v, int h)
{
    return _mm256_cvtepi32_pd(h == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1));
}
#endif

void ForwardVideo(const VideoMatrix& m, const std::uint8_t* bgr, std::size_t n, std::uint8_t* y, std::uint8_t* cb,
                  std::uint8_t* cr, double* cbExact, double* crExact)
{
    const auto& f = m.forward;
    std::size_t x = 0;
#if defined(__AVX2__)
    for (; x + 10 <= n; x += 8) {
        const Channels8 p = ChannelsOf8(bgr + 3 * x);
        __m128i codes[3][2];
        for (int h = 0; h < 2; ++h) {
            const __m256d B = Half(p.b, h), G = Half(p.g, h), R = Half(p.r, h);
            const __m256d ecb = Row4(R, G, B, f[1], 128.0), ecr = Row4(R, G, B, f[2], 128.0);
            codes[0][h] = Rounded4(Row4(R, G, B, f[0], m.yOffset));
            codes[1][h] = Rounded4(ecb);
            codes[2][h] = Rounded4(ecr);
            _mm256_storeu_pd(cbExact + x + 4 * static_cast<std::size_t>(h), ecb);
            _mm256_storeu_pd(crExact + x + 4 * static_cast<std::size_t>(h), ecr);
        }
        StoreCodes8(y + x, codes[0][0], codes[0][1]);
        StoreCodes8(cb + x, codes[1][0], codes[1][1]);
        StoreCodes8(cr + x, codes[2][0], codes[2][1]);
    }
#endif
    for (; x < n; ++x) {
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
    std::size_t i = 0;
#if defined(__AVX2__)
    for (; i + 16 <= n; i += 16) fast_kernels::StoreTriples(out + 3 * i, fast_kernels::Load16(samples + i));
#endif
    for (; i < n; ++i) out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = samples[i];
}

void Gather(const std::uint8_t* triples, std::size_t n, std::uint8_t* samples)
{
    std::size_t i = 0;
#if defined(__AVX2__)
    for (; i + 16 <= n; i += 16) fast_kernels::Store16(samples + i, fast_kernels::GatherSamples(triples + 3 * i));
#endif
    for (; i < n; ++i) samples[i] = triples[3 * i];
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

#if defined(__AVX2__)
// at[0], at[2], at[4] and at[6], reading nothing past at[6].
inline __m256d EveryOther(const double* at)
{
    const __m256d a = _mm256_loadu_pd(at), b = _mm256_loadu_pd(at + 3);
    return _mm256_permute4x64_pd(_mm256_shuffle_pd(a, b, 0b1010), 0xD8);
}
#endif

template <int Count>
void FilterPeriodicOf(const double* c, const PeriodicDown& t, std::size_t gBegin, std::size_t gEnd, double* out)
{
    std::size_t g = gBegin;
#if defined(__AVX2__)
    // Two pixels a sample: four samples at a time, from every other pixel.
    if (t.step == 2) {
        // The taps in registers: the compiler cannot tell that `out` does
        // not overwrite them.
        __m256d weight[static_cast<std::size_t>(Count)];
        std::ptrdiff_t offset[static_cast<std::size_t>(Count)];
        for (int k = 0; k < Count; ++k) {
            weight[k] = _mm256_set1_pd(static_cast<double>(t.weight[k]));
            offset[k] = t.offset[k];
        }
        for (; g + 4 <= gEnd; g += 4) {
            const double* at = c + 2 * g;
            __m256d row = _mm256_setzero_pd();
            for (int k = 0; k < Count; ++k)
                row = _mm256_add_pd(row, _mm256_mul_pd(weight[k], EveryOther(at + offset[k])));
            _mm256_storeu_pd(out + g, row);
        }
    }
#endif
    for (; g < gEnd; ++g) {
        const double* at = c + static_cast<std::size_t>(t.step) * g;
        double row = 0.0;
        for (int k = 0; k < Count; ++k) row += t.weight[k] * at[t.offset[k]];
        out[g] = row;
    }
}

void FilterPeriodic(const double* c, const PeriodicDown& t, std::size_t gBegin, std::size_t gEnd, double* out)
{
    switch (t.count) {
        case 1:
            return FilterPeriodicOf<1>(c, t, gBegin, gEnd, out);
        case 3:
            return FilterPeriodicOf<3>(c, t, gBegin, gEnd, out);
        case 4:
            return FilterPeriodicOf<4>(c, t, gBegin, gEnd, out);
        case 7:
            return FilterPeriodicOf<7>(c, t, gBegin, gEnd, out);
        case 8:
            return FilterPeriodicOf<8>(c, t, gBegin, gEnd, out);
        default:
            break;
    }
    for (std::size_t g = gBegin; g < gEnd; ++g) {
        const double* at = c + static_cast<std::size_t>(t.step) * g;
        double row = 0.0;
        for (std::int32_t k = 0; k < t.count; ++k) row += t.weight[k] * at[t.offset[k]];
        out[g] = row;
    }
}

// Block sums of `Step` pixels a sample (weights 1, offsets 0.. Step - 1).
template <int Step>
void SumsOf(const std::uint8_t* row, std::size_t gBegin, std::size_t gEnd, std::int32_t* sums)
{
    for (std::size_t g = gBegin; g < gEnd; ++g) {
        std::int32_t s = 0;
        for (int k = 0; k < Step; ++k) s += row[Step * g + static_cast<std::size_t>(k)];
        sums[g] += s;
    }
}

void SumsPeriodic(const std::uint8_t* row, const PeriodicDown& t, std::size_t gBegin, std::size_t gEnd,
                  std::int32_t* sums)
{
    if (t.step == 1) return SumsOf<1>(row, gBegin, gEnd, sums);
    if (t.step == 2) return SumsOf<2>(row, gBegin, gEnd, sums);
    return SumsOf<4>(row, gBegin, gEnd, sums);
}

void Accumulate(const double* row, double w, std::size_t n, double* sum)
{
    for (std::size_t g = 0; g < n; ++g) sum[g] += w * row[g];
}

void Finish(const double* sum, const DownTaps* taps, std::int32_t rowTotal, std::size_t n, std::uint8_t* out)
{
    std::size_t g = 0;
#if defined(__AVX2__)
    for (; g + 8 <= n; g += 8) {
        // Eight samples over one power of two (away from a box's last,
        // partial block): multiplying by its inverse gives the quotient
        // itself, rounded once, as the division does.
        const std::int32_t first = taps[g].total;
        bool same = true;
        for (std::size_t k = 1; k < 8; ++k) same = same && taps[g + k].total == first;
        const std::int64_t divisor = std::int64_t{first} * rowTotal;
        if (same && divisor > 0 && (divisor & (divisor - 1)) == 0) {
            const __m256d inverse = _mm256_set1_pd(1.0 / static_cast<double>(divisor));
            StoreCodes8(out + g, Rounded4(_mm256_mul_pd(_mm256_loadu_pd(sum + g), inverse)),
                        Rounded4(_mm256_mul_pd(_mm256_loadu_pd(sum + g + 4), inverse)));
            continue;
        }
        __m128i codes[2];
        for (std::size_t h = 0; h < 2; ++h) {
            const DownTaps* t = taps + g + 4 * h;
            const __m256d totals =
                _mm256_setr_pd(static_cast<double>(t[0].total) * rowTotal, static_cast<double>(t[1].total) * rowTotal,
                               static_cast<double>(t[2].total) * rowTotal, static_cast<double>(t[3].total) * rowTotal);
            codes[h] = Rounded4(_mm256_div_pd(_mm256_loadu_pd(sum + g + 4 * h), totals));
        }
        StoreCodes8(out + g, codes[0], codes[1]);
    }
#endif
    for (; g < n; ++g) out[g] = Code(sum[g] / (static_cast<double>(taps[g].total) * rowTotal));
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

template <int Step, int Count>
void MixPeriodicOf(const std::int32_t* v, const PeriodicUp& t, std::size_t gBegin, std::size_t gEnd, std::int32_t* u)
{
    for (std::size_t g = gBegin; g < gEnd; ++g)
        for (int p = 0; p < Step; ++p) {
            std::int32_t sum = 0;
            for (int k = 0; k < Count; ++k) sum += t.weight[p][k] * v[static_cast<std::ptrdiff_t>(g) + t.offset[p][k]];
            u[Step * g + static_cast<std::size_t>(p)] = sum;
        }
}

#if defined(__AVX2__)
// A pixel a sample from one tap (the columns at 4:4:4 and 4:4:0).
void MixPeriodicSingle(const std::int32_t* v, const PeriodicUp& t, std::size_t gBegin, std::size_t gEnd,
                       std::int32_t* u)
{
    std::size_t g = gBegin;
    const __m256i weight = _mm256_set1_epi32(t.weight[0][0]);
    const std::ptrdiff_t offset = t.offset[0][0];
    for (; g + 8 <= gEnd; g += 8) {
        const std::int32_t* p = v + static_cast<std::ptrdiff_t>(g) + offset;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(u + g),
                            _mm256_mullo_epi32(weight, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))));
    }
    MixPeriodicOf<1, 1>(v, t, g, gEnd, u);
}

// Two pixels a sample from two taps each (bilinear, libjpeg's fancy filter):
// the even and the odd pixels of 8 samples at a time, interleaved.
void MixPeriodicPairs(const std::int32_t* v, const PeriodicUp& t, std::size_t gBegin, std::size_t gEnd, std::int32_t* u)
{
    std::size_t g = gBegin;
    __m256i weight[2][2];
    std::ptrdiff_t offset[2][2];
    for (int phase = 0; phase < 2; ++phase)
        for (int k = 0; k < 2; ++k) {
            weight[phase][k] = _mm256_set1_epi32(t.weight[phase][k]);
            offset[phase][k] = t.offset[phase][k];
        }
    const auto tap = [v, &weight, &offset](int phase, int k, std::size_t at) {
        const std::int32_t* p = v + static_cast<std::ptrdiff_t>(at) + offset[phase][k];
        return _mm256_mullo_epi32(weight[phase][k], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    };
    for (; g + 8 <= gEnd; g += 8) {
        const __m256i even = _mm256_add_epi32(tap(0, 0, g), tap(0, 1, g));
        const __m256i odd = _mm256_add_epi32(tap(1, 0, g), tap(1, 1, g));
        const __m256i low = _mm256_unpacklo_epi32(even, odd), high = _mm256_unpackhi_epi32(even, odd);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(u + 2 * g), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(u + 2 * g + 8), _mm256_permute2x128_si256(low, high, 0x31));
    }
    MixPeriodicOf<2, 2>(v, t, g, gEnd, u);
}

// Four pixels a sample from two taps each (bilinear at 4:1:1 and 4:1:0):
// the four phases' pixels of 8 samples at a time, interleaved.
void MixPeriodicQuads(const std::int32_t* v, const PeriodicUp& t, std::size_t gBegin, std::size_t gEnd, std::int32_t* u)
{
    std::size_t g = gBegin;
    __m256i weight[4][2];
    std::ptrdiff_t offset[4][2];
    for (int phase = 0; phase < 4; ++phase)
        for (int k = 0; k < 2; ++k) {
            weight[phase][k] = _mm256_set1_epi32(t.weight[phase][k]);
            offset[phase][k] = t.offset[phase][k];
        }
    const auto phaseOf = [v, &weight, &offset](int phase, std::size_t at) {
        const auto tap = [&](int k) {
            const std::int32_t* p = v + static_cast<std::ptrdiff_t>(at) + offset[phase][k];
            return _mm256_mullo_epi32(weight[phase][k], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
        };
        return _mm256_add_epi32(tap(0), tap(1));
    };
    for (; g + 8 <= gEnd; g += 8) {
        const __m256i a0 = phaseOf(0, g), a1 = phaseOf(1, g), a2 = phaseOf(2, g), a3 = phaseOf(3, g);
        // Samples 0 | 4, 1 | 5, 2 | 6 and 3 | 7, each as its four pixels.
        const __m256i t0 = _mm256_unpacklo_epi32(a0, a1), t1 = _mm256_unpacklo_epi32(a2, a3);
        const __m256i t2 = _mm256_unpackhi_epi32(a0, a1), t3 = _mm256_unpackhi_epi32(a2, a3);
        const __m256i s04 = _mm256_unpacklo_epi64(t0, t1), s15 = _mm256_unpackhi_epi64(t0, t1);
        const __m256i s26 = _mm256_unpacklo_epi64(t2, t3), s37 = _mm256_unpackhi_epi64(t2, t3);
        __m256i* out = reinterpret_cast<__m256i*>(u + 4 * g);
        _mm256_storeu_si256(out, _mm256_permute2x128_si256(s04, s15, 0x20));
        _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(s26, s37, 0x20));
        _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(s04, s15, 0x31));
        _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(s26, s37, 0x31));
    }
    MixPeriodicOf<4, 2>(v, t, g, gEnd, u);
}
#endif

void MixPeriodic(const std::int32_t* v, const PeriodicUp& t, std::size_t gBegin, std::size_t gEnd, std::int32_t* u)
{
    const int key = 10 * t.step + t.count;
    switch (key) {
        case 11:
#if defined(__AVX2__)
            return MixPeriodicSingle(v, t, gBegin, gEnd, u);
#else
            return MixPeriodicOf<1, 1>(v, t, gBegin, gEnd, u);
#endif
        case 21:
            return MixPeriodicOf<2, 1>(v, t, gBegin, gEnd, u);
        case 22:
#if defined(__AVX2__)
            return MixPeriodicPairs(v, t, gBegin, gEnd, u);
#else
            return MixPeriodicOf<2, 2>(v, t, gBegin, gEnd, u);
#endif
        case 41:
            return MixPeriodicOf<4, 1>(v, t, gBegin, gEnd, u);
        case 42:
#if defined(__AVX2__)
            return MixPeriodicQuads(v, t, gBegin, gEnd, u);
#else
            return MixPeriodicOf<4, 2>(v, t, gBegin, gEnd, u);
#endif
        default:
            return MixPeriodicOf<1, 2>(v, t, gBegin, gEnd, u);
    }
}

template <int Step>
void SpreadBy(const std::uint8_t* samples, std::size_t n, std::uint8_t* out)
{
    for (std::size_t x = 0; x < n; ++x) out[x] = samples[x / Step];
}

void Spread(const std::uint8_t* samples, std::int32_t step, std::size_t n, std::uint8_t* out)
{
    if (step == 1) return SpreadBy<1>(samples, n, out);
    if (step == 2) return SpreadBy<2>(samples, n, out);
    return SpreadBy<4>(samples, n, out);
}

void JpegChroma(const std::int32_t* u, std::int32_t biasEven, std::int32_t biasOdd, std::int32_t shift, std::size_t n,
                std::uint8_t* out)
{
    for (std::size_t x = 0; x < n; ++x)
        out[x] = static_cast<std::uint8_t>((u[x] + ((x & 1) == 0 ? biasEven : biasOdd)) >> shift);
}

#if defined(__AVX2__)
// Bytes 0..7 of p as int32 lanes, less `centre`.
inline __m256i Widen8(const std::uint8_t* p, std::int32_t centre)
{
    return _mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))),
                            _mm256_set1_epi32(centre));
}

inline __m256i Term(__m256i a, std::int32_t wa, __m256i b, std::int32_t wb, std::int32_t bias)
{
    const __m256i sum =
        _mm256_add_epi32(_mm256_mullo_epi32(a, _mm256_set1_epi32(wa)),
                         _mm256_add_epi32(_mm256_mullo_epi32(b, _mm256_set1_epi32(wb)), _mm256_set1_epi32(bias)));
    return _mm256_srai_epi32(sum, 16);
}

// 16 int32 lanes (8 and 8), clamped to 0..255, as 16 bytes in order.
inline __m128i Bytes16(__m256i low, __m256i high)
{
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(low, high), 0xD8);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0x08));
}

struct Bgr8 {
    __m256i b, g, r;
};
inline Bgr8 RebuildJpeg8(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr)
{
    const __m256i Y = Widen8(y, 0), Cb = Widen8(cb, 128), Cr = Widen8(cr, 128);
    return {_mm256_add_epi32(Y, Term(Cb, 116130, Cb, 0, 32768)),
            _mm256_add_epi32(Y, Term(Cb, -22554, Cr, -46802, 32768)),
            _mm256_add_epi32(Y, Term(Cr, 91881, Cr, 0, 32768))};
}
#endif

void RebuildJpeg(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, std::size_t n,
                 std::uint8_t* bgr)
{
    std::size_t x = 0;
#if defined(__AVX2__)
    for (; x + 16 <= n; x += 16) {
        const Bgr8 a = RebuildJpeg8(y + x, cb + x, cr + x), b = RebuildJpeg8(y + x + 8, cb + x + 8, cr + x + 8);
        fast_kernels::StoreBgr(bgr + 3 * x, Bytes16(a.b, b.b), Bytes16(a.g, b.g), Bytes16(a.r, b.r));
    }
#endif
    for (; x < n; ++x) {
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
    std::size_t x = 0;
#if defined(__AVX2__)
    // Over a power of two, multiplying by its inverse is the same division.
    const bool powerOfTwo = (total & (total - 1)) == 0;
    const __m256d totals = _mm256_set1_pd(total), inverse = _mm256_set1_pd(1.0 / total);
    const __m256d centre = _mm256_set1_pd(128.0), yOffset = _mm256_set1_pd(m.yOffset);
    const auto over = [&](__m256d a) { return powerOfTwo ? _mm256_mul_pd(a, inverse) : _mm256_div_pd(a, totals); };
    const auto chroma = [&](const std::int32_t* sums) {
        return _mm256_sub_pd(over(_mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums)))), centre);
    };
    // (Y a + Cb b) + Cr c in that order; a product by a zero coefficient
    // (red takes no Cb, blue no Cr) only adds a zero, which moves no code.
    const auto channel = [](__m256d Y, __m256d Cb, __m256d Cr, const double(&row)[3]) {
        __m256d sum = _mm256_mul_pd(Y, _mm256_set1_pd(row[0]));
        if (row[1] != 0.0) sum = _mm256_add_pd(sum, _mm256_mul_pd(Cb, _mm256_set1_pd(row[1])));
        if (row[2] != 0.0) sum = _mm256_add_pd(sum, _mm256_mul_pd(Cr, _mm256_set1_pd(row[2])));
        return Rounded4(sum);
    };
    // 16 pixels in double, as the scalar loop below does them.
    const auto inDouble = [&](std::size_t at, std::uint8_t* out) {
        __m128i codes[3][4];  // B, G, R of pixels 0-3, 4-7, 8-11, 12-15
        for (std::size_t q = 0; q < 4; ++q) {
            const std::size_t i = at + 4 * q;
            std::int32_t four = 0;
            __builtin_memcpy(&four, y + i, 4);
            const __m256d Y = _mm256_sub_pd(_mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(four))), yOffset);
            const __m256d Cb = chroma(cb + i), Cr = chroma(cr + i);
            for (int c = 0; c < 3; ++c) codes[c][q] = channel(Y, Cb, Cr, v[2 - c]);
        }
        const auto words = [&codes](int c) {
            return _mm256_set_m128i(_mm_packs_epi32(codes[c][2], codes[c][3]),
                                    _mm_packs_epi32(codes[c][0], codes[c][1]));
        };
        fast_kernels::StoreBgrWords(words(0), words(1), words(2), out);
    };
    // In single precision first, 8 lanes a vector, where the chroma is exact
    // in float (a power-of-two total, so Cb - 128 is a float) and the matrix
    // is a video one (|Y coefficient| <= 1.2, |chroma coefficients| <= 2.2,
    // so every value lies below 1024 in magnitude), with one Y coefficient
    // for the three channels. Then a float value plus a half errs from the
    // double one by at most 1.9e-4: the Y product 3.4e-5 (its coefficient's
    // rounding, 1.2 x 255 x 2^-24, and its own half ulp below 512), each
    // chroma product 3.2e-5, the added half and the two sums 3.1e-5 each
    // (half an ulp below 1024), and the double arithmetic
    // itself under 1e-12. So wherever the float value plus a half lies more
    // than 2^-11 (4.9e-4) from a whole number, both round to the same code;
    // 16 pixels with a value nearer are done again in double.
    bool single = powerOfTwo && total <= 1 << 16 && v[0][0] == v[1][0] && v[1][0] == v[2][0];
    for (const auto& row : v)
        single =
            single && __builtin_fabs(row[0]) <= 1.2 && __builtin_fabs(row[1]) <= 2.2 && __builtin_fabs(row[2]) <= 2.2;
    const __m256 yOffsetF = _mm256_set1_ps(static_cast<float>(m.yOffset)),
                 inverseF = _mm256_set1_ps(static_cast<float>(1.0 / total));
    const __m256 centreF = _mm256_set1_ps(128.0F), halfF = _mm256_set1_ps(0.5F), nearF = _mm256_set1_ps(0x1p-11F);
    const __m256 signF = _mm256_set1_ps(-0.0F);
    __m256 coefficients[3][3];
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) coefficients[c][k] = _mm256_set1_ps(static_cast<float>(v[2 - c][k]));
    const auto chromaF = [&](const std::int32_t* sums) {
        return _mm256_sub_ps(
            _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums))), inverseF),
            centreF);
    };
    for (; single && x + 16 <= n; x += 16) {
        __m256i codes[3][2];  // B, G, R of pixels 0-7 and 8-15
        __m256 near = _mm256_setzero_ps();
        for (std::size_t h = 0; h < 2; ++h) {
            const std::size_t i = x + 8 * h;
            const __m256 Y = _mm256_sub_ps(
                _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + i)))),
                yOffsetF);
            const __m256 Cb = chromaF(cb + i), Cr = chromaF(cr + i);
            // The Y term and the half, shared by the three channels.
            const __m256 luma = _mm256_add_ps(_mm256_mul_ps(Y, coefficients[0][0]), halfF);
            __m256 nearest = _mm256_set1_ps(1.0F);
            for (int c = 0; c < 3; ++c) {
                const auto& row = v[2 - c];
                __m256 t = luma;
                if (row[1] != 0.0) t = _mm256_add_ps(t, _mm256_mul_ps(Cb, coefficients[c][1]));
                if (row[2] != 0.0) t = _mm256_add_ps(t, _mm256_mul_ps(Cr, coefficients[c][2]));
                const __m256 off = _mm256_andnot_ps(
                    signF, _mm256_sub_ps(t, _mm256_round_ps(t, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)));
                nearest = _mm256_min_ps(nearest, off);
                codes[c][h] = _mm256_cvttps_epi32(t);  // truncation, as in Rounded4
            }
            near = _mm256_or_ps(near, _mm256_cmp_ps(nearest, nearF, _CMP_LT_OQ));
        }
        if (_mm256_movemask_ps(near) != 0) {
            inDouble(x, bgr + 3 * x);
            continue;
        }
        const auto words = [&codes](int c) {
            return _mm256_permute4x64_epi64(_mm256_packs_epi32(codes[c][0], codes[c][1]), 0xD8);
        };
        fast_kernels::StoreBgrWords(words(0), words(1), words(2), bgr + 3 * x);
    }
    for (; x + 16 <= n; x += 16) inDouble(x, bgr + 3 * x);
#endif
    for (; x < n; ++x) {
        const double Y = y[x] - m.yOffset;
        const double Cb = static_cast<double>(cb[x]) / total - 128.0;
        const double Cr = static_cast<double>(cr[x]) / total - 128.0;
        bgr[3 * x] = Code((Y * v[2][0] + Cb * v[2][1]) + Cr * v[2][2]);
        bgr[3 * x + 1] = Code((Y * v[1][0] + Cb * v[1][1]) + Cr * v[1][2]);
        bgr[3 * x + 2] = Code((Y * v[0][0] + Cb * v[0][1]) + Cr * v[0][2]);
    }
}

constexpr ConversionRowKernels kUnitRowKernels{
    .forwardJpeg = ForwardJpeg,
    .forwardVideo = ForwardVideo,
    .triples = Triples,
    .gather = Gather,
    .filterRow = FilterRow,
    .accumulate = Accumulate,
    .finish = Finish,
    .blockSums = BlockSums,
    .filterPeriodic = FilterPeriodic,
    .sumsPeriodic = SumsPeriodic,
    .jpegRound = JpegRound,
    .mixRows = MixRows,
    .mixColumns = MixColumns,
    .mixPeriodic = MixPeriodic,
    .spread = Spread,
    .jpegChroma = JpegChroma,
    .rebuildJpeg = RebuildJpeg,
    .rebuildVideo = RebuildVideo,
};

}  // namespace
}  // namespace conversion_kernels
