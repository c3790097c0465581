#include "Metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "Tasks.h"

namespace {

// Rows of pixels in one task; fixed, so that sums are added in the same order
// whatever the number of threads.
constexpr std::int32_t kBandRows = 32;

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

// out[j] = sum over k of weights[k] x rows[k][j], for j < count. Every lane
// adds its products in the same order, so vector and scalar code agree. The
// full window is symmetric (weights[k] == weights[10 - k]), so mirrored rows
// are added before they are weighted, and the sum stays in registers.
void WeightedSumFullWindow(const float* const* rows, const float* weights, float* __restrict out, int count)
{
    constexpr int kMiddle = kWindow / 2;
    for (int j = 0; j < count; ++j) {
        float sum = weights[kMiddle] * rows[kMiddle][j];
        for (int k = 0; k < kMiddle; ++k) sum += weights[k] * (rows[k][j] + rows[kWindow - 1 - k][j]);
        out[j] = sum;
    }
}

__attribute__((target_clones("avx2", "default"))) void WeightedSum(const float* const* rows, const float* weights,
                                                                   int length, float* __restrict out, int count)
{
    if (length == kWindow) {
        WeightedSumFullWindow(rows, weights, out, count);
        return;
    }
    // Pictures narrower or lower than the window: short rows, any length.
    for (int j = 0; j < count; ++j) {
        float sum = weights[0] * rows[0][j];
        for (int k = 1; k < length; ++k) sum += weights[k] * rows[k][j];
        out[j] = sum;
    }
}

// The horizontal pass: out[j] = sum over k of weights[k] x in[j + k], j < count.
void FilterRow(const float* in, const Window& window, float* out, int count)
{
    const float* shifted[kWindow];
    for (int k = 0; k < window.length; ++k) shifted[k] = in + k;
    WeightedSum(shifted, window.weights, window.length, out, count);
}

// Sum of the SSIM map over one row of window positions, from the filtered
// means of x, y, x^2, y^2 and xy. The map goes to `map`; it is summed in eight
// float lanes and then in double, in a fixed order.
__attribute__((target_clones("avx2", "default"))) double SsimRowSum(const float* mx, const float* my, const float* mxx,
                                                                    const float* myy, const float* mxy,
                                                                    float* __restrict map, int count)
{
    for (int j = 0; j < count; ++j) {
        const float sxx = mxx[j] - mx[j] * mx[j];
        const float syy = myy[j] - my[j] * my[j];
        const float sxy = mxy[j] - mx[j] * my[j];
        const float num = (2 * mx[j] * my[j] + kC1) * (2 * sxy + kC2);
        const float den = (mx[j] * mx[j] + my[j] * my[j] + kC1) * (sxx + syy + kC2);
        map[j] = num / den;
    }
    constexpr int kLanes = 8;
    float lanes[kLanes] = {};
    int j = 0;
    for (; j + kLanes <= count; j += kLanes)
        for (int l = 0; l < kLanes; ++l) lanes[l] += map[j + l];
    double sum = 0;
    for (const float lane : lanes) sum += lane;
    for (; j < count; ++j) sum += map[j];
    return sum;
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

// Rows of floats of one length, one after the other.
class RowBlock {
public:
    RowBlock(int rows, int length) : m_length(length), m_data(std::size_t(rows) * std::size_t(length)) {}
    float* Row(int r) { return m_data.data() + std::size_t(r) * std::size_t(m_length); }

private:
    int m_length;
    std::vector<float> m_data;
};

// Window positions per strip of columns: small enough that a strip's rows of
// every quantity stay in the processor's second-level cache.
constexpr int kStripPositions = 256;

// Adds the SSIM sums of window rows [posBegin, posEnd) to results, one per
// reconstruction. The original's means are filtered once for all of them.
void MeasureSsim(const std::uint8_t* original, std::span<const std::uint8_t* const> reconstructions, std::int32_t width,
                 const Window& horz, const Window& vert, std::int32_t posBegin, std::int32_t posEnd,
                 std::span<BandResult> results)
{
    const int outRows = posEnd - posBegin;
    const int rows = outRows + vert.length - 1;
    const int strip = std::min(kStripPositions, horz.positions);
    const int stripColumns = strip + horz.length - 1;
    auto blocks = [](int count, int length) { return std::vector<RowBlock>(3, RowBlock(count, length)); };
    std::vector<RowBlock> x = blocks(rows, stripColumns), y = blocks(rows, stripColumns);
    std::vector<RowBlock> mx = blocks(outRows, strip), mxx = blocks(outRows, strip);
    RowBlock product(1, stripColumns), hx(rows, strip), hxx(rows, strip), hy(rows, strip), hyy(rows, strip),
        hxy(rows, strip);
    RowBlock my(1, strip), myy(1, strip), mxy(1, strip), map(1, strip);

    // Columns [first, first + count) of rows [posBegin, posBegin + rows) of a
    // picture as three blocks of floats: red, green, blue.
    auto read = [&](const std::uint8_t* picture, int first, int count, std::vector<RowBlock>& out) {
        for (int r = 0; r < rows; ++r) {
            const std::uint8_t* p = picture + (std::size_t(posBegin + r) * std::size_t(width) + std::size_t(first)) * 3;
            float* red = out[0].Row(r);
            float* green = out[1].Row(r);
            float* blue = out[2].Row(r);
            for (int j = 0; j < count; ++j, p += 3) {
                blue[j] = p[0];
                green[j] = p[1];
                red[j] = p[2];
            }
        }
    };
    auto multiply = [](const float* a, const float* b, float* out, int count) {
        for (int j = 0; j < count; ++j) out[j] = a[j] * b[j];
    };
    auto vertical = [&](RowBlock& block, int firstRow, float* out, int count) {
        const float* taps[kWindow];
        for (int k = 0; k < vert.length; ++k) taps[k] = block.Row(firstRow + k);
        WeightedSum(taps, vert.weights, vert.length, out, count);
    };

    for (int first = 0; first < horz.positions; first += strip) {
        const int count = std::min(strip, horz.positions - first);
        const int columns = count + horz.length - 1;
        read(original, first, columns, x);
        for (std::size_t c = 0; c < 3; ++c) {
            for (int r = 0; r < rows; ++r) {
                multiply(x[c].Row(r), x[c].Row(r), product.Row(0), columns);
                FilterRow(x[c].Row(r), horz, hx.Row(r), count);
                FilterRow(product.Row(0), horz, hxx.Row(r), count);
            }
            for (int o = 0; o < outRows; ++o) {
                vertical(hx, o, mx[c].Row(o), count);
                vertical(hxx, o, mxx[c].Row(o), count);
            }
        }
        for (std::size_t s = 0; s < reconstructions.size(); ++s) {
            read(reconstructions[s], first, columns, y);
            for (std::size_t c = 0; c < 3; ++c) {
                for (int r = 0; r < rows; ++r) {
                    FilterRow(y[c].Row(r), horz, hy.Row(r), count);
                    multiply(y[c].Row(r), y[c].Row(r), product.Row(0), columns);
                    FilterRow(product.Row(0), horz, hyy.Row(r), count);
                    multiply(x[c].Row(r), y[c].Row(r), product.Row(0), columns);
                    FilterRow(product.Row(0), horz, hxy.Row(r), count);
                }
                double sum = 0;
                for (int o = 0; o < outRows; ++o) {
                    vertical(hy, o, my.Row(0), count);
                    vertical(hyy, o, myy.Row(0), count);
                    vertical(hxy, o, mxy.Row(0), count);
                    sum +=
                        SsimRowSum(mx[c].Row(o), my.Row(0), mxx[c].Row(o), myy.Row(0), mxy.Row(0), map.Row(0), count);
                }
                results[s].ssimSum[c] += sum;
            }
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
    const std::size_t count = reconstructions.size();
    std::vector<BandResult> results(bands * count);

    ParallelFor(bands, options.threads, [&](std::size_t band) {
        const std::span<BandResult> mine(results.data() + band * count, count);
        const auto rowBegin = static_cast<std::int32_t>(band) * kBandRows;
        const std::int32_t rowEnd = std::min(rowBegin + kBandRows, height);
        for (std::size_t s = 0; s < count; ++s)
            MeasureErrors(original, reconstructions[s], width, rowBegin, rowEnd, mine[s]);
        // Window rows are fewer than pixel rows: the last bands may have none.
        const std::int32_t posEnd = std::min(rowEnd, vert.positions);
        if (options.ssim && rowBegin < posEnd)
            MeasureSsim(original, reconstructions, width, horz, vert, rowBegin, posEnd, mine);
    });

    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
    const double windows = double(horz.positions) * double(vert.positions);
    std::vector<PictureMetrics> metrics(count);
    for (std::size_t s = 0; s < count; ++s) {
        BandResult total;
        for (std::size_t band = 0; band < bands; ++band) {
            const BandResult& part = results[band * count + s];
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
