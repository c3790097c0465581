// The bt conversions' AVX2 convert pass under the triangle filter (VideoPlan
// in ConversionFused.h). Built with -mavx2 -mfma and chosen only where the
// processor has both. Only intrinsics, plain data and functions of internal
// linkage are built here, and the plain kernels are called only through
// functions of their own unit, so that no function built for them can stand
// in for one of another.
//
// Exact integers in place of the plain kernels' doubles. Every code before
// rounding is offset + n a / b (ExactVideoFor): n a pixel's integer sum of
// its channels, or N, the filter's integer weighted sum of the n of its
// pixels, and the plan rounds it half up as offset + floor((times n + half)
// / divisor). The plain kernels' double arithmetic lies within 1e-11 of a
// code of these values, and a value that is no tie lies at least 7e-9 from
// one (VideoPlan.cpp), so the codes are theirs wherever the value is no
// tie; where it is one (a zero remainder, for the codes that can tie at
// all) the plain kernels' own code is taken.
// Each code is first taken in single precision, which proves the floor
// wherever the value lies more than 2^-14 from a whole number
// (GridBits); the few values nearer are done again exactly:
// - a pixel: vpmaddwd forms Y's sum n in int32 lanes, and Cb's and Cr's
//   are W B and W R less it (W the sum of Y's weights); exactly, each
//   code is the floor of an int32 quotient, whose nearest whole value comes
//   from float (within 1e-4 of the exact quotient, so the floor or one above
//   it) and whose exact remainder's sign tells which;
// - a sample: the n of each picture row are filtered across in int32 lanes
//   (a row once, kept while sub-rows read it; co-sited pairs in registers
//   as the n are made), then down into N in registers; exactly, times N +
//   half, exact in double, is divided as above in double.
// A band converts the rows that its sub-rows' filters read, and writes into
// the planes the rows that are its own.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "Avx2Blocks.h"
#include "ConversionFused.h"
#include "ConversionKernels.h"

namespace conversion_kernels {
namespace {

using fast_kernels::Geometry;
using fast_kernels::Load2;
using fast_kernels::Load32;
using fast_kernels::MakePairMask;
using fast_kernels::PairMask;
using fast_kernels::Weights;

std::size_t Size(std::int32_t n)
{
    return static_cast<std::size_t>(n);
}

// Padding, in int32 elements, on either side of the scratch rows: the
// vector loads of the filter across read up to 3 elements past a row's last
// pixel, and those of a sub-row's last samples up to 15 past its end.
constexpr std::size_t kPad = 32;

// Where the scratch rows lie, in int32 elements: the filtered rows of the
// last `slots` picture rows (Cb, then Cr, each; twice the rows a sub-row
// reads, so that those that the next sub-row shares stay) and the phases of
// one picture row's sums n (Cb's, then Cr's).
struct Layout {
    std::size_t slots, subRow, phaseRow;
    std::size_t filtered, phases, total;
};
constexpr std::size_t kMostPhases = 4;

// The length of each phase's row when a row of sums is split into its
// phases (pixels 0, step, 2 step, ... from each of the step first pixels):
// every pixel for one pixel a sample (a single phase), in whole vectors.
std::size_t PhaseLength(const Geometry& g)
{
    return (Size(g.width) + 15) / 16 * 16;
}

Layout LayoutOf(const Conversion& c, const Geometry& g)
{
    Layout l{};
    l.slots = 2 * Size(DownsampleRowTaps(c, g, 0).count);
    l.subRow = Size(g.subWidth) + 2 * kPad;
    l.phaseRow = PhaseLength(g) + 2 * kPad;
    l.filtered = 0;
    l.phases = l.filtered + l.slots * 2 * l.subRow;
    l.total = l.phases + 2 * kMostPhases * l.phaseRow;
    return l;
}
// The most rows a sub-row's filter down reads (PlanVideo takes no more).
constexpr std::size_t kMostRowsDown = 4;
constexpr std::size_t kMostSlots = 2 * kMostRowsDown;

// --- a pixel -------------------------------------------------------------------

// Word pairs (R, G) and (B, 0) of the 4 BGR pixels of each 128-bit lane.
struct VideoMasks {
    PairMask rg, b;
};
constexpr VideoMasks MakeVideoMasks(int highOffset)
{
    return {MakePairMask(2, 1, highOffset), MakePairMask(0, -1, highOffset)};
}
// Pixels 0-3 | 4-7 (or 0-3 | 8-11) from byte 0, and 8-11 | 12-15 (or
// 4-7 | 12-15) with the last four loaded from the last 16 bytes of the 48,
// so that nothing past them is read.
constexpr VideoMasks kVideoMasks[2] = {MakeVideoMasks(0), MakeVideoMasks(4)};

// A code in single precision: floor(n times / divisor + 1/2) + offset
// (half / divisor is 1/2 in a half-up rounding, see HalfUpOf) of eight
// int32 n, as `times` x n + 1024.5 + offset in one fused multiply-add.
// Every code lies in 0..1023 (PlanVideo checks it), so that its rounding
// puts the sum on a grid of 2^-13 in [1024, 2048): its bits are those of
// 1024 (0x44800000) with the code from bit 13 up and thirteen bits of its
// fraction below. Where the fraction bits are not all zero the sum before
// that rounding lies at least 2^-14 (6.1e-5) from a whole number less one
// half, more than it errs from the exact one: n within 2^-24 of its own
// value (exact below 2^24), the coefficient within 2^-24, the product below
// 256 in magnitude (a code less its offset), so 3.1e-5 in all: the floor is
// the exact one. Lanes whose bits are zero, one value in 8192, are computed
// again exactly.
struct Grid {
    __m256 times, constant;
};
inline Grid GridOf(const ExactRounding& r)
{
    return {_mm256_set1_ps(static_cast<float>(static_cast<double>(r.times) / static_cast<double>(r.divisor))),
            _mm256_set1_ps(1024.5F + static_cast<float>(r.offset))};
}
inline __m256i GridBits(__m256i n, const Grid& g)
{
    return _mm256_castps_si256(_mm256_fmadd_ps(_mm256_cvtepi32_ps(n), g.times, g.constant));
}
// The fraction bits, zero where the value is near a whole number.
inline __m256i GridFraction(__m256i bits)
{
    return _mm256_and_si256(bits, _mm256_set1_epi32(0x1FFF));
}
// The codes of two vectors of grid bits as 16 words, a's in the even words
// and b's in the odd ones: bits 7 to 22 of each float hold the code times
// 64 and the top of its fraction.
inline __m256i GridWords(__m256i a, __m256i b)
{
    return _mm256_srli_epi16(_mm256_blend_epi16(_mm256_srli_epi32(a, 7), _mm256_slli_epi32(b, 9), 0xAA), 6);
}

// The plan's pixel codes in registers.
struct PixelConstants {
    __m256i rg, b;  // Y's weight pairs
    __m256i whole;  // (W, 0): W R from (R, G), W B from (B, 0)
    __m256i times[3], half[3], divisor[3];
    __m256 inverse[3];
    __m256i offset[3];  // as words
    bool mayTie[3];
    Grid grid[3];
};

PixelConstants PixelConstantsOf(const VideoPlan& plan)
{
    PixelConstants k{};
    k.rg = Weights(plan.weight[0][0], plan.weight[0][1]);
    k.b = Weights(plan.weight[0][2], 0);
    k.whole = Weights(plan.whole, 0);
    for (int c = 0; c < 3; ++c) {
        const ExactRounding& code = plan.pixel[c];
        k.times[c] = _mm256_set1_epi32(static_cast<std::int32_t>(code.times));
        k.half[c] = _mm256_set1_epi32(static_cast<std::int32_t>(code.half));
        k.divisor[c] = _mm256_set1_epi32(static_cast<std::int32_t>(code.divisor));
        k.inverse[c] = _mm256_set1_ps(static_cast<float>(1.0 / static_cast<double>(code.divisor)));
        k.offset[c] = _mm256_set1_epi16(static_cast<std::int16_t>(code.offset));
        k.mayTie[c] = code.mayTie;
        k.grid[c] = GridOf(code);
    }
    return k;
}

// floor((times n + half) / divisor) of eight n, without the offset; the
// lanes whose value is a tie set in `ties`. The float quotient is within
// 1e-4 of the exact one (|times n + half| < 2^31, quotients below 2^10), so
// its nearest whole value is the floor or one above it, which the sign of
// the exact remainder tells apart (|remainder| < divisor).
inline __m256i Floor(__m256i n, const PixelConstants& k, int c, __m256i& ties)
{
    const __m256i x = _mm256_add_epi32(_mm256_mullo_epi32(n, k.times[c]), k.half[c]);
    const __m256i q = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(x), k.inverse[c]));
    const __m256i r = _mm256_sub_epi32(x, _mm256_mullo_epi32(q, k.divisor[c]));
    if (k.mayTie[c]) ties = _mm256_or_si256(ties, _mm256_cmpeq_epi32(r, _mm256_setzero_si256()));
    return _mm256_add_epi32(q, _mm256_srai_epi32(r, 31));
}

// Words as packing int32 lanes of pixels 0-7 and 8-15 leaves them (0-3,
// 8-11 | 4-7, 12-15), of two planes, as the 16 bytes of a in the low lane
// and of b in the high lane, in pixel order, clamped to 0..255.
inline __m256i PairBytes(__m256i a, __m256i b)
{
    return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// How the 16 pixels of a block lie in the lanes of its two vectors of
// int32: in order (0-7, 8-15), or as 0-3 | 8-11 and 4-7 | 12-15, from which
// the even and the odd pixels come in order with one in-lane shuffle each,
// and each fourth pixel with an unpack and a permute: a row of sums is then
// split into its phases as it is made.
enum class Lanes { InOrder, Strided };

// The sums n of 16 pixels from bgr: of code c (Y, Cb, Cr) in n[c][0] and
// n[c][1], laid out as `L` says.
struct Sums16 {
    __m256i n[3][2];
};
template <Lanes L>
inline Sums16 PixelSums(const std::uint8_t* bgr, const PixelConstants& k)
{
    const __m256i pixels[2] = {L == Lanes::InOrder ? Load2(bgr, bgr + 12) : Load2(bgr, bgr + 24),
                               L == Lanes::InOrder ? Load2(bgr + 24, bgr + 32) : Load2(bgr + 12, bgr + 32)};
    Sums16 s;
    for (int h = 0; h < 2; ++h) {
        const __m256i rg = _mm256_shuffle_epi8(pixels[h], Load32(kVideoMasks[h].rg.m));
        const __m256i b = _mm256_shuffle_epi8(pixels[h], Load32(kVideoMasks[h].b.m));
        const __m256i y = _mm256_add_epi32(_mm256_madd_epi16(rg, k.rg), _mm256_madd_epi16(b, k.b));
        s.n[0][h] = y;
        s.n[1][h] = _mm256_sub_epi32(_mm256_madd_epi16(b, k.whole), y);
        s.n[2][h] = _mm256_sub_epi32(_mm256_madd_epi16(rg, k.whole), y);
    }
    return s;
}

// The Y, Cb and Cr codes of 16 pixels as bytes, in the order that a
// ByteOrder names, each plane's 16 in both lanes.
struct Codes16 {
    __m256i y, cb, cr;
};

inline __m256i BothLanes(__m128i bytes)
{
    return _mm256_broadcastsi128_si256(bytes);
}

// Where 16 bytes of codes lie (value v at byte at[v]), and the masks that
// write them as 48 triple bytes.
struct ByteOrder {
    std::int8_t at[16];
    fast_kernels::Mask triple[3];
    std::int8_t firstTriples[32];  // triple[0] and triple[1], for 16 bytes in both lanes
};
// In the values' order, or as GridWords, packed to bytes lane by lane and
// the lanes' low halves joined, leaves the values of a and b laid out as
// `L` says (a 0-7, b 8-15 in order; a 0-3 | 8-11, b 4-7 | 12-15 strided).
enum class Order { Values, GridInOrder, GridStrided };
constexpr ByteOrder MakeByteOrder(Order order)
{
    ByteOrder o{};
    for (int i = 0; i < 16; ++i) {
        // Byte i holds word j of lane `lane` of GridWords: element g of
        // that lane of a (even j) or of b (odd j).
        const int lane = i / 8, j = i % 8, fromB = j % 2, g = j / 2;
        const int value = order == Order::Values        ? i
                          : order == Order::GridInOrder ? 4 * lane + 8 * fromB + g
                                                        : 8 * lane + 4 * fromB + g;
        o.at[value] = static_cast<std::int8_t>(i);
    }
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 16; ++j) o.triple[k][j] = o.at[(16 * k + j) / 3];
    for (int j = 0; j < 32; ++j) o.firstTriples[j] = o.triple[j / 16][j % 16];
    return o;
}
constexpr ByteOrder kValueOrder = MakeByteOrder(Order::Values);
template <Lanes L>
constexpr ByteOrder kGridOrder = MakeByteOrder(L == Lanes::InOrder ? Order::GridInOrder : Order::GridStrided);

// 16 bytes, in both lanes, written as 48 triple bytes: the first 32 at once.
inline void StoreTriples(std::uint8_t* out, __m256i both, const ByteOrder& order)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_shuffle_epi8(both, Load32(order.firstTriples)));
    fast_kernels::Store16(out + 32,
                          _mm_shuffle_epi8(_mm256_castsi256_si128(both), fast_kernels::Load(order.triple[2])));
}

// The codes of 16 pixels from their grid bits, in the kGridOrder of the
// lanes they lie in; clamped to 0..255.
inline Codes16 GridCodesOf(const __m256i (&bits)[3][2])
{
    // Packed lane by lane: lane l holds words l of a, then of b.
    const __m256i yCb = _mm256_packus_epi16(GridWords(bits[0][0], bits[0][1]), GridWords(bits[1][0], bits[1][1]));
    const __m256i cr = GridWords(bits[2][0], bits[2][1]);
    return {_mm256_permute4x64_epi64(yCb, 0x88), _mm256_permute4x64_epi64(yCb, 0xDD),
            _mm256_permute4x64_epi64(_mm256_packus_epi16(cr, cr), 0x88)};
}

// The codes of 16 pixels exactly, in integers; where a value is a tie, the
// plain kernels' codes for the 16.
[[gnu::noinline]] Codes16 ExactCodes16(const std::uint8_t* bgr, const PixelConstants& k, const VideoMatrix& m)
{
    const Sums16 s = PixelSums<Lanes::InOrder>(bgr, k);
    __m256i codes[3][2], ties = _mm256_setzero_si256();
    for (int c = 0; c < 3; ++c)
        for (int h = 0; h < 2; ++h) codes[c][h] = Floor(s.n[c][h], k, c, ties);
    if (_mm256_testz_si256(ties, ties) != 0) {
        // Packing int32 lanes of pixels 0-7 and 8-15 leaves words 0-3, 8-11
        // | 4-7, 12-15, which PairBytes puts in order.
        const auto words = [&codes, &k](int c) {
            return _mm256_add_epi16(_mm256_packs_epi32(codes[c][0], codes[c][1]), k.offset[c]);
        };
        const __m256i yCb = PairBytes(words(0), words(1));
        return {_mm256_permute4x64_epi64(yCb, 0x44), _mm256_permute4x64_epi64(yCb, 0xEE),
                PairBytes(words(2), words(2))};
    }
    // A value that is a tie, one pixel in many thousands at most.
    alignas(16) std::uint8_t bytes[3][16];
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint8_t* p = bgr + 3 * i;
        const Ycc v = VideoCodes(m, p[0], p[1], p[2]);
        bytes[0][i] = v.y;
        bytes[1][i] = v.cb;
        bytes[2][i] = v.cr;
    }
    const auto load = [](const std::uint8_t* b) { return BothLanes(fast_kernels::Load16(b)); };
    return {load(bytes[0]), load(bytes[1]), load(bytes[2])};
}

// A row of sums n, split into its phases where a sample spans 2 or 4
// pixels: pixel p is phase[p % step][p / step].
struct SumsRow {
    std::int32_t* phase[kMostPhases];
    std::int32_t step;
    std::int32_t& At(std::size_t p) const { return phase[p % Size(step)][p / Size(step)]; }
};

// The lanes of a row of sums split into Step phases.
template <std::int32_t Step>
constexpr Lanes kLanesOf = Step == 1 ? Lanes::InOrder : Lanes::Strided;

// The filter across of two pixels a sample with taps at pixels -1, 0 and 1
// (co-sited), done on the sums of a row as they are made, while they are in
// registers: out[g] = w0 n[2g - 1] + w1 n[2g] + w2 n[2g + 1] of each plane.
// `previous` holds the odd sums of the block before.
struct PairFilter {
    __m256i weight[3];
    std::int32_t* out[2];
    __m256i previous[2];
};

// Whether the filter across is one that PairFilter does.
bool FiltersPairs(const PeriodicDown& p)
{
    return p.step == 2 && p.count == 3 && p.offset[0] == -1 && p.offset[1] == 0 && p.offset[2] == 1;
}

// Samples x / 2 .. x / 2 + 7 of plane p from the even and odd sums of
// pixels x .. x + 15. Sample x / 2 takes the odd sum before x, the last of
// the block before: garbage for x = 0, whose sample is an edge's (done by
// FilterAcross).
inline void FilterPairs(PairFilter& f, int p, std::size_t x, __m256i even, __m256i odd)
{
    // The odd sums one sample on: the high lane of the block before's and
    // the low lane of this block's, then both lanes moved by one int32.
    const __m256i joined = _mm256_permute2x128_si256(f.previous[p], odd, 0x21);
    const __m256i before = _mm256_alignr_epi8(odd, joined, 12);
    f.previous[p] = odd;
    const __m256i sum = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(f.weight[0], before), _mm256_mullo_epi32(f.weight[1], even)),
        _mm256_mullo_epi32(f.weight[2], odd));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(f.out[p] + x / 2), sum);
}

// The sums n of 16 pixels x on into a row split into Step phases (and for
// two, with Pairs, filtered across into plane p's samples, the phases then
// kept only with Phases: near the ends, whose samples take their own taps).
template <std::int32_t Step, bool Pairs, bool Phases>
inline void StoreSums(const SumsRow& row, std::size_t x, __m256i a, __m256i b, PairFilter& pairs, int p)
{
    const auto store = [](std::int32_t* at, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v); };
    const auto store4 = [](std::int32_t* at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); };
    if constexpr (Step == 1) {
        store(row.phase[0] + x, a);
        store(row.phase[0] + x + 8, b);
    } else if constexpr (Step == 2) {
        // a: pixels 0-3 | 8-11, b: 4-7 | 12-15 (Lanes::Strided).
        const __m256 fa = _mm256_castsi256_ps(a), fb = _mm256_castsi256_ps(b);
        const __m256i even = _mm256_castps_si256(_mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256i odd = _mm256_castps_si256(_mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
        if constexpr (Phases) {
            store(row.phase[0] + x / 2, even);
            store(row.phase[1] + x / 2, odd);
        }
        if constexpr (Pairs) FilterPairs(pairs, p, x, even, odd);
    } else {
        // Unpacked: 0 4 1 5 | 8 12 9 13 and 2 6 3 7 | 10 14 11 15; the
        // permute puts each phase's four in a lane of their own.
        const __m256i low = _mm256_permute4x64_epi64(_mm256_unpacklo_epi32(a, b), 0xD8);
        const __m256i high = _mm256_permute4x64_epi64(_mm256_unpackhi_epi32(a, b), 0xD8);
        store4(row.phase[0] + x / 4, _mm256_castsi256_si128(low));
        store4(row.phase[1] + x / 4, _mm256_extracti128_si256(low, 1));
        store4(row.phase[2] + x / 4, _mm256_castsi256_si128(high));
        store4(row.phase[3] + x / 4, _mm256_extracti128_si256(high, 1));
    }
}

// 16 pixels x on from bgr: their chroma sums n into the rows, split into
// Step phases, and their codes in single precision into `codes`; false
// where one lies near a whole number (the codes are then ExactCodes16's).
template <std::int32_t Step, bool Pairs, bool Phases>
inline bool Forward16(const std::uint8_t* bgr, std::size_t x, const PixelConstants& k, const SumsRow& cbSums,
                      const SumsRow& crSums, PairFilter& pairs, __m256i (&codes)[3][2])
{
    const Sums16 s = PixelSums<kLanesOf<Step>>(bgr, k);
    StoreSums<Step, Pairs, Phases>(cbSums, x, s.n[1][0], s.n[1][1], pairs, 0);
    StoreSums<Step, Pairs, Phases>(crSums, x, s.n[2][0], s.n[2][1], pairs, 1);
    // The least fraction of the six values in each lane: zero where one is
    // near a whole number.
    __m256i least{};
    for (int h = 0; h < 2; ++h)
        for (int c = 0; c < 3; ++c) {
            const __m256i bits = GridBits(s.n[c][h], k.grid[c]);
            codes[c][h] = bits;
            least = h == 0 && c == 0 ? GridFraction(bits) : _mm256_min_epu32(least, GridFraction(bits));
        }
    const __m256i near = _mm256_cmpeq_epi32(least, _mm256_setzero_si256());
    return _mm256_testz_si256(near, near) != 0;
}

// The same for one pixel, in int64.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}
std::uint8_t Clamp(std::int64_t v)
{
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}
Ycc Forward1(const std::uint8_t* p, const VideoPlan& plan, std::int32_t& cbSum, std::int32_t& crSum)
{
    std::uint8_t codes[3];
    for (int c = 0; c < 3; ++c) {
        const std::int32_t n = plan.weight[c][0] * p[2] + plan.weight[c][1] * p[1] + plan.weight[c][2] * p[0];
        if (c == 1) cbSum = n;
        if (c == 2) crSum = n;
        const ExactRounding& r = plan.pixel[c];
        const std::int64_t x = r.times * n + r.half;
        if (r.mayTie && x % r.divisor == 0) {
            const Ycc v = VideoCodes(plan.matrix, p[0], p[1], p[2]);
            codes[c] = c == 0 ? v.y : c == 1 ? v.cb : v.cr;
        } else {
            codes[c] = Clamp(r.offset + FloorDiv(x, r.divisor));
        }
    }
    return {codes[0], codes[1], codes[2]};
}

// One picture row (bottom-up index `row`): its chroma sums n into the sums
// rows, and with `planes` its codes into the planes' row; with Pairs its
// samples filtered across too, by `pairs`, those of whole blocks of 16
// pixels. Gives how many samples it filtered.
template <std::int32_t Step, bool Pairs>
std::size_t ForwardRow(const VideoPlan& plan, const PixelConstants& k, const Geometry& g, const std::uint8_t* bgr,
                       const SumsRow& cbSums, const SumsRow& crSums, std::uint8_t* const* planes,
                       const PairFilter& pairs)
{
    const std::size_t w = Size(g.width);
    // In locals, which no store can reach: the compiler cannot tell that
    // the stores leave what the pointers point to as it is.
    std::uint8_t* const y = planes != nullptr ? planes[0] : nullptr;
    std::uint8_t* const cb = planes != nullptr ? planes[1] : nullptr;
    std::uint8_t* const cr = planes != nullptr ? planes[2] : nullptr;
    const SumsRow cbRow = cbSums, crRow = crSums;
    PairFilter pair = pairs;
    // Blocks [x, end) of 16 pixels; gives the pixel after them.
    const auto blocks = [&k, &plan, &cbRow, &crRow, &pair, bgr, y, cb, cr]<bool Phases>(std::size_t x,
                                                                                        std::size_t end) {
        for (; x + 16 <= end; x += 16) {
            __m256i codes[3][2];
            const bool single = Forward16<Step, Pairs, Phases>(bgr + 3 * x, x, k, cbRow, crRow, pair, codes);
            if (y == nullptr) continue;
            const auto store = [&](const Codes16& c, const ByteOrder& order) {
                StoreTriples(y + 3 * x, c.y, order);
                StoreTriples(cb + 3 * x, c.cb, order);
                StoreTriples(cr + 3 * x, c.cr, order);
            };
            // Apart, so that the common path keeps its codes in registers.
            if (single)
                store(GridCodesOf(codes), kGridOrder<kLanesOf<Step>>);
            else
                store(ExactCodes16(bgr + 3 * x, k, plan.matrix), kValueOrder);
        }
        return x;
    };
    std::size_t x = 0;
    if constexpr (Pairs) {
        // With the pairs filtered here, FilterAcross reads the phases only
        // for the samples of its own taps at either end (two pixels past a
        // sample's at most) and those past the last whole block: the first
        // block and those that end within 32 pixels of the row's end.
        x = blocks.template operator()<true>(x, w < 16 ? w : 16);
        x = blocks.template operator()<false>(x, w > 32 ? w - 32 : 0);
    }
    x = blocks.template operator()<true>(x, w);
    const std::size_t filtered = Pairs ? x / 2 : 0;
    for (; x < w; ++x) {
        const Ycc c = Forward1(bgr + 3 * x, plan, cbSums.At(x), crSums.At(x));
        if (y == nullptr) continue;
        for (std::size_t i = 0; i < 3; ++i) y[3 * x + i] = c.y, cb[3 * x + i] = c.cb, cr[3 * x + i] = c.cr;
    }
    return filtered;
}

// --- a sample -------------------------------------------------------------------

// Samples [gx, last) of the interior, eight at a time, for a filter of
// Count taps `Step` pixels apart a sample; gives the first sample left. The
// row is split into its phases, so that each tap is one load, not a gather
// of pixels out of several vectors.
template <std::int32_t Step, std::int32_t Count>
std::size_t FilterInterior(const PeriodicDown& periodic, const SumsRow& sums, std::size_t gx, std::size_t last,
                           std::int32_t* out)
{
    __m256i weight[static_cast<std::size_t>(Count)];
    const std::int32_t* tap[static_cast<std::size_t>(Count)];
    for (std::int32_t k = 0; k < Count; ++k) {
        weight[k] = _mm256_set1_epi32(periodic.weight[k]);
        // Pixel Step gx + offset is of phase offset mod Step, at gx + floor(offset / Step).
        const std::int32_t offset = periodic.offset[k];
        const std::int32_t phase = ((offset % Step) + Step) % Step;
        tap[k] = sums.phase[phase] + (offset - phase) / Step;
    }
    for (; gx + 8 <= last; gx += 8) {
        __m256i sum = _mm256_setzero_si256();
        for (std::int32_t k = 0; k < Count; ++k)
            sum = _mm256_add_epi32(
                sum, _mm256_mullo_epi32(weight[k], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tap[k] + gx))));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + gx), sum);
    }
    return gx;
}

// A row of sums (a picture row's n, split as the filter's step asks)
// filtered across into out[0, subWidth): the samples near either end from
// their own taps, those between from the repeating ones, but for samples
// [first, done), which the caller has filtered.
void FilterAcross(const Conversion& c, const Geometry& g, const PeriodicDown& periodic, std::size_t first,
                  std::size_t last, std::size_t done, const SumsRow& sums, std::int32_t* out)
{
    const auto own = [&](std::size_t gx) {
        const DownTaps t = DownsampleColumnTaps(c, g, static_cast<std::int32_t>(gx));
        std::int32_t sum = 0;
        for (std::int32_t k = 0; k < t.count; ++k) sum += t.weight[k] * sums.At(Size(t.pixel[k]));
        out[gx] = sum;
    };
    for (std::size_t gx = 0; gx < first; ++gx) own(gx);
    std::size_t gx = done > first ? (done < last ? done : last) : first;
    switch (10 * periodic.step + periodic.count) {
        case 11:
            gx = FilterInterior<1, 1>(periodic, sums, gx, last, out);
            break;
        case 23:
            gx = FilterInterior<2, 3>(periodic, sums, gx, last, out);
            break;
        case 24:
            gx = FilterInterior<2, 4>(periodic, sums, gx, last, out);
            break;
        case 47:
            gx = FilterInterior<4, 7>(periodic, sums, gx, last, out);
            break;
        case 48:
            gx = FilterInterior<4, 8>(periodic, sums, gx, last, out);
            break;
        default:
            break;
    }
    for (; gx < last; ++gx) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(Size(periodic.step) * gx);
        std::int32_t sum = 0;
        for (std::int32_t k = 0; k < periodic.count; ++k)
            sum += periodic.weight[k] * sums.At(static_cast<std::size_t>(at + periodic.offset[k]));
        out[gx] = sum;
    }
    for (gx = last; gx < Size(g.subWidth); ++gx) own(gx);
}

// floor((times N + half) / divisor) + offset of four N in double, exact
// (every value a whole number below 2^53); the lanes that are a tie set in
// `ties`.
struct SampleConstants {
    __m256d times, half, divisor, inverse;
    __m128i offset;
    bool mayTie;
    Grid grid;
};
SampleConstants SampleConstantsOf(const ExactRounding& r)
{
    return {_mm256_set1_pd(static_cast<double>(r.times)),
            _mm256_set1_pd(static_cast<double>(r.half)),
            _mm256_set1_pd(static_cast<double>(r.divisor)),
            _mm256_set1_pd(1.0 / static_cast<double>(r.divisor)),
            _mm_set1_epi32(r.offset),
            r.mayTie,
            GridOf(r)};
}
inline __m128i Sample4(__m128i sums, const SampleConstants& k, __m256d& ties)
{
    const __m256d x = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(sums), k.times), k.half);
    // x / divisor within 1e-13 of a whole number's distance: its nearest
    // whole value is the floor or one above.
    const __m256d q = _mm256_round_pd(_mm256_mul_pd(x, k.inverse), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d r = _mm256_sub_pd(x, _mm256_mul_pd(q, k.divisor));
    if (k.mayTie) ties = _mm256_or_pd(ties, _mm256_cmp_pd(r, _mm256_setzero_pd(), _CMP_EQ_OQ));
    const __m256d floor =
        _mm256_add_pd(q, _mm256_and_pd(_mm256_cmp_pd(r, _mm256_setzero_pd(), _CMP_LT_OQ), _mm256_set1_pd(-1.0)));
    return _mm_add_epi32(_mm256_cvtpd_epi32(floor), k.offset);
}

// The rows of a sub-row's filter down, with their weights.
struct RowsDown {
    const std::int32_t* row[kMostRowsDown];
    __m256i weight[kMostRowsDown];
};

// Eight sums N of the filter down from samples gx on, over Count rows
// whose weights are the same read from either end (PlanVideo checks it):
// the rows of equal weight are summed first.
template <std::int32_t Count>
inline __m256i SumDown(const RowsDown& rows, std::size_t gx)
{
    const auto at = [&rows, gx](std::int32_t j) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows.row[j] + gx));
    };
    __m256i sum = _mm256_setzero_si256();
    for (std::int32_t j = 0; j < Count / 2; ++j)
        sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(rows.weight[j], _mm256_add_epi32(at(j), at(Count - 1 - j))));
    if constexpr (Count % 2 == 1)
        sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(rows.weight[Count / 2], at(Count / 2)));
    return sum;
}

// The codes of 16 samples gx on from their sums N in double, exactly, in
// both lanes; ties from the plain kernels (those of the first `count`, the
// others being padding past the row).
[[gnu::noinline]] __m256i ExactSamples(const Conversion& c, const VideoPlan& plan, const Geometry& g,
                                       const SampleConstants& k, const std::uint8_t* bgr, bool red, std::int32_t gy,
                                       std::size_t gx, std::size_t count, __m256i low, __m256i high)
{
    __m256d ties = _mm256_setzero_pd();
    const __m128i codes[4] = {
        Sample4(_mm256_castsi256_si128(low), k, ties), Sample4(_mm256_extracti128_si256(low, 1), k, ties),
        Sample4(_mm256_castsi256_si128(high), k, ties), Sample4(_mm256_extracti128_si256(high, 1), k, ties)};
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(codes[0], codes[1]), _mm_packs_epi32(codes[2], codes[3]));
    if (_mm256_movemask_pd(ties) == 0) return BothLanes(bytes);
    alignas(16) std::uint8_t b[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(b), bytes);
    for (std::size_t i = 0; i < count; ++i)
        b[i] = VideoSampleCode(c, g, plan.matrix, bgr, red, static_cast<std::int32_t>(gx + i), gy);
    return BothLanes(_mm_load_si128(reinterpret_cast<const __m128i*>(b)));
}

// The codes of samples [0, n) of sub-row gy (from the top) from the filter
// down over its rows, as grey triples into `sub`: in single precision, and
// again exactly for the 16 samples where one lies near a whole number.
template <std::int32_t Count>
void Finish(const Conversion& c, const VideoPlan& plan, const Geometry& g, const SampleConstants& k,
            const std::uint8_t* bgr, bool red, std::int32_t gy, const RowsDown& down, std::uint8_t* sub)
{
    // A copy, which no store can reach: the compiler cannot tell that the
    // stores leave the rows' pointers as they are.
    const RowsDown rows = down;
    const std::size_t n = Size(g.subWidth);
    for (std::size_t gx = 0; gx < n; gx += 16) {
        const __m256i low = SumDown<Count>(rows, gx), high = SumDown<Count>(rows, gx + 8);
        const __m256i lowBits = GridBits(low, k.grid), highBits = GridBits(high, k.grid);
        const __m256i near =
            _mm256_cmpeq_epi32(_mm256_min_epu32(GridFraction(lowBits), GridFraction(highBits)), _mm256_setzero_si256());
        const std::size_t count = n - gx < 16 ? n - gx : 16;
        __m256i both;
        const ByteOrder* order = &kValueOrder;
        if (_mm256_testz_si256(near, near) != 0) {
            // Packing the words with themselves leaves the 16 in both lanes.
            const __m256i words = GridWords(lowBits, highBits);
            both = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0xD8);
            order = &kGridOrder<Lanes::InOrder>;
        } else {
            both = ExactSamples(c, plan, g, k, bgr, red, gy, gx, count, low, high);
        }
        if (count == 16) {
            StoreTriples(sub + 3 * gx, both, *order);
            continue;
        }
        alignas(16) std::uint8_t b[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(b), _mm256_castsi256_si128(both));
        for (std::size_t i = 0; i < count; ++i)
            for (std::size_t t = 0; t < 3; ++t) sub[3 * (gx + i) + t] = b[order->at[i]];
    }
}

}  // namespace

std::size_t VideoScratchWords(const Conversion& c, const fast_kernels::Geometry& g)
{
    return LayoutOf(c, g).total;
}

void VideoSubRowsAvx2(const Conversion& c, const VideoPlan& plan, const fast_kernels::Geometry& g,
                      const PeriodicDown& periodic, std::size_t first, std::size_t last, const std::uint8_t* bgr,
                      std::int32_t subRowBegin, std::int32_t subRowEnd, std::uint8_t* y, std::uint8_t* cb,
                      std::uint8_t* cr, std::uint8_t* cbSub, std::uint8_t* crSub, std::int32_t* scratch)
{
    const Layout l = LayoutOf(c, g);
    const PixelConstants pixel = PixelConstantsOf(plan);
    const SampleConstants sample[2] = {SampleConstantsOf(plan.sample[0]), SampleConstantsOf(plan.sample[1])};
    // Each plane's sums, split into the phases of the filter's step as they
    // are made (whole for one pixel a sample).
    const std::int32_t step = periodic.step;
    SumsRow split[2]{};
    for (std::size_t p = 0; p < 2; ++p) {
        split[p].step = step;
        for (std::size_t i = 0; i < kMostPhases; ++i)
            split[p].phase[i] = scratch + l.phases + (kMostPhases * p + i) * l.phaseRow + kPad;
    }
    // Co-sited pairs are filtered across as their sums are made.
    const bool pairs = FiltersPairs(periodic);
    PairFilter pair{};
    for (int t = 0; t < 3 && pairs; ++t) pair.weight[t] = _mm256_set1_epi32(periodic.weight[t]);
    const auto filtered = [&](std::size_t slot, int plane) {
        return scratch + l.filtered + (2 * slot + static_cast<std::size_t>(plane)) * l.subRow + kPad;
    };
    const Rows own = RowsOfSubRows(g, subRowBegin, subRowEnd);
    // The top of the picture row each slot holds (-1: none), refilled in
    // turn, passing over the slots that hold rows of the sub-row at hand
    // (`inUse`, a bit a slot; there are twice as many slots as its rows).
    std::int32_t tops[kMostSlots];
    for (std::int32_t& t : tops) t = -1;
    std::size_t next = 0;
    const auto slotOf = [&](std::int32_t top, std::uint32_t inUse) {
        for (std::size_t s = 0; s < l.slots; ++s)
            if (tops[s] == top) return s;
        while ((inUse >> (next % l.slots) & 1U) != 0) ++next;
        const std::size_t s = next++ % l.slots;
        const std::int32_t row = g.height - 1 - top;
        const std::size_t at = 3 * Size(g.width) * Size(row);
        std::uint8_t* planes[3] = {y + at, cb + at, cr + at};
        std::uint8_t* const* const into = row >= own.begin && row < own.end ? planes : nullptr;
        std::size_t done = 0;
        if (step == 1) {
            ForwardRow<1, false>(plan, pixel, g, bgr + at, split[0], split[1], into, pair);
        } else if (step == 2 && pairs) {
            pair.out[0] = filtered(s, 0);
            pair.out[1] = filtered(s, 1);
            done = ForwardRow<2, true>(plan, pixel, g, bgr + at, split[0], split[1], into, pair);
        } else if (step == 2) {
            ForwardRow<2, false>(plan, pixel, g, bgr + at, split[0], split[1], into, pair);
        } else {
            ForwardRow<4, false>(plan, pixel, g, bgr + at, split[0], split[1], into, pair);
        }
        for (int p = 0; p < 2; ++p) FilterAcross(c, g, periodic, first, last, done, split[p], filtered(s, p));
        tops[s] = top;
        return s;
    };
    for (std::int32_t s = subRowBegin; s < subRowEnd; ++s) {
        const std::int32_t gy = g.subHeight - 1 - s;
        const DownTaps taps = DownsampleRowTaps(c, g, gy);
        std::size_t slot[kMostRowsDown];
        std::uint32_t inUse = 0;
        for (std::int32_t j = 0; j < taps.count; ++j) {
            slot[j] = slotOf(taps.pixel[j], inUse);
            inUse |= 1U << slot[j];
        }
        for (int p = 0; p < 2; ++p) {
            RowsDown rows{};
            for (std::int32_t j = 0; j < taps.count; ++j) {
                rows.row[j] = filtered(slot[j], p);
                rows.weight[j] = _mm256_set1_epi32(taps.weight[j]);
            }
            std::uint8_t* const out = (p == 0 ? cbSub : crSub) + 3 * Size(g.subWidth) * Size(s);
            const auto finish = [&](auto count) {
                Finish<decltype(count)::value>(c, plan, g, sample[p], bgr, p == 1, gy, rows, out);
            };
            // The counts PlanVideo takes: one row (no subsampling down),
            // three (co-sited) and four (centred).
            if (taps.count == 1)
                finish(std::integral_constant<std::int32_t, 1>{});
            else if (taps.count == 3)
                finish(std::integral_constant<std::int32_t, 3>{});
            else
                finish(std::integral_constant<std::int32_t, 4>{});
        }
    }
}

}  // namespace conversion_kernels
