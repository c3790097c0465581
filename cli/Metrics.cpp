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
// adds its products in the same order, so vector and scalar code agree.
__attribute__((target_clones("avx2", "default"))) void WeightedSum(const float* const* rows, const float* weights,
                                                                      int length, float* __restrict out, int count)
{
    const float* first = rows[0];
    for (int j = 0; j < count; ++j) out[j] = weights[0] * first[j];
    for (int k = 1; k < length; ++k) {
        const float* row = rows[k];
        const float w = weights[k];
        for (int j = 0; j < count; ++j) out[j] += w * row[j];
    }
}

// The horizontal pass: out[j] = sum over k of weights[k] x in[j + k].
void FilterRow(const float* in, const Window& window, float* out)
{
    const float* shifted[kWindow];
    for (int k = 0; k < window.length; ++k) shifted[k] = in + k;
    WeightedSum(shifted, window.weights, window.length, out, window.positions);
}

// Sum of the SSIM map over one row of window positions, from the filtered
// means of x, y, x^2, y^2 and xy.
__attribute__((target_clones("avx2", "default"))) void SsimRow(const float* mx, const float* my, const float* mxx,
                                                                  const float* myy, const float* mxy,
                                                                  float* __restrict out, int count)
{
    for (int j = 0; j < count; ++j) {
        const float sxx = mxx[j] - mx[j] * mx[j];
        const float syy = myy[j] - my[j] * my[j];
        const float sxy = mxy[j] - mx[j] * my[j];
        const float num = (2 * mx[j] * my[j] + kC1) * (2 * sxy + kC2);
        const float den = (mx[j] * mx[j] + my[j] * my[j] + kC1) * (sxx + syy + kC2);
        out[j] = num / den;
    }
}

struct BandResult {
    std::uint64_t squaredError[3]{};
    int maxError[3]{};
    std::uint64_t changedPixels = 0;
    double ssimSum[3]{};
};

// Squared error, largest error and changed pixels over rows [rowBegin, rowEnd).
void MeasureErrors(const std::uint8_t* a, const std::uint8_t* b, std::int32_t width, std::int32_t rowBegin,
                   std::int32_t rowEnd, BandResult& result)
{
    const std::size_t begin = std::size_t(rowBegin) * std::size_t(width);
    const std::size_t end = std::size_t(rowEnd) * std::size_t(width);
    for (std::size_t p = begin; p < end; ++p) {
        bool changed = false;
        for (int c = 0; c < 3; ++c) {
            // Memory holds blue, green, red; results go red, green, blue.
            const int d = std::abs(int{a[p * 3 + std::size_t(2 - c)]} - int{b[p * 3 + std::size_t(2 - c)]});
            result.squaredError[c] += std::uint64_t(d * d);
            result.maxError[c] = std::max(result.maxError[c], d);
            changed = changed || d != 0;
        }
        result.changedPixels += changed ? 1 : 0;
    }
}

// A block of rows of one channel quantity, filtered along the rows.
class FilteredRows {
public:
    FilteredRows(int rows, int positions) : m_positions(positions), m_data(std::size_t(rows) * std::size_t(positions)) {}
    float* Row(int r) { return m_data.data() + std::size_t(r) * std::size_t(m_positions); }

private:
    int m_positions;
    std::vector<float> m_data;
};

// Adds the SSIM sums of window rows [posBegin, posEnd) to results, one per
// reconstruction. The original's means are filtered once for all of them.
void MeasureSsim(const std::uint8_t* original, std::span<const std::uint8_t* const> reconstructions,
                 std::int32_t width, const Window& horz, const Window& vert, std::int32_t posBegin,
                 std::int32_t posEnd, std::span<BandResult> results)
{
    const int rows = posEnd - posBegin + vert.length - 1;
    const int positions = horz.positions;
    FilteredRows x(rows, positions), xx(rows, positions), y(rows, positions), yy(rows, positions), xy(rows, positions);
    const auto n = static_cast<std::size_t>(positions);
    std::vector<float> mx(n), mxx(n), my(n), myy(n), mxy(n), map(n);
    const auto w = static_cast<std::size_t>(width);
    std::vector<float> xRaw(w), yRaw(w), product(w);

    auto readChannel = [width](const std::uint8_t* picture, std::int32_t row, int channel, std::vector<float>& out) {
        const std::uint8_t* p = picture + std::size_t(row) * std::size_t(width) * 3 + std::size_t(2 - channel);
        for (std::int32_t j = 0; j < width; ++j) out[std::size_t(j)] = p[std::size_t(j) * 3];
    };
    auto square = [](const std::vector<float>& a, const std::vector<float>& b, std::vector<float>& out) {
        for (std::size_t j = 0; j < out.size(); ++j) out[j] = a[j] * b[j];
    };
    auto vertical = [&](FilteredRows& block, int firstRow, std::vector<float>& out) {
        const float* taps[kWindow];
        for (int k = 0; k < vert.length; ++k) taps[k] = block.Row(firstRow + k);
        WeightedSum(taps, vert.weights, vert.length, out.data(), positions);
    };

    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < rows; ++r) {
            readChannel(original, posBegin + r, c, xRaw);
            square(xRaw, xRaw, product);
            FilterRow(xRaw.data(), horz, x.Row(r));
            FilterRow(product.data(), horz, xx.Row(r));
        }
        for (std::size_t s = 0; s < reconstructions.size(); ++s) {
            for (int r = 0; r < rows; ++r) {
                readChannel(original, posBegin + r, c, xRaw);
                readChannel(reconstructions[s], posBegin + r, c, yRaw);
                FilterRow(yRaw.data(), horz, y.Row(r));
                square(yRaw, yRaw, product);
                FilterRow(product.data(), horz, yy.Row(r));
                square(xRaw, yRaw, product);
                FilterRow(product.data(), horz, xy.Row(r));
            }
            double sum = 0;
            for (int o = 0; o < posEnd - posBegin; ++o) {
                vertical(x, o, mx);
                vertical(xx, o, mxx);
                vertical(y, o, my);
                vertical(yy, o, myy);
                vertical(xy, o, mxy);
                SsimRow(mx.data(), my.data(), mxx.data(), myy.data(), mxy.data(), map.data(), positions);
                for (const float v : map) sum += v;
            }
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
            for (int c = 0; c < 3; ++c) {
                total.squaredError[c] += part.squaredError[c];
                total.maxError[c] = std::max(total.maxError[c], part.maxError[c]);
                total.ssimSum[c] += part.ssimSum[c];
            }
            total.changedPixels += part.changedPixels;
        }
        PictureMetrics& m = metrics[s];
        for (int c = 0; c < 3; ++c) {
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
