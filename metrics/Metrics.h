// How far rebuilt pictures are from their original: PSNR, SSIM, the largest
// error and the share of pixels that changed. Pictures are packed BGR, rows of
// exactly width x 3 bytes; the row order does not matter as long as both
// pictures share it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "MetricsKernels.h"

// Per channel in the order red, green, blue.
struct PictureMetrics {
    std::array<double, 3> psnr{};  // dB; +infinity when the channel is identical
    double psnrAll = 0;            // over all channels together
    std::array<double, 3> ssim{};  // mean SSIM of each channel
    double ssimAll = 0;            // mean of the three
    std::array<int, 3> maxError{};
    double changed = 0;  // share of pixels with any channel different
};

struct MeasureOptions {
    unsigned threads = 1;
    bool ssim = true;  // SSIM is by far the costliest part; the others are one pass
    // The kernel set; null for the fastest this processor runs. Every set
    // gives the same numbers.
    const metric_kernels::MetricKernels* kernels = nullptr;
};

// Measures every reconstruction against the original. The work is split into
// bands of rows of fixed size, so the results do not depend on the number of
// threads. Sizes must be positive.
std::vector<PictureMetrics> MeasurePictures(const std::uint8_t* original,
                                            std::span<const std::uint8_t* const> reconstructions, std::int32_t width,
                                            std::int32_t height, const MeasureOptions& options = {});

PictureMetrics MeasurePicture(const std::uint8_t* original, const std::uint8_t* reconstruction, std::int32_t width,
                              std::int32_t height, const MeasureOptions& options = {});

// Rows of packed BGR pixels as the metrics read them: the first pixel wanted
// and the bytes from one row to the next.
struct PixelRows {
    const std::uint8_t* at;
    std::size_t stride;
};

// The metrics of several reconstructions of one picture, measured tile by
// tile. A tile is a band of rows and a strip of columns, both fixed by the
// size alone, and the sums of the tiles are added in tile order at the end,
// so the numbers do not depend on which thread measured which tile, nor on
// when: a caller may rebuild each tile's pixels just before it is measured,
// and never hold a whole reconstruction. MeasurePictures is this over whole
// pictures.
class TiledMeasure {
public:
    // Pixels that a tile reads: rows [row, row + rows), columns [column,
    // column + columns). SSIM's window needs rows below and columns to the
    // right of the pixels whose errors the tile counts.
    struct Area {
        std::int32_t row, rows, column, columns;
    };

    // Sizes must be positive.
    TiledMeasure(std::int32_t width, std::int32_t height, std::size_t reconstructions, const MeasureOptions& options);

    // Tile band x Strips() + strip covers that band of rows and strip of
    // columns; bands follow one another 64 rows apart.
    std::size_t Tiles() const { return m_bands * m_strips; }
    std::size_t Bands() const { return m_bands; }
    std::size_t Strips() const { return m_strips; }
    Area Reads(std::size_t tile) const;
    // Measures one tile: the views point at the first pixel of Reads(tile)
    // in the original and in each reconstruction. Each tile once, from any
    // thread, in any order.
    void Measure(std::size_t tile, PixelRows original, std::span<const PixelRows> reconstructions);
    // Once every tile is measured: the metrics of each reconstruction.
    std::vector<PictureMetrics> Results() const;

private:
    struct TileSums {
        metric_kernels::ErrorSums errors;
        double ssimSum[3]{};
    };
    struct Window {
        int length = 0;     // taps
        int positions = 0;  // window positions: n - length + 1
        float weights[metric_kernels::kWindow]{};
        explicit Window(std::int32_t n);
    };
    struct Tile {
        std::int32_t rowBegin, rowEnd;  // rows whose errors count
        std::int32_t posBegin, posEnd;  // rows of window positions
        int first, count;               // columns of window positions
        std::int32_t columnEnd;         // columns [first, columnEnd) whose errors count
    };
    Tile TileAt(std::size_t tile) const;
    void MeasureSsim(const Tile& t, PixelRows original, std::span<const PixelRows> reconstructions,
                     std::span<TileSums> sums) const;

    std::int32_t m_width, m_height;
    std::size_t m_count;
    bool m_ssim;
    const metric_kernels::MetricKernels& m_kernels;
    Window m_horz, m_vert;
    int m_strip;
    std::size_t m_bands, m_strips;
    std::vector<TileSums> m_sums;  // per tile and reconstruction
};

// PSNR of 8-bit samples for a summed squared error over `samples` samples.
double PsnrFromSquaredError(std::uint64_t squaredError, std::uint64_t samples);
