#include "Metrics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "Tasks.h"

using namespace metric_kernels;

namespace {

// Rows of pixels in one band. Fixed, like the strips, so that sums are added
// in the same order whatever the number of threads.
constexpr std::int32_t kBandRows = 64;
constexpr double kSigma = 1.5;

// Floats in one cache line. The kernels' loads and stores go in whole
// vectors; on an array that starts part-way into a line, half of them would
// straddle two lines and cost twice.
constexpr std::size_t kLineFloats = 16;

// Working memory of one thread, kept from tile to tile so that no tile pays
// for fresh pages; it starts on a cache line.
float* Scratch(std::size_t floats)
{
    thread_local std::vector<float> scratch;
    if (scratch.size() < floats + kLineFloats) scratch.resize(floats + kLineFloats);
    void* at = scratch.data();
    std::size_t space = scratch.size() * sizeof(float);
    return static_cast<float*>(std::align(kLineFloats * sizeof(float), floats * sizeof(float), at, space));
}

// Rows ahead of the one being read whose pixels are asked for early. A tile's
// rows lie a whole picture row apart, too far for the processor to guess the
// next one, so each row's first bytes would wait for main memory.
constexpr std::int32_t kRowsAhead = 2;

// Asks for the bytes of row r + kRowsAhead of a picture, if it has one.
void PrefetchRow(PixelRows picture, std::int32_t r, std::int32_t rows, std::size_t bytes)
{
    if (r + kRowsAhead >= rows) return;
    const std::uint8_t* at = picture.at + std::size_t(r + kRowsAhead) * picture.stride;
    for (std::size_t b = 0; b < bytes; b += 64) __builtin_prefetch(at + b);
    __builtin_prefetch(at + bytes - 1);
}

}  // namespace

// The Gaussian window along one dimension of n pixels: a window of 11 taps
// slides over every position where it fits whole. A dimension shorter than 11
// gets one window as long as the dimension, cut from the middle of the
// Gaussian, so that small pictures are measured too.
TiledMeasure::Window::Window(std::int32_t n)
{
    length = std::min<int>(n, kWindow);
    positions = n - length + 1;
    const double centre = (length - 1) / 2.0;
    double sum = 0;
    double w[kWindow];
    for (int k = 0; k < length; ++k) sum += w[k] = std::exp(-(k - centre) * (k - centre) / (2 * kSigma * kSigma));
    for (int k = 0; k < length; ++k) weights[k] = static_cast<float>(w[k] / sum);
}

TiledMeasure::TiledMeasure(std::int32_t width, std::int32_t height, std::size_t reconstructions,
                           const MeasureOptions& options)
    : m_width(width),
      m_height(height),
      m_count(reconstructions),
      m_ssim(options.ssim),
      m_kernels(options.kernels != nullptr ? *options.kernels : BestKernels()),
      m_horz(width),
      m_vert(height),
      m_strip(std::min(kStripPositions, m_horz.positions)),
      m_bands(std::size_t((height + kBandRows - 1) / kBandRows)),
      m_strips(std::size_t((m_horz.positions + m_strip - 1) / m_strip)),
      m_sums(m_bands * m_strips * reconstructions)
{
}

TiledMeasure::Tile TiledMeasure::TileAt(std::size_t tile) const
{
    const std::size_t band = tile / m_strips, strip = tile % m_strips;
    Tile t{};
    t.rowBegin = static_cast<std::int32_t>(band) * kBandRows;
    t.rowEnd = std::min(t.rowBegin + kBandRows, m_height);
    // Window rows are fewer than pixel rows: the last bands may have none.
    t.posBegin = t.rowBegin;
    t.posEnd = m_ssim ? std::max(t.rowBegin, std::min(t.rowEnd, m_vert.positions)) : t.rowBegin;
    t.first = static_cast<int>(strip) * m_strip;
    t.count = std::min(m_strip, m_horz.positions - t.first);
    // The last strip counts the errors up to the right edge.
    t.columnEnd = strip + 1 == m_strips ? m_width : t.first + t.count;
    return t;
}

TiledMeasure::Area TiledMeasure::Reads(std::size_t tile) const
{
    const Tile t = TileAt(tile);
    std::int32_t rowEnd = t.rowEnd, columnEnd = t.columnEnd;
    if (t.posBegin < t.posEnd) {
        rowEnd = std::max(rowEnd, t.posEnd + m_vert.length - 1);
        columnEnd = std::max(columnEnd, t.first + t.count + m_horz.length - 1);
    }
    return {t.rowBegin, rowEnd - t.rowBegin, t.first, columnEnd - t.first};
}

void TiledMeasure::Measure(std::size_t tile, PixelRows original, std::span<const PixelRows> reconstructions)
{
    const Tile t = TileAt(tile);
    const std::span<TileSums> mine(m_sums.data() + tile * m_count, m_count);
    const auto columns = static_cast<std::size_t>(t.columnEnd - t.first);
    const std::int32_t rows = t.rowEnd - t.rowBegin;
    for (std::size_t s = 0; s < m_count; ++s) {
        // Summed here and stored once: the sums of neighbouring tiles share
        // cache lines, and other threads may be measuring those tiles.
        ErrorSums errors = mine[s].errors;
        for (std::int32_t r = 0; r < rows; ++r) {
            PrefetchRow(original, r, rows, columns * 3);
            PrefetchRow(reconstructions[s], r, rows, columns * 3);
            m_kernels.measureErrors(original.at + std::size_t(r) * original.stride,
                                    reconstructions[s].at + std::size_t(r) * reconstructions[s].stride, columns,
                                    errors);
        }
        mine[s].errors = errors;
    }
    if (t.posBegin < t.posEnd) MeasureSsim(t, original, reconstructions, mine);
}

// Adds the SSIM sums of one tile to sums, one per reconstruction. Each
// (reconstruction, channel) streams down the tile: a row is filtered across,
// kept in a ring of as many rows as the window is high, and as soon as the
// ring is full the next row of the map is taken down the ring. The
// original's means are filtered once per channel for all reconstructions.
void TiledMeasure::MeasureSsim(const Tile& t, PixelRows original, std::span<const PixelRows> reconstructions,
                               std::span<TileSums> sums) const
{
    const MetricKernels& k = m_kernels;
    const Window& horz = m_horz;
    const Window& vert = m_vert;
    const int count = t.count;
    const int outRows = t.posEnd - t.posBegin;
    const int rows = outRows + vert.length - 1;
    const int columns = count + horz.length - 1;
    // Each ring holds three rows more than the window is high, and holds
    // them twice, so the rows of four neighbouring windows always follow one
    // another: row r is kept at r mod ringRows and at that + ringRows.
    constexpr int kGroupRows = 4;
    const int ringRows = vert.length + kGroupRows - 1;
    const std::size_t ring = 2 * std::size_t(ringRows) * kPitch;
    const std::size_t means = std::size_t(outRows) * std::size_t(count);

    // Each array, and each row of the original's channel, starts on a cache
    // line of its own.
    auto lines = [](std::size_t floats) { return (floats + kLineFloats - 1) / kLineFloats * kLineFloats; };
    const std::size_t row = std::size_t(columns), xPitch = lines(row);
    float* next = Scratch(5 * lines(ring) + std::size_t(rows) * xPitch + 3 * lines(row) + 2 * lines(means));
    auto take = [&](std::size_t floats) { return std::exchange(next, next + lines(floats)); };
    float* const ringX = take(ring);
    float* const ringXX = take(ring);
    float* const ringY = take(ring);
    float* const ringYY = take(ring);
    float* const ringXY = take(ring);
    float* const x = take(std::size_t(rows) * xPitch);  // the original's channel, every row of the tile
    float* const y = take(row);
    float* const product = take(row);
    float* const product2 = take(row);
    float* const mx = take(means);
    float* const mxx = take(means);

    auto pixelsOf = [](PixelRows picture, int r) { return picture.at + std::size_t(r) * picture.stride; };
    // Filters row r of one quantity across into its ring.
    auto across = [&](const float* in, float* block, int r) {
        float* slot = block + std::size_t(r % ringRows) * kPitch;
        k.filterRow(in, horz.weights, horz.length, slot, std::size_t(ringRows) * kPitch, count);
    };
    // The ring's rows of window row o, top first.
    auto top = [&](const float* block, int o) { return block + std::size_t(o % ringRows) * kPitch; };
    // Adds the map sums of window rows [o, o + n), n 1, 2 or 4, to sum, in
    // row order.
    auto addRows = [&](int o, int n, double& sum) {
        double parts[kGroupRows] = {};
        const std::size_t at = std::size_t(o) * std::size_t(count);
        const auto rowSums = n == 4 ? k.ssimRowSums4 : n == 2 ? k.ssimRowSums2 : k.ssimRowSums1;
        rowSums(top(ringY, o), top(ringYY, o), top(ringXY, o), vert.weights, vert.length, mx + at, mxx + at, count,
                parts);
        for (int i = 0; i < n; ++i) sum += parts[i];
    };

    for (std::size_t c = 0; c < 3; ++c) {
        // Memory holds blue, green, red; results go red, green, blue.
        const std::size_t channel = 2 - c;
        for (int r = 0; r < rows; ++r) {
            float* xr = x + std::size_t(r) * xPitch;
            PrefetchRow(original, r, rows, row * 3);
            k.readRow(pixelsOf(original, r), channel, nullptr, xr, product, nullptr, columns);
            across(xr, ringX, r);
            across(product, ringXX, r);
            if (const int o = r - (vert.length - 1); o >= 0) {
                k.filterColumns(top(ringX, o), vert.weights, vert.length, mx + std::size_t(o) * std::size_t(count),
                                count);
                k.filterColumns(top(ringXX, o), vert.weights, vert.length, mxx + std::size_t(o) * std::size_t(count),
                                count);
            }
        }
        for (std::size_t s = 0; s < reconstructions.size(); ++s) {
            double sum = 0;
            for (int r = 0; r < rows; ++r) {
                const float* xr = x + std::size_t(r) * xPitch;
                PrefetchRow(reconstructions[s], r, rows, row * 3);
                k.readRow(pixelsOf(reconstructions[s], r), channel, xr, y, product, product2, columns);
                across(y, ringY, r);
                across(product, ringYY, r);
                across(product2, ringXY, r);
                // Window rows go in fours, as soon as the fourth is complete.
                if (const int o = r - (vert.length - 1); o % kGroupRows == kGroupRows - 1)
                    addRows(o - (kGroupRows - 1), kGroupRows, sum);
            }
            // The last rows of the tile, in a pair and one by one.
            int o = outRows / kGroupRows * kGroupRows;
            if (outRows - o >= 2) addRows(std::exchange(o, o + 2), 2, sum);
            if (o < outRows) addRows(o, 1, sum);
            sums[s].ssimSum[c] += sum;
        }
    }
}

std::vector<PictureMetrics> TiledMeasure::Results() const
{
    const std::uint64_t pixels = std::uint64_t(m_width) * std::uint64_t(m_height);
    const double windows = double(m_horz.positions) * double(m_vert.positions);
    std::vector<PictureMetrics> metrics(m_count);
    for (std::size_t s = 0; s < m_count; ++s) {
        TileSums total;
        for (std::size_t tile = 0; tile < Tiles(); ++tile) {
            const TileSums& part = m_sums[tile * m_count + s];
            for (std::size_t c = 0; c < 3; ++c) {
                total.errors.squaredError[c] += part.errors.squaredError[c];
                total.errors.maxError[c] = std::max(total.errors.maxError[c], part.errors.maxError[c]);
                total.ssimSum[c] += part.ssimSum[c];
            }
            total.errors.changedPixels += part.errors.changedPixels;
        }
        PictureMetrics& m = metrics[s];
        const ErrorSums& e = total.errors;
        for (std::size_t c = 0; c < 3; ++c) {
            m.psnr[c] = PsnrFromSquaredError(e.squaredError[c], pixels);
            m.ssim[c] = m_ssim ? total.ssimSum[c] / windows : 0;
            m.maxError[c] = e.maxError[c];
        }
        m.psnrAll = PsnrFromSquaredError(e.squaredError[0] + e.squaredError[1] + e.squaredError[2], pixels * 3);
        m.ssimAll = (m.ssim[0] + m.ssim[1] + m.ssim[2]) / 3;
        m.changed = double(e.changedPixels) / double(pixels);
    }
    return metrics;
}

double PsnrFromSquaredError(std::uint64_t squaredError, std::uint64_t samples)
{
    if (squaredError == 0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(samples) / static_cast<double>(squaredError));
}

std::vector<PictureMetrics> MeasurePictures(const std::uint8_t* original,
                                            std::span<const std::uint8_t* const> reconstructions, std::int32_t width,
                                            std::int32_t height, const MeasureOptions& options)
{
    TiledMeasure measure(width, height, reconstructions.size(), options);
    const std::size_t stride = std::size_t(width) * 3;
    ParallelFor(measure.Tiles(), options.threads, [&](std::size_t tile) {
        const TiledMeasure::Area a = measure.Reads(tile);
        const std::size_t offset = std::size_t(a.row) * stride + std::size_t(a.column) * 3;
        std::vector<PixelRows> views;
        views.reserve(reconstructions.size());
        for (const std::uint8_t* r : reconstructions) views.push_back({r + offset, stride});
        measure.Measure(tile, {original + offset, stride}, views);
    });
    return measure.Results();
}

PictureMetrics MeasurePicture(const std::uint8_t* original, const std::uint8_t* reconstruction, std::int32_t width,
                              std::int32_t height, const MeasureOptions& options)
{
    const std::uint8_t* const one[] = {reconstruction};
    return MeasurePictures(original, one, width, height, options).front();
}
