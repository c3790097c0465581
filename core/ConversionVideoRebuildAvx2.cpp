// The bt conversions' AVX2 rebuild under bilinear upsampling
// (VideoRebuildRowsAvx2 in ConversionFused.h). Built with -mavx2 -mfma and
// chosen only where the processor has both; only intrinsics, plain data and
// functions of internal linkage are built here, so that no function built
// for them can stand in for one of another unit.
//
// Each sub-row of Cb and Cr is taken out of its grey triples and filtered
// across once, into a word per pixel (samples times weights of at most 8,
// below 2^11) kept while the picture rows that read it are rebuilt: its
// mirrored samples past either end are stored beside it, so that every
// pixel's two taps are the same loads block after block. A picture row
// mixes its two sub-rows' words down in registers (below 2^15), 16 pixels
// at a time, and rebuilds them in single precision, in fused multiply-adds,
// as VideoRebuildPlan.cpp proves, the few near a tie again in double as the
// plain kernels do.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "Avx2Blocks.h"
#include "ConversionFused.h"
#include "ConversionKernels.h"

namespace conversion_kernels {
namespace {

using fast_kernels::GatherSamples;
using fast_kernels::Load16;
using fast_kernels::StoreBgrWords;

constexpr fast_kernels::BgrMasks kInterleavedBgrMasks = fast_kernels::MakeBgrMasks(true);

std::size_t Size(std::int32_t n)
{
    return static_cast<std::size_t>(n);
}

// --- the arithmetic: 16 pixels from their Y and chroma sums ----------------

struct Lanes {
    __m256 luma, cb[3], cr[3], constant[3];
    __m256i fraction;
};

Lanes LanesOf(const VideoRebuildArithmetic& a)
{
    Lanes l{_mm256_set1_ps(a.luma), {}, {}, {}, _mm256_set1_epi32(a.fraction)};
    for (int c = 0; c < 3; ++c) {
        l.cb[c] = _mm256_set1_ps(a.cb[c]);
        l.cr[c] = _mm256_set1_ps(a.cr[c]);
        l.constant[c] = _mm256_set1_ps(a.constant[c]);
    }
    return l;
}

inline std::uint8_t Byte(std::int32_t v)
{
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Rounded once, half up, then clamped: ToCode of ConversionKernels.h, kept
// here because the pixels near a tie are many enough for a call out of line
// per pixel, whose floor the core built for plain x86-64 makes of several
// conversions and branches, to cost the pass a seventh of its time; here
// the floor is one instruction.
inline std::uint8_t Code(double v)
{
    return Byte(static_cast<std::int32_t>(__builtin_floor(v + 0.5)));
}

// The pixels 0-15 of int32 lanes of both halves (see FloatsOf): lane i of
// the low 128 bits holds pixels i and 4 + i, lane 4 + i pixels 8 + i and
// 12 + i.
inline unsigned PixelBits(int lanes)
{
    const auto low = static_cast<unsigned>(lanes) & 0xFU, high = static_cast<unsigned>(lanes) >> 4;
    return low | low << 4 | high << 8 | high << 12;
}

// The pixels of 16 in the lanes set in `lanes` (the rare ones near a tie,
// see Rebuild16) again, in the plain kernels' double arithmetic.
void InDouble(const VideoRebuildArithmetic& a, int lanes, const std::uint8_t* y, __m256i cbs, __m256i crs,
              std::uint8_t* bgr)
{
    alignas(32) std::int16_t cb[16], cr[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(cb), cbs);
    _mm256_store_si256(reinterpret_cast<__m256i*>(cr), crs);
    const auto& v = a.matrix.inverse;
    // Over a power of two, multiplying by its inverse is the same division.
    const double inverse = 1.0 / a.total;
    for (unsigned near = PixelBits(lanes); near != 0; near &= near - 1) {
        const auto x = static_cast<std::size_t>(__builtin_ctz(near));
        const double Y = y[3 * x] - a.matrix.yOffset;
        const double Cb = static_cast<double>(cb[x]) * inverse - 128.0;
        const double Cr = static_cast<double>(cr[x]) * inverse - 128.0;
        bgr[3 * x] = Code((Y * v[2][0] + Cb * v[2][1]) + Cr * v[2][2]);
        bgr[3 * x + 1] = Code((Y * v[1][0] + Cb * v[1][1]) + Cr * v[1][2]);
        bgr[3 * x + 2] = Code((Y * v[0][0] + Cb * v[0][1]) + Cr * v[0][2]);
    }
}

// Half h of 16 words (below 2^15) as floats: pixels 0-3 and 8-11 for
// h = 0, 4-7 and 12-15 for h = 1. Packing the halves' lanes again puts the
// pixels back in order.
inline __m256 FloatsOf(__m256i words, int h)
{
    const __m256i zero = _mm256_setzero_si256();
    return _mm256_cvtepi32_ps(h == 0 ? _mm256_unpacklo_epi16(words, zero) : _mm256_unpackhi_epi16(words, zero));
}

// The Y of half h of 16 pixels (see FloatsOf) as floats, from their 48
// triple bytes: each lane of four pixels out of a load of its own.
inline __m256 LumaOf(const std::uint8_t* y, int h)
{
    const __m256i first = _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1,  //
                                           0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
    const __m256i second = _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1,  //
                                            4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1, 13, -1, -1, -1);
    // Pixels 0-3 from byte 0 and 8-11 from byte 24; 4-7 from byte 12 and
    // 12-15 from byte 32 (at 36 they would read past the 48 bytes).
    const __m256i bytes = h == 0 ? _mm256_shuffle_epi8(fast_kernels::Load2(y, y + 24), first)
                                 : _mm256_shuffle_epi8(fast_kernels::Load2(y + 12, y + 32), second);
    return _mm256_cvtepi32_ps(bytes);
}

// 16 pixels (Y as their 48 triple bytes, the chroma sums as words) as 48
// BGR bytes, and the lanes of those near a tie, which InDouble must do again:
// a lane near a tie in either half, both its pixels.
inline int Rebuild16(const Lanes& l, const std::uint8_t* ys, __m256i cbs, __m256i crs, std::uint8_t* bgr)
{
    __m256i codes[3][2];  // B, G, R of halves 0 and 1
    // The least fraction (low word) of each lane's six values, whatever
    // the high words' minimum: each word's minimum is its own.
    __m256i least{};
    for (int h = 0; h < 2; ++h) {
        const __m256 Y = LumaOf(ys, h), Cb = FloatsOf(cbs, h), Cr = FloatsOf(crs, h);
        const __m256 value[3] = {
            _mm256_fmadd_ps(Cb, l.cb[0], _mm256_fmadd_ps(Y, l.luma, l.constant[0])),
            _mm256_fmadd_ps(Cr, l.cr[1], _mm256_fmadd_ps(Cb, l.cb[1], _mm256_fmadd_ps(Y, l.luma, l.constant[1]))),
            _mm256_fmadd_ps(Cr, l.cr[2], _mm256_fmadd_ps(Y, l.luma, l.constant[2]))};
        for (int c = 0; c < 3; ++c) {
            const __m256i q = _mm256_cvtps_epi32(value[c]);  // to nearest, the default rounding
            least = h == 0 && c == 0 ? q : _mm256_min_epu16(least, q);
            // The code is q's high word: moved to the low word in half 0.
            codes[c][h] = h == 0 ? _mm256_srli_epi32(q, 16) : q;
        }
    }
    // Pixels 0-3 | 8-11 of half 0 in the even words, 4-7 | 12-15 in the odd.
    const auto words = [&codes](int c) { return _mm256_blend_epi16(codes[c][0], codes[c][1], 0xAA); };
    StoreBgrWords(words(0), words(1), words(2), bgr, kInterleavedBgrMasks);
    const __m256i near = _mm256_cmpeq_epi32(_mm256_and_si256(least, l.fraction), _mm256_setzero_si256());
    return _mm256_movemask_ps(_mm256_castsi256_ps(near));
}

// --- the chroma: sub-rows filtered across once, mixed down for each row ---

// n samples out of their triples as words.
void Widen(const std::uint8_t* triples, std::size_t n, std::int16_t* v)
{
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + i), _mm256_cvtepu8_epi16(GatherSamples(triples + 3 * i)));
    for (; i < n; ++i) v[i] = triples[3 * i];
}

// A sub-row's samples as words, then the mirrored ones past both ends, then
// its last one again for the loads of a row's last block.
void WidenRow(const VideoRebuildPlan& plan, const std::uint8_t* triples, std::size_t n, std::int16_t* v)
{
    Widen(triples, n, v);
    for (std::size_t k = 0; k < kMirrorWords; ++k) {
        v[-1 - static_cast<std::ptrdiff_t>(k)] = v[plan.before[k]];
        v[n + k] = v[plan.after[k]];
    }
    for (std::size_t i = n + kMirrorWords; i < n + kMixedRowTail; ++i) v[i] = v[n - 1];
}

// The taps across as lanes.
struct Columns {
    __m256i weight[4][2];
    std::ptrdiff_t offset[4][2];
};

Columns ColumnsOf(const VideoRebuildPlan& plan)
{
    Columns c{};
    for (int phase = 0; phase < plan.step; ++phase)
        for (int k = 0; k < 2; ++k) {
            c.weight[phase][k] = _mm256_set1_epi16(plan.weight[phase][k]);
            c.offset[phase][k] = plan.offset[phase][k];
        }
    return c;
}

// The sums of one phase's pixels of 16 blocks (two pixels a sample) or 8
// (four) from block g on.
inline __m256i PhaseSums16(const Columns& c, const std::int16_t* v, std::size_t g, int phase)
{
    const auto tap = [&](int k) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + g + c.offset[phase][k]));
        return _mm256_mullo_epi16(s, c.weight[phase][k]);
    };
    return _mm256_add_epi16(tap(0), tap(1));
}
inline __m128i PhaseSums8(const Columns& c, const std::int16_t* v, std::size_t g, int phase)
{
    const auto tap = [&](int k) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + g + c.offset[phase][k]));
        return _mm_mullo_epi16(s, _mm256_castsi256_si128(c.weight[phase][k]));
    };
    return _mm_add_epi16(tap(0), tap(1));
}

inline __m256i Join(__m128i low, __m128i high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// The sums across of pixels x .. x + 31 from a widened sub-row of two or
// four pixels a sample, as pixels 0-15 and 16-31.
struct Sums32 {
    __m256i low, high;
};
template <int Step>
inline Sums32 PixelSums(const Columns& c, const std::int16_t* v, std::size_t x)
{
    if constexpr (Step == 2) {
        const __m256i even = PhaseSums16(c, v, x / 2, 0), odd = PhaseSums16(c, v, x / 2, 1);
        // Lanes of samples 0-3 | 8-11 and 4-7 | 12-15, two pixels each.
        const __m256i a = _mm256_unpacklo_epi16(even, odd), b = _mm256_unpackhi_epi16(even, odd);
        return {_mm256_permute2x128_si256(a, b, 0x20), _mm256_permute2x128_si256(a, b, 0x31)};
    } else {
        const std::size_t g = x / 4;
        const __m128i p0 = PhaseSums8(c, v, g, 0), p1 = PhaseSums8(c, v, g, 1);
        const __m128i p2 = PhaseSums8(c, v, g, 2), p3 = PhaseSums8(c, v, g, 3);
        // Samples 0-3 and 4-7 as pairs of phases 0, 1 and of 2, 3.
        const __m128i a01 = _mm_unpacklo_epi16(p0, p1), b01 = _mm_unpackhi_epi16(p0, p1);
        const __m128i a23 = _mm_unpacklo_epi16(p2, p3), b23 = _mm_unpackhi_epi16(p2, p3);
        return {Join(_mm_unpacklo_epi32(a01, a23), _mm_unpackhi_epi32(a01, a23)),
                Join(_mm_unpacklo_epi32(b01, b23), _mm_unpackhi_epi32(b01, b23))};
    }
}

// One sub-row of each chroma plane filtered across: a word per pixel.
struct SubRow {
    std::int32_t index = -1;
    std::int16_t *cb = nullptr, *cr = nullptr;
};

// The two sub-rows a picture row reads, each taken out of its triples and
// filtered across once while consecutive rows read it.
template <int Step>
class SubRows {
public:
    SubRows(const fast_kernels::Geometry& g, const VideoRebuildPlan& plan, const std::uint8_t* cbSub,
            const std::uint8_t* crSub, std::int16_t* scratch)
        : m_g(g), m_plan(plan), m_columns(ColumnsOf(plan)), m_cbSub(cbSub), m_crSub(crSub)
    {
        const std::size_t row = Size(g.width) + kPixelRowTail;
        for (std::size_t s = 0; s < 2; ++s) m_rows[s] = {-1, scratch + 2 * s * row, scratch + (2 * s + 1) * row};
        m_widened = scratch + 4 * row + kMirrorWords;
    }

    const SubRow& Get(std::int32_t index, std::int32_t keep)
    {
        for (const SubRow& r : m_rows)
            if (r.index == index) return r;
        SubRow& r = m_rows[0].index == keep ? m_rows[1] : m_rows[0];
        const std::size_t at = 3 * Size(m_g.subWidth) * Size(index);
        Filter(m_cbSub + at, r.cb);
        Filter(m_crSub + at, r.cr);
        r.index = index;
        return r;
    }

private:
    void Filter(const std::uint8_t* triples, std::int16_t* sums)
    {
        // A pixel a sample, of weight 1 (the plan's): the samples themselves.
        if constexpr (Step == 1) {
            return Widen(triples, Size(m_g.subWidth), sums);
        } else {
            WidenRow(m_plan, triples, Size(m_g.subWidth), m_widened);
            for (std::size_t x = 0; x < Size(m_g.width); x += 32) {
                const Sums32 s = PixelSums<Step>(m_columns, m_widened, x);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + x), s.low);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + x + 16), s.high);
            }
        }
    }

    const fast_kernels::Geometry& m_g;
    const VideoRebuildPlan& m_plan;
    Columns m_columns;
    const std::uint8_t *m_cbSub, *m_crSub;
    SubRow m_rows[2];
    std::int16_t* m_widened = nullptr;
};

inline __m256i LoadSums(const std::int16_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The triples of the sub-row of each chroma plane that a row prefetches
// (none: null).
struct Ahead {
    const std::uint8_t *cb = nullptr, *cr = nullptr;
};

// Pixels [0, width) of one row from its Y triples and the sums across of
// its sub-rows near and far, mixed down with weights w0 and w1 (with Down
// false, near's sums as they are: weights 1 and 0). As it goes it
// prefetches the sub-rows `ahead`, Step pixels a sample, a line a block.
template <int Step, bool Down>
void RebuildRow(const Lanes& l, const VideoRebuildArithmetic& a, const SubRow& near, const SubRow& far, std::int16_t w0,
                std::int16_t w1, const std::uint8_t* y, std::size_t width, std::uint8_t* bgr, Ahead ahead)
{
    const __m256i wNear = _mm256_set1_epi16(w0), wFar = _mm256_set1_epi16(w1);
    const auto sums = [&](const std::int16_t* n, const std::int16_t* f, std::size_t x) {
        if constexpr (!Down) return LoadSums(n + x);
        return _mm256_add_epi16(_mm256_mullo_epi16(LoadSums(n + x), wNear), _mm256_mullo_epi16(LoadSums(f + x), wFar));
    };
    // The rows' pointers by value, which no store can reach: the compiler
    // cannot tell that the stores leave the structs they sit in as they are.
    const std::int16_t *const nearCb = near.cb, *const farCb = far.cb, *const nearCr = near.cr, *const farCr = far.cr;
    const auto rebuild16 = [&, ahead](const std::uint8_t* ys, std::size_t x, std::uint8_t* out) {
        if (ahead.cb != nullptr) {
            _mm_prefetch(reinterpret_cast<const char*>(ahead.cb + 3 * x / Step), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(ahead.cr + 3 * x / Step), _MM_HINT_T0);
        }
        const __m256i cb = sums(nearCb, farCb, x), cr = sums(nearCr, farCr, x);
        const int again = Rebuild16(l, ys, cb, cr, out);
        if (again != 0) InDouble(a, again, ys, cb, cr, out);
    };
    fast_kernels::RebuildRowBy16(y, width, bgr, rebuild16);
}

template <int Step>
void RebuildRows(const Conversion& conversion, const VideoRebuildPlan& plan, const fast_kernels::Geometry& g,
                 const std::uint8_t* y, const std::uint8_t* cbSub, const std::uint8_t* crSub, std::int32_t rowBegin,
                 std::int32_t rowEnd, std::uint8_t* recon, std::int16_t* scratch)
{
    const std::size_t width = Size(g.width), rowBytes = 3 * width;
    SubRows<Step> rows(g, plan, cbSub, crSub, scratch);
    const Lanes lanes = LanesOf(plan.arithmetic);
    // The taps down of a row (bottom-up), and the sub-row (bottom-up) of
    // tap k, the near one for k = 0, the far one (if any, else the near
    // one) for k = 1.
    const auto tapsOf = [&](std::int32_t row) { return UpsampleRowTaps(conversion, g, g.height - 1 - row); };
    const auto subRowOf = [&g](const UpTaps& taps, std::int32_t k) {
        return g.subHeight - 1 - taps.sample[taps.count == 2 ? k : 0];
    };
    for (std::int32_t row = rowBegin; row < rowEnd; ++row) {
        const UpTaps taps = tapsOf(row);
        const std::int32_t near = subRowOf(taps, 0), far = subRowOf(taps, 1);
        // The sub-row that the row two on reads and this one does not, the
        // next to be widened: far from the caches, and read all at once,
        // which no hardware prefetcher foresees.
        Ahead ahead;
        for (std::int32_t k = 0; k < 2 && row + 2 < rowEnd; ++k) {
            const std::int32_t s = subRowOf(tapsOf(row + 2), k);
            const std::size_t at = 3 * Size(g.subWidth) * Size(s);
            if (s != near && s != far) ahead = {cbSub + at, crSub + at};
        }
        const auto w0 = static_cast<std::int16_t>(taps.weight[0]);
        const auto w1 = static_cast<std::int16_t>(taps.count == 2 ? taps.weight[1] : 0);
        const SubRow& a = rows.Get(near, far);
        const SubRow& b = rows.Get(far, near);
        const std::size_t at = rowBytes * Size(row);
        if (w0 == 1 && w1 == 0)
            RebuildRow<Step, false>(lanes, plan.arithmetic, a, b, w0, w1, y + at, width, recon + at, ahead);
        else
            RebuildRow<Step, true>(lanes, plan.arithmetic, a, b, w0, w1, y + at, width, recon + at, ahead);
    }
}

}  // namespace

void VideoRebuildRowsAvx2(const Conversion& c, const VideoRebuildPlan& plan, const fast_kernels::Geometry& g,
                          const std::uint8_t* y, const std::uint8_t* cbSub, const std::uint8_t* crSub,
                          std::int32_t rowBegin, std::int32_t rowEnd, std::uint8_t* recon, std::int16_t* scratch)
{
    const auto run = [&](auto rows) { rows(c, plan, g, y, cbSub, crSub, rowBegin, rowEnd, recon, scratch); };
    switch (plan.step) {
        case 1:
            return run(RebuildRows<1>);
        case 2:
            return run(RebuildRows<2>);
        default:
            return run(RebuildRows<4>);
    }
}

void RebuildPixelsAvx2(const VideoRebuildArithmetic& a, const std::uint8_t* y, const std::int16_t* cb,
                       const std::int16_t* cr, std::size_t n, std::uint8_t* bgr)
{
    const Lanes lanes = LanesOf(a);
    const auto words = [](const std::int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); };
    // Y as grey triples, 16 pixels at a time, as the rows hold it.
    alignas(16) std::uint8_t ys[48] = {}, out[48];
    alignas(32) std::int16_t cbs[16], crs[16];
    for (std::size_t x = 0; x < n; x += 16) {
        const std::size_t count = n - x < 16 ? n - x : 16;
        __builtin_memset(cbs, 0, sizeof cbs);
        __builtin_memset(crs, 0, sizeof crs);
        for (std::size_t i = 0; i < 16; ++i) ys[3 * i] = i < count ? y[x + i] : 0;
        __builtin_memcpy(cbs, cb + x, 2 * count);
        __builtin_memcpy(crs, cr + x, 2 * count);
        const int again = Rebuild16(lanes, ys, words(cbs), words(crs), out);
        if (again != 0) InDouble(a, again, ys, words(cbs), words(crs), out);
        __builtin_memcpy(bgr + 3 * x, out, 3 * count);
    }
}

}  // namespace conversion_kernels
