// The bodies of the metric kernels, compiled once by each unit that builds a
// kernel set (MetricsKernels.cpp for any processor, MetricsKernelsAvx2.cpp
// with -mavx2). Everything here has internal linkage and uses only builtins,
// so no inline function is shared between the units: none of the AVX2 unit's
// code can be picked by the linker for the baseline set. The AVX2 unit alone
// also uses the processor's intrinsics (under __AVX2__), which are always
// inlined and never emitted as functions of their own.
//
// Each lane does the scalar code's operations in the scalar code's order, and
// both units build with -ffp-contract=off, so both sets give the same bits.
// Where the AVX2 unit takes another route, it only moves values (shuffles in
// place of loads) or works on integers exactly (whole-vector error sums), so
// the numbers are the same.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "MetricsKernels.h"

namespace metric_kernels {
namespace {

// Eight floats, one AVX2 register (two SSE ones on the baseline path).
using Lanes = float __attribute__((vector_size(32)));
constexpr int kLanes = 8;

inline int Max(int a, int b)
{
    return a < b ? b : a;
}
inline int Abs(int a)
{
    return a < 0 ? -a : a;
}
inline std::size_t MinSize(std::size_t a, std::size_t b)
{
    return a < b ? a : b;
}

inline float GetOne(const float* at)
{
    return *at;
}
inline Lanes GetLanes(const float* at)
{
    Lanes v;
    __builtin_memcpy(&v, at, sizeof v);
    return v;
}
template <class T>
inline T Get(const float* at)
{
    if constexpr (sizeof(T) == sizeof(float))
        return GetOne(at);
    else
        return GetLanes(at);
}

inline void Put(float* at, Lanes v)
{
    __builtin_memcpy(at, &v, sizeof v);
}

// Sum of weights[k] x shifted(k), k < 11: the window's sum for one position
// (float) or eight neighbouring ones (Lanes), shifted(k) being the samples k
// steps on. The window is symmetric (weights[k] == weights[10 - k]), so
// mirrored samples are added before they are weighted. Every full window is
// summed here, in this order, so the original's means and a reconstruction's
// agree bit for bit where the pictures do.
template <class T, class Shifted>
inline T WindowSum(const float* weights, Shifted shifted)
{
    constexpr int kMiddle = kWindow / 2;
    T sum = weights[kMiddle] * shifted(kMiddle);
    for (int k = 0; k < kMiddle; ++k) sum += weights[k] * (shifted(k) + shifted(kWindow - 1 - k));
    return sum;
}

// The window's sum at `at`, along a row (step 1) or down a ring (kPitch).
template <std::size_t step, class T = float>
inline T FullWindowAt(const float* at, const float* weights)
{
    return WindowSum<T>(weights, [at](int k) { return Get<T>(at + std::size_t(k) * step); });
}

// FullWindowAt<kPitch> for kRows window rows that follow one another, down
// from `at`: the same sums in the same order, reading the kRows + 10 rows
// once.
template <std::size_t kRows>
inline void WindowsDown(const float* at, const float* weights, Lanes* sums)
{
    constexpr int kMiddle = kWindow / 2;
    auto row = [at](std::size_t k) { return Get<Lanes>(at + k * kPitch); };
    for (std::size_t r = 0; r < kRows; ++r) sums[r] = weights[kMiddle] * row(kMiddle + r);
    for (std::size_t k = 0; k < kMiddle; ++k)
        for (std::size_t r = 0; r < kRows; ++r) sums[r] += weights[k] * (row(k + r) + row(kWindow - 1 - k + r));
}

// Pictures narrower or lower than the window: a short window, any length.
inline float ShortWindowAt(const float* at, std::size_t step, const float* weights, int length)
{
    float sum = weights[0] * at[0];
    for (int k = 1; k < length; ++k) sum += weights[k] * at[std::size_t(k) * step];
    return sum;
}

template <std::size_t step>
inline float WindowAt(const float* at, const float* weights, int length)
{
    return length == kWindow ? FullWindowAt<step>(at, weights) : ShortWindowAt(at, step, weights, length);
}

// The usual SSIM constants for 8-bit samples: (0.01 x 255)^2 and (0.03 x 255)^2.
constexpr float kC1 = 6.5025f;
constexpr float kC2 = 58.5225f;

// The SSIM of one window (or eight) from its means, as a fraction num / den.
template <class T>
inline void SsimParts(T mx, T my, T mxx, T myy, T mxy, T& num, T& den)
{
    const T sxx = mxx - mx * mx;
    const T syy = myy - my * my;
    const T sxy = mxy - mx * my;
    num = (2 * mx * my + kC1) * (2 * sxy + kC2);
    den = (mx * mx + my * my + kC1) * (sxx + syy + kC2);
}

#if defined(__AVX2__)
// Floats k to k + 7 of the 16 in lo and hi, 0 <= k <= 8, given mid, floats 4
// to 11: a shuffle within each half, so no load straddles two cache lines.
template <int k>
inline __m256 Along(__m256 lo, __m256 mid, __m256 hi)
{
    const auto bytes = [](__m256 v) { return _mm256_castps_si256(v); };
    if constexpr (k == 0) return lo;
    if constexpr (k == 4) return mid;
    if constexpr (k == 8) return hi;
    if constexpr (k < 4)
        return _mm256_castsi256_ps(_mm256_alignr_epi8(bytes(mid), bytes(lo), 4 * k));
    else
        return _mm256_castsi256_ps(_mm256_alignr_epi8(bytes(hi), bytes(mid), 4 * (k - 4)));
}

inline __m256 Middle(__m256 lo, __m256 hi)
{
    return _mm256_permute2f128_ps(lo, hi, 0x21);
}

// Shifts 0 to 8 of lo, from registers.
inline void ShiftsOf(__m256 lo, __m256 mid, __m256 hi, Lanes* v)
{
    v[0] = Lanes(lo);
    v[1] = Lanes(Along<1>(lo, mid, hi));
    v[2] = Lanes(Along<2>(lo, mid, hi));
    v[3] = Lanes(Along<3>(lo, mid, hi));
    v[4] = Lanes(mid);
    v[5] = Lanes(Along<5>(lo, mid, hi));
    v[6] = Lanes(Along<6>(lo, mid, hi));
    v[7] = Lanes(Along<7>(lo, mid, hi));
    v[8] = Lanes(hi);
}

// The across filter for pairs of vectors, 16 positions, while the loads stay
// inside the row; returns the positions done. A load of eight floats that
// straddles two cache lines costs two, and most of a window's shifts would.
// With `in` on a line, as the caller's rows are, the pair's first vector
// starts a line: its shifts up to 8 are loaded, 9 and 10 shuffled from the
// next line. The second vector's shifts 1 to 7, which straddle, are shuffled
// from the first's loads, and its 9 and 10 loaded. The sums are those of
// FullWindowAt, operation for operation.
inline int AcrossPairs(const float* in, const float* w, float* __restrict out, std::size_t copy, int count)
{
    int j = 0;
    // The last load reads up to in[j + 25]; the row holds count + 10 floats.
    for (; j + 16 <= count; j += 16) {
        const float* p = in + j;
        Lanes v[kWindow];
        for (int k = 0; k <= 8; ++k) v[k] = GetLanes(p + k);
        const __m256 next = GetLanes(p + 16);
        const __m256 nextMiddle = Middle(v[8], next);
        v[9] = Lanes(Along<1>(v[8], nextMiddle, next));
        v[10] = Lanes(Along<2>(v[8], nextMiddle, next));
        const Lanes first = WindowSum<Lanes>(w, [&v](int k) { return v[k]; });
        Put(out + j, first);
        Put(out + copy + j, first);

        ShiftsOf(v[8], nextMiddle, next, v);
        v[9] = GetLanes(p + 17);
        v[10] = GetLanes(p + 18);
        const Lanes second = WindowSum<Lanes>(w, [&v](int k) { return v[k]; });
        Put(out + j + 8, second);
        Put(out + copy + j + 8, second);
    }
    return j;
}
#endif

void FilterRow(const float* in, const float* weights, int length, float* __restrict out, std::size_t copy, int count)
{
    float w[kWindow]{};  // a local copy, kept in registers
    for (int k = 0; k < length; ++k) w[k] = weights[k];
    int j = 0;
    if (length == kWindow) {
#if defined(__AVX2__)
        j = AcrossPairs(in, w, out, copy, count);
#endif
        for (; j + kLanes <= count; j += kLanes) {
            const Lanes v = FullWindowAt<1, Lanes>(in + j, w);
            Put(out + j, v);
            Put(out + copy + j, v);
        }
        for (; j < count; ++j) out[j] = out[copy + std::size_t(j)] = FullWindowAt<1>(in + j, w);
    } else {
        for (; j < count; ++j) out[j] = out[copy + std::size_t(j)] = ShortWindowAt(in + j, 1, w, length);
    }
}

void FilterColumns(const float* top, const float* weights, int length, float* __restrict out, int count)
{
    float w[kWindow]{};
    for (int k = 0; k < length; ++k) w[k] = weights[k];
    int j = 0;
    if (length == kWindow) {
        for (; j + kLanes <= count; j += kLanes) Put(out + j, FullWindowAt<kPitch, Lanes>(top + j, w));
        for (; j < count; ++j) out[j] = FullWindowAt<kPitch>(top + j, w);
    } else {
        for (; j < count; ++j) out[j] = ShortWindowAt(top + j, kPitch, w, length);
    }
}

// The vertical pass over the rings, then the map. Each row's map is summed
// in eight float lanes and then in double, in a fixed order, the same for one
// row, two or four. The means of a run of positions are found first and the
// map of the run after them: the window sums are long chains of dependent
// additions, and with the divisions of the map in the same loop the
// processor would wait for them instead of overlapping the runs' work.
template <std::size_t kRows>
void SsimRowSums(const float* y, const float* yy, const float* xy, const float* weights, int length, const float* mx,
                 const float* mxx, int count, double* sums)
{
    float w[kWindow]{};
    for (int k = 0; k < length; ++k) w[k] = weights[k];
    const std::size_t means = std::size_t(count);  // from one row of mx and mxx to the next
    constexpr int kRun = 8;                        // vectors of positions in a run
    Lanes lanes[kRows]{};
    int j = 0;
    if (length == kWindow) {
        while (j + kLanes <= count) {
            const int vectors = (count - j) / kLanes < kRun ? (count - j) / kLanes : kRun;
            Lanes my[kRun][kRows], myy[kRun][kRows], mxy[kRun][kRows];
            for (int v = 0; v < vectors; ++v) {
                const std::size_t at = std::size_t(j + v * kLanes);
                WindowsDown<kRows>(y + at, w, my[v]);
                WindowsDown<kRows>(yy + at, w, myy[v]);
                WindowsDown<kRows>(xy + at, w, mxy[v]);
            }
            for (int v = 0; v < vectors; ++v)
                for (std::size_t r = 0; r < kRows; ++r) {
                    const std::size_t m = std::size_t(j + v * kLanes) + r * means;
                    Lanes num, den;
                    SsimParts(Get<Lanes>(mx + m), my[v][r], Get<Lanes>(mxx + m), myy[v][r], mxy[v][r], num, den);
                    lanes[r] += num / den;
                }
            j += vectors * kLanes;
        }
    }
    for (std::size_t r = 0; r < kRows; ++r) {
        double sum = 0;
        for (int l = 0; l < kLanes; ++l) sum += lanes[r][l];
        const std::size_t down = r * kPitch;
        for (int i = j; i < count; ++i) {
            const std::size_t at = std::size_t(i), m = at + r * means;
            float num, den;
            SsimParts(mx[m], WindowAt<kPitch>(y + down + at, w, length), mxx[m],
                      WindowAt<kPitch>(yy + down + at, w, length), WindowAt<kPitch>(xy + down + at, w, length), num,
                      den);
            sum += num / den;
        }
        sums[r] = sum;
    }
}

#if defined(__AVX2__)
// One channel of eight BGR pixels (24 bytes from `at`) as floats: two loads
// of 16 bytes, 8 apart, each shuffled so that its samples land side by side.
// The conversion is exact, so this gives the scalar loop's values.
template <int channel>
inline Lanes ChannelLanes(const std::uint8_t* at)
{
    constexpr char c = channel, no = char(0x80);  // 0x80: a zero byte
    // Samples 0 to 4 from the first load, 5 to 7 from the second.
    const __m128i first = _mm_setr_epi8(c, c + 3, c + 6, c + 9, c + 12, no, no, no, no, no, no, no, no, no, no, no);
    const __m128i second = _mm_setr_epi8(no, no, no, no, no, c + 7, c + 10, c + 13, no, no, no, no, no, no, no, no);
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8));
    const __m128i bytes = _mm_or_si128(_mm_shuffle_epi8(lo, first), _mm_shuffle_epi8(hi, second));
    return Lanes(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)));
}
#endif

template <int channel>
void ReadChannel(const std::uint8_t* pixels, const float* x, float* __restrict out, float* __restrict squares,
                 float* __restrict products, int count)
{
    int j = 0;
#if defined(__AVX2__)
    for (; j + kLanes <= count; j += kLanes) {
        const Lanes v = ChannelLanes<channel>(pixels + std::size_t(j) * 3);
        Put(out + j, v);
        Put(squares + j, v * v);
        if (x != nullptr) Put(products + j, GetLanes(x + j) * v);
    }
#endif
    for (int i = j; i < count; ++i) {
        const float v = pixels[std::size_t(i) * 3 + channel];
        out[i] = v;
        squares[i] = v * v;
    }
    if (x != nullptr)
#pragma GCC ivdep
        for (int i = j; i < count; ++i) products[i] = x[i] * out[i];
}

void ReadRow(const std::uint8_t* pixels, std::size_t channel, const float* x, float* __restrict out,
             float* __restrict squares, float* __restrict products, int count)
{
    switch (channel) {
        case 0:
            return ReadChannel<0>(pixels, x, out, squares, products, count);
        case 1:
            return ReadChannel<1>(pixels, x, out, squares, products, count);
        default:
            return ReadChannel<2>(pixels, x, out, squares, products, count);
    }
}

#if defined(__AVX2__)
// The errors of whole blocks of 32 pixels (96 bytes, three vectors), added to
// sums; returns the pixels done. The bytes are taken as they lie, without
// sorting them into channels: byte t of a block belongs to channel t mod 3, so
// each lane of the sums and largest errors keeps to one channel, and the
// lanes are added up by channel at the end. The integers are exact, so this
// gives the plain loop's numbers.
inline std::size_t MeasureErrorBlocks(const std::uint8_t* a, const std::uint8_t* b, std::size_t pixels, ErrorSums& sums)
{
    constexpr std::size_t kBlockPixels = 32, kBlockBytes = 96;
    // A 32-bit lane takes four squares per block: 2048 blocks stay below 2^32.
    constexpr std::size_t kChunkBlocks = 2048;
    const std::size_t blocks = pixels / kBlockPixels;
    const __m256i zero = _mm256_setzero_si256();
    for (std::size_t first = 0; first < blocks; first += kChunkBlocks) {
        const std::size_t last = MinSize(blocks, first + kChunkBlocks);
        // squares[g]: lane L (L & 3 = l, L >> 2 = h) holds bytes of channel
        // (g + l + h) mod 3, as the unpacking below places them.
        __m256i squares[3] = {zero, zero, zero}, largest[3] = {zero, zero, zero};
        std::uint64_t unchanged = 0;
        for (std::size_t k = first; k < last; ++k) {
            const std::uint8_t* p = a + k * kBlockBytes;
            const std::uint8_t* q = b + k * kBlockBytes;
            std::uint64_t same[3];  // bit u: byte 32 i + u is equal
            for (int i = 0; i < 3; ++i) {
                const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
                const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32 * i));
                const __m256i d = _mm256_sub_epi8(_mm256_max_epu8(x, y), _mm256_min_epu8(x, y));
                largest[i] = _mm256_max_epu8(largest[i], d);
                same[i] = std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(d, zero)));
                // Bytes 0-7 and 16-23 (lo), 8-15 and 24-31 (hi) as 16 bits,
                // squared, then widened in fours: bytes 32 i + 4 m + (0..3)
                // and + 16, m = 0..3, whose channel is (2 i + m + l + h) mod 3.
                const __m256i lo = _mm256_unpacklo_epi8(d, zero), hi = _mm256_unpackhi_epi8(d, zero);
                const __m256i lo2 = _mm256_mullo_epi16(lo, lo), hi2 = _mm256_mullo_epi16(hi, hi);
                const int g = 2 * i;
                squares[g % 3] = _mm256_add_epi32(squares[g % 3], _mm256_unpacklo_epi16(lo2, zero));
                squares[(g + 1) % 3] = _mm256_add_epi32(squares[(g + 1) % 3], _mm256_unpackhi_epi16(lo2, zero));
                squares[(g + 2) % 3] = _mm256_add_epi32(squares[(g + 2) % 3], _mm256_unpacklo_epi16(hi2, zero));
                squares[g % 3] = _mm256_add_epi32(squares[g % 3], _mm256_unpackhi_epi16(hi2, zero));
            }
            // Pixel n is unchanged when bytes 3 n to 3 n + 2 all are: the 96
            // bits in two words, each bit and-ed with the next two, read at
            // every third bit.
            const std::uint64_t lo = same[0] | same[1] << 32, hi = same[2];
            const std::uint64_t all_lo = lo & (lo >> 1 | hi << 63) & (lo >> 2 | hi << 62);
            const std::uint64_t all_hi = hi & hi >> 1 & hi >> 2;
            unchanged += std::uint64_t(__builtin_popcountll(all_lo & 0x9249249249249249u) +
                                       __builtin_popcountll(all_hi & 0x24924924u));
        }
        std::uint32_t lanes[3][8];
        std::uint8_t bytes[kBlockBytes];
        for (int g = 0; g < 3; ++g) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes[g]), squares[g]);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + 32 * g), largest[g]);
        }
        // Memory holds blue, green, red; sums go red, green, blue.
        for (int g = 0; g < 3; ++g)
            for (int l = 0; l < 8; ++l) sums.squaredError[2 - (g + (l & 3) + (l >> 2)) % 3] += lanes[g][l];
        for (std::size_t t = 0; t < kBlockBytes; ++t)
            sums.maxError[2 - t % 3] = Max(sums.maxError[2 - t % 3], bytes[t]);
        sums.changedPixels += (last - first) * kBlockPixels - unchanged;
    }
    return blocks * kBlockPixels;
}
#endif

void MeasureErrors(const std::uint8_t* a, const std::uint8_t* b, std::size_t pixels, ErrorSums& sums)
{
#if defined(__AVX2__)
    const std::size_t done = MeasureErrorBlocks(a, b, pixels, sums);
    a += done * 3;
    b += done * 3;
    pixels -= done;
#endif
    // Sums of up to 65536 squared bytes fit in 32 bits, which vectorise well.
    constexpr std::size_t kChunk = 65536;
    for (std::size_t chunk = 0; chunk < pixels; chunk += kChunk) {
        const std::size_t n = MinSize(kChunk, pixels - chunk);
        const std::uint8_t* p = a + chunk * 3;
        const std::uint8_t* q = b + chunk * 3;
        std::uint32_t sum0 = 0, sum1 = 0, sum2 = 0, changed = 0;
        int max0 = 0, max1 = 0, max2 = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const int d0 = Abs(p[i * 3] - q[i * 3]);
            const int d1 = Abs(p[i * 3 + 1] - q[i * 3 + 1]);
            const int d2 = Abs(p[i * 3 + 2] - q[i * 3 + 2]);
            sum0 += std::uint32_t(d0 * d0);
            sum1 += std::uint32_t(d1 * d1);
            sum2 += std::uint32_t(d2 * d2);
            max0 = Max(max0, d0);
            max1 = Max(max1, d1);
            max2 = Max(max2, d2);
            changed += (d0 | d1 | d2) != 0 ? 1u : 0u;
        }
        // Memory holds blue, green, red; sums go red, green, blue.
        sums.squaredError[0] += sum2;
        sums.squaredError[1] += sum1;
        sums.squaredError[2] += sum0;
        sums.maxError[0] = Max(sums.maxError[0], max2);
        sums.maxError[1] = Max(sums.maxError[1], max1);
        sums.maxError[2] = Max(sums.maxError[2], max0);
        sums.changedPixels += changed;
    }
}

// The kernel set of the unit that includes this header.
constexpr MetricKernels kUnitKernels{FilterRow,      FilterColumns, SsimRowSums<1>, SsimRowSums<2>,
                                     SsimRowSums<4>, ReadRow,       MeasureErrors};

}  // namespace
}  // namespace metric_kernels
