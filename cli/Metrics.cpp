#include "Metrics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "Tasks.h"

namespace {

// Rows of pixels in one band; a task is one strip of columns of a band. Both
// are fixed, so that sums are added in the same order whatever the number of
// threads.
constexpr std::int32_t kBandRows = 64;

// The usual SSIM constants for 8-bit samples: (0.01 x 255)^2 and (0.03 x 255)^2.
constexpr float kC1 = 6.5025f;
constexpr float kC2 = 58.5225f;
constexpr int kWindow = 11;
constexpr double kSigma = 1.5;

// The Gaussian window along one dimension of n pixels: a window of 11 taps
// slides over every position where it fits whole. A dimension shorter than 11
// gets one window as long as the dimension, cut from the middle of the
// Gaussian, so that small pictures are measured too.
struct Window {
    int length = 0;     // taps
    int positions = 0;  // window positions: n - length + 1
    float weights[kWindow]{};

    explicit Window(std::int32_t n)
    {
        length = std::min<int>(n, kWindow);
        positions = n - length + 1;
        const double centre = (length - 1) / 2.0;
        double sum = 0;
        double w[kWindow];
        for (int k = 0; k < length; ++k) sum += w[k] = std::exp(-(k - centre) * (k - centre) / (2 * kSigma * kSigma));
        for (int k = 0; k < length; ++k) weights[k] = static_cast<float>(w[k] / sum);
    }
};

// Window positions per strip of columns: narrow enough that a tile's rings of
// filtered rows stay in the second-level cache, and the rows that one pass
// reads together in the first.
constexpr int kStripPositions = 256;
// Floats from one ring row to the next: a constant, so that one pointer and
// fixed offsets reach every row of the window; a little more than a strip, as
// at a power-of-two pitch the window's rows would crowd into a few cache sets.
constexpr std::size_t kPitch = kStripPositions + 16;

// Eight floats, one AVX2 register (two SSE ones on the baseline path). Each
// lane does the scalar code's operations in the scalar code's order.
using Lanes = float __attribute__((vector_size(32)));
constexpr int kLanes = 8;
// GCC notes that passing Lanes by value without AVX differs from the AVX
// calling convention. They pass only between functions of this file, which
// are inlined into each path, so no call across that boundary exists.
#pragma GCC diagnostic ignored "-Wpsabi"

template <class T>
inline T Get(const float* at)
{
    if constexpr (std::is_same_v<T, float>) {
        return *at;
    } else {
        T v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
}

inline void Put(float* at, Lanes v)
{
    std::memcpy(at, &v, sizeof v);
}

// Sum of weights[k] x at[k x step], k < 11, for one position (float) or eight
// neighbouring ones (Lanes). The window is symmetric (weights[k] ==
// weights[10 - k]), so mirrored samples are added before they are weighted.
// The horizontal pass (step 1) and the vertical one (step kPitch) add in the
// same order, so the original's means and a reconstruction's agree bit for
// bit where the pictures do.
template <std::size_t step, class T = float>
inline T FullWindowAt(const float* at, const float* weights)
{
    constexpr int kMiddle = kWindow / 2;
    T sum = weights[kMiddle] * Get<T>(at + kMiddle * step);
    for (std::size_t k = 0; k < kMiddle; ++k)
        sum += weights[k] * (Get<T>(at + k * step) + Get<T>(at + (kWindow - 1 - k) * step));
    return sum;
}

// FullWindowAt<kPitch> for two window rows that follow one another, down
// from `at`: the same sums in the same order, reading the 12 rows once.
inline void TwoWindowsDown(const float* at, const float* weights, Lanes& first, Lanes& second)
{
    constexpr int kMiddle = kWindow / 2;
    auto row = [at](std::size_t k) { return at + k * kPitch; };
    first = weights[kMiddle] * Get<Lanes>(row(kMiddle));
    second = weights[kMiddle] * Get<Lanes>(row(kMiddle + 1));
    for (std::size_t k = 0; k < kMiddle; ++k) {
        first += weights[k] * (Get<Lanes>(row(k)) + Get<Lanes>(row(kWindow - 1 - k)));
        second += weights[k] * (Get<Lanes>(row(k + 1)) + Get<Lanes>(row(kWindow - k)));
    }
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

// The horizontal pass: out[j] = sum over k of weights[k] x in[j + k], j < count,
// written to out and to out + copy (a ring keeps each row twice).
[[gnu::always_inline]] inline void FilterRowBody(const float* in, const float* weights, int length,
                                                 float* __restrict out, std::size_t copy, int count)
{
    float w[kWindow]{};  // a local copy, kept in registers
    for (int k = 0; k < length; ++k) w[k] = weights[k];
    int j = 0;
    if (length == kWindow) {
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

// The vertical pass over `length` rows kPitch apart, from `top` down.
[[gnu::always_inline]] inline void FilterColumnsBody(const float* top, const float* weights, int length,
                                                     float* __restrict out, int count)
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

// Sums of the SSIM map over rows of window positions: one row, or two rows
// that follow one another (12 ring rows read once for both). The vertical pass
// over the horizontally filtered rows of y, y^2 and xy (kPitch apart in their
// rings) and the map are one loop, so those means never leave registers; mx
// and mxx are the original's means, filtered once for every reconstruction.
// Each row's map is summed in eight float lanes and then in double, in a fixed
// order, the same for one row and for two.
template <std::size_t kRows>
[[gnu::always_inline]] inline void SsimRowSumsBody(const float* y, const float* yy, const float* xy,
                                                   const float* weights, int length, const float* mx, const float* mxx,
                                                   int count, double* sums)
{
    float w[kWindow]{};
    for (int k = 0; k < length; ++k) w[k] = weights[k];
    const std::size_t means = std::size_t(count);  // from one row of mx and mxx to the next
    Lanes lanes[kRows]{};
    int j = 0;
    if (length == kWindow) {
        for (; j + kLanes <= count; j += kLanes) {
            const std::size_t at = std::size_t(j);
            Lanes my[kRows], myy[kRows], mxy[kRows];
            if constexpr (kRows == 2) {
                TwoWindowsDown(y + at, w, my[0], my[1]);
                TwoWindowsDown(yy + at, w, myy[0], myy[1]);
                TwoWindowsDown(xy + at, w, mxy[0], mxy[1]);
            } else {
                my[0] = FullWindowAt<kPitch, Lanes>(y + at, w);
                myy[0] = FullWindowAt<kPitch, Lanes>(yy + at, w);
                mxy[0] = FullWindowAt<kPitch, Lanes>(xy + at, w);
            }
            for (std::size_t r = 0; r < kRows; ++r) {
                const std::size_t m = at + r * means;
                Lanes num, den;
                SsimParts(Get<Lanes>(mx + m), my[r], Get<Lanes>(mxx + m), myy[r], mxy[r], num, den);
                lanes[r] += num / den;
            }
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

// Each kernel twice, for processors with AVX2 and for any x86-64, chosen at run
// time. (GCC's target_clones left the AVX2 clones of these loops scalar.)
const bool kHasAvx2 = __builtin_cpu_supports("avx2");

__attribute__((target("avx2"))) void FilterRowAvx2(const float* in, const float* weights, int length, float* out,
                                                   std::size_t copy, int count)
{
    FilterRowBody(in, weights, length, out, copy, count);
}
void FilterRowBaseline(const float* in, const float* weights, int length, float* out, std::size_t copy, int count)
{
    FilterRowBody(in, weights, length, out, copy, count);
}
void FilterRow(const float* in, const Window& window, float* out, std::size_t copy, int count)
{
    (kHasAvx2 ? FilterRowAvx2 : FilterRowBaseline)(in, window.weights, window.length, out, copy, count);
}

__attribute__((target("avx2"))) void FilterColumnsAvx2(const float* top, const float* weights, int length, float* out,
                                                       int count)
{
    FilterColumnsBody(top, weights, length, out, count);
}
void FilterColumnsBaseline(const float* top, const float* weights, int length, float* out, int count)
{
    FilterColumnsBody(top, weights, length, out, count);
}
void FilterColumns(const float* top, const Window& window, float* out, int count)
{
    (kHasAvx2 ? FilterColumnsAvx2 : FilterColumnsBaseline)(top, window.weights, window.length, out, count);
}

template <std::size_t kRows>
__attribute__((target("avx2"))) void SsimRowSumsAvx2(const float* y, const float* yy, const float* xy,
                                                     const float* weights, int length, const float* mx,
                                                     const float* mxx, int count, double* sums)
{
    SsimRowSumsBody<kRows>(y, yy, xy, weights, length, mx, mxx, count, sums);
}
template <std::size_t kRows>
void SsimRowSumsBaseline(const float* y, const float* yy, const float* xy, const float* weights, int length,
                         const float* mx, const float* mxx, int count, double* sums)
{
    SsimRowSumsBody<kRows>(y, yy, xy, weights, length, mx, mxx, count, sums);
}
template <std::size_t kRows>
void SsimRowSums(const float* y, const float* yy, const float* xy, const Window& window, const float* mx,
                 const float* mxx, int count, double* sums)
{
    (kHasAvx2 ? SsimRowSumsAvx2<kRows> : SsimRowSumsBaseline<kRows>)(y, yy, xy, window.weights, window.length, mx, mxx,
                                                                     count, sums);
}

struct BandResult {
    std::uint64_t squaredError[3]{};
    int maxError[3]{};
    std::uint64_t changedPixels = 0;
    double ssimSum[3]{};
};

// Squared error, largest error and changed pixels over rows [rowBegin, rowEnd).
__attribute__((target_clones("avx2", "default"))) void MeasureErrors(const std::uint8_t* a, const std::uint8_t* b,
                                                                     std::int32_t width, std::int32_t rowBegin,
                                                                     std::int32_t rowEnd, BandResult& result)
{
    // Sums of up to 65536 squared bytes fit in 32 bits, which vectorise well.
    constexpr std::size_t kChunk = 65536;
    const std::size_t begin = std::size_t(rowBegin) * std::size_t(width);
    const std::size_t end = std::size_t(rowEnd) * std::size_t(width);
    for (std::size_t chunk = begin; chunk < end; chunk += kChunk) {
        const std::size_t pixels = std::min(kChunk, end - chunk);
        const std::uint8_t* p = a + chunk * 3;
        const std::uint8_t* q = b + chunk * 3;
        std::uint32_t sum0 = 0, sum1 = 0, sum2 = 0, changed = 0;
        int max0 = 0, max1 = 0, max2 = 0;
        for (std::size_t i = 0; i < pixels; ++i) {
            const int d0 = std::abs(p[i * 3] - q[i * 3]);
            const int d1 = std::abs(p[i * 3 + 1] - q[i * 3 + 1]);
            const int d2 = std::abs(p[i * 3 + 2] - q[i * 3 + 2]);
            sum0 += std::uint32_t(d0 * d0);
            sum1 += std::uint32_t(d1 * d1);
            sum2 += std::uint32_t(d2 * d2);
            max0 = std::max(max0, d0);
            max1 = std::max(max1, d1);
            max2 = std::max(max2, d2);
            changed += (d0 | d1 | d2) != 0 ? 1u : 0u;
        }
        // Memory holds blue, green, red; results go red, green, blue.
        result.squaredError[0] += sum2;
        result.squaredError[1] += sum1;
        result.squaredError[2] += sum0;
        result.maxError[0] = std::max(result.maxError[0], max2);
        result.maxError[1] = std::max(result.maxError[1], max1);
        result.maxError[2] = std::max(result.maxError[2], max0);
        result.changedPixels += changed;
    }
}

// Working memory of one thread, kept from tile to tile so that no tile pays
// for fresh pages.
std::vector<float>& Scratch(std::size_t floats)
{
    thread_local std::vector<float> scratch;
    if (scratch.size() < floats) scratch.resize(floats);
    return scratch;
}

// One channel (0 blue, 1 green, 2 red in memory) of `count` pixels as floats,
// its squares, and, given the original's channel x, its products with x.
[[gnu::always_inline]] inline void ReadRowBody(const std::uint8_t* pixels, std::size_t channel, const float* x,
                                               float* __restrict out, float* __restrict squares,
                                               float* __restrict products, int count)
{
    for (int j = 0; j < count; ++j) {
        const float v = pixels[std::size_t(j) * 3 + channel];
        out[j] = v;
        squares[j] = v * v;
    }
    if (x != nullptr)
#pragma GCC ivdep
        for (int j = 0; j < count; ++j) products[j] = x[j] * out[j];
}
__attribute__((target("avx2"))) void ReadRowAvx2(const std::uint8_t* pixels, std::size_t channel, const float* x,
                                                 float* out, float* squares, float* products, int count)
{
    ReadRowBody(pixels, channel, x, out, squares, products, count);
}
void ReadRowBaseline(const std::uint8_t* pixels, std::size_t channel, const float* x, float* out, float* squares,
                     float* products, int count)
{
    ReadRowBody(pixels, channel, x, out, squares, products, count);
}
void ReadRow(const std::uint8_t* pixels, std::size_t channel, const float* x, float* out, float* squares,
             float* products, int count)
{
    (kHasAvx2 ? ReadRowAvx2 : ReadRowBaseline)(pixels, channel, x, out, squares, products, count);
}

// Adds the SSIM sums of one tile, window rows [posBegin, posEnd) and window
// columns [first, first + count), to results, one per reconstruction. Each
// (reconstruction, channel) streams down the tile: a row is filtered across,
// kept in a ring of as many rows as the window is high, and as soon as the
// ring is full the next row of the map is taken down the ring. The original's
// means are filtered once per channel for all reconstructions.
void MeasureSsim(const std::uint8_t* original, std::span<const std::uint8_t* const> reconstructions, std::int32_t width,
                 const Window& horz, const Window& vert, std::int32_t posBegin, std::int32_t posEnd, int first,
                 int count, std::span<BandResult> results)
{
    const int outRows = posEnd - posBegin;
    const int rows = outRows + vert.length - 1;
    const int columns = count + horz.length - 1;
    // Each ring holds one row more than the window is high, and holds them
    // twice, so the rows of two neighbouring windows always follow one
    // another: row r is kept at r mod ringRows and at that + ringRows.
    const int ringRows = vert.length + 1;
    const std::size_t ring = 2 * std::size_t(ringRows) * kPitch;
    const std::size_t row = std::size_t(columns);
    const std::size_t means = std::size_t(outRows) * std::size_t(count);

    std::vector<float>& scratch = Scratch(5 * ring + std::size_t(rows) * row + 3 * row + 2 * means);
    float* next = scratch.data();
    auto take = [&next](std::size_t floats) { return std::exchange(next, next + floats); };
    float* const ringX = take(ring);
    float* const ringXX = take(ring);
    float* const ringY = take(ring);
    float* const ringYY = take(ring);
    float* const ringXY = take(ring);
    float* const x = take(std::size_t(rows) * row);  // the original's channel, every row of the tile
    float* const y = take(row);
    float* const product = take(row);
    float* const product2 = take(row);
    float* const mx = take(means);
    float* const mxx = take(means);

    auto pixelsOf = [&](const std::uint8_t* picture, int r) {
        return picture + (std::size_t(posBegin + r) * std::size_t(width) + std::size_t(first)) * 3;
    };
    // Filters row r of one quantity across into its ring.
    auto across = [&](const float* in, float* block, int r) {
        float* slot = block + std::size_t(r % ringRows) * kPitch;
        FilterRow(in, horz, slot, std::size_t(ringRows) * kPitch, count);
    };
    // The ring's rows of window row o, top first.
    auto top = [&](const float* block, int o) { return block + std::size_t(o % ringRows) * kPitch; };
    // Adds the map sums of window rows o to o + kRows - 1 to sum, in row order.
    auto addRows = [&]<std::size_t kRows>(int o, double& sum) {
        double sums[kRows];
        const std::size_t at = std::size_t(o) * std::size_t(count);
        SsimRowSums<kRows>(top(ringY, o), top(ringYY, o), top(ringXY, o), vert, mx + at, mxx + at, count, sums);
        for (const double part : sums) sum += part;
    };

    for (std::size_t c = 0; c < 3; ++c) {
        // Memory holds blue, green, red; results go red, green, blue.
        const std::size_t channel = 2 - c;
        for (int r = 0; r < rows; ++r) {
            float* xr = x + std::size_t(r) * row;
            ReadRow(pixelsOf(original, r), channel, nullptr, xr, product, nullptr, columns);
            across(xr, ringX, r);
            across(product, ringXX, r);
            if (const int o = r - (vert.length - 1); o >= 0) {
                FilterColumns(top(ringX, o), vert, mx + std::size_t(o) * std::size_t(count), count);
                FilterColumns(top(ringXX, o), vert, mxx + std::size_t(o) * std::size_t(count), count);
            }
        }
        for (std::size_t s = 0; s < reconstructions.size(); ++s) {
            double sum = 0;
            for (int r = 0; r < rows; ++r) {
                const float* xr = x + std::size_t(r) * row;
                ReadRow(pixelsOf(reconstructions[s], r), channel, xr, y, product, product2, columns);
                across(y, ringY, r);
                across(product, ringYY, r);
                across(product2, ringXY, r);
                // Window rows go in pairs, as soon as the second is complete.
                if (const int o = r - (vert.length - 1); o >= 1 && o % 2 == 1) addRows.operator()<2>(o - 1, sum);
            }
            if (outRows % 2 == 1) addRows.operator()<1>(outRows - 1, sum);
            results[s].ssimSum[c] += sum;
        }
    }
}

}  // namespace

double PsnrFromSquaredError(std::uint64_t squaredError, std::uint64_t samples)
{
    if (squaredError == 0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(samples) / static_cast<double>(squaredError));
}

std::vector<PictureMetrics> MeasurePictures(const std::uint8_t* original,
                                            std::span<const std::uint8_t* const> reconstructions, std::int32_t width,
                                            std::int32_t height, const MeasureOptions& options)
{
    const Window horz(width), vert(height);
    const std::size_t bands = std::size_t((height + kBandRows - 1) / kBandRows);
    const int strip = std::min(kStripPositions, horz.positions);
    const std::size_t strips = std::size_t((horz.positions + strip - 1) / strip);
    const std::size_t count = reconstructions.size();
    // One result per tile and reconstruction, added up in tile order below.
    std::vector<BandResult> results(bands * strips * count);

    ParallelFor(bands * strips, options.threads, [&](std::size_t tile) {
        const std::span<BandResult> mine(results.data() + tile * count, count);
        const std::size_t band = tile / strips, stripIndex = tile % strips;
        const auto rowBegin = static_cast<std::int32_t>(band) * kBandRows;
        const std::int32_t rowEnd = std::min(rowBegin + kBandRows, height);
        // The first strip of a band also takes the band's errors, over whole rows.
        if (stripIndex == 0)
            for (std::size_t s = 0; s < count; ++s)
                MeasureErrors(original, reconstructions[s], width, rowBegin, rowEnd, mine[s]);
        // Window rows are fewer than pixel rows: the last bands may have none.
        const std::int32_t posEnd = std::min(rowEnd, vert.positions);
        const int first = static_cast<int>(stripIndex) * strip;
        if (options.ssim && rowBegin < posEnd)
            MeasureSsim(original, reconstructions, width, horz, vert, rowBegin, posEnd, first,
                        std::min(strip, horz.positions - first), mine);
    });

    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
    const double windows = double(horz.positions) * double(vert.positions);
    std::vector<PictureMetrics> metrics(count);
    for (std::size_t s = 0; s < count; ++s) {
        BandResult total;
        for (std::size_t tile = 0; tile < bands * strips; ++tile) {
            const BandResult& part = results[tile * count + s];
            for (std::size_t c = 0; c < 3; ++c) {
                total.squaredError[c] += part.squaredError[c];
                total.maxError[c] = std::max(total.maxError[c], part.maxError[c]);
                total.ssimSum[c] += part.ssimSum[c];
            }
            total.changedPixels += part.changedPixels;
        }
        PictureMetrics& m = metrics[s];
        for (std::size_t c = 0; c < 3; ++c) {
            m.psnr[std::size_t(c)] = PsnrFromSquaredError(total.squaredError[c], pixels);
            m.ssim[std::size_t(c)] = options.ssim ? total.ssimSum[c] / windows : 0;
            m.maxError[std::size_t(c)] = total.maxError[c];
        }
        m.psnrAll =
            PsnrFromSquaredError(total.squaredError[0] + total.squaredError[1] + total.squaredError[2], pixels * 3);
        m.ssimAll = (m.ssim[0] + m.ssim[1] + m.ssim[2]) / 3;
        m.changed = double(total.changedPixels) / double(pixels);
    }
    return metrics;
}

PictureMetrics MeasurePicture(const std::uint8_t* original, const std::uint8_t* reconstruction, std::int32_t width,
                              std::int32_t height, const MeasureOptions& options)
{
    const std::uint8_t* const one[] = {reconstruction};
    return MeasurePictures(original, one, width, height, options).front();
}
