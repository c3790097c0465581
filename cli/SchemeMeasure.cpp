/*
 * Measures several sampling schemes in one pass over the picture, tile by tile on several threads.
 * For each tile, every scheme's version is rebuilt into a buffer of the running thread, and
 * TiledMeasure compares them all with the original. The whole rebuilt pictures are therefore never
 * held in memory.
 */
#include "SchemeMeasure.h"

#include "FastKernels.h"
#include "RegionRebuild.h"
#include "Tasks.h"

namespace {

// Rebuilt tiles of one thread, kept from tile to tile so that no tile pays
// for fresh pages.
std::vector<std::uint8_t>& TileBuffer(std::size_t bytes)
{
    thread_local std::vector<std::uint8_t> buffer;
    // The buffer grows but does not shrink, and it still holds the previous tile's bytes.
    if (buffer.size() < bytes) buffer.resize(bytes);
    return buffer;
}

}  // namespace

std::vector<PictureMetrics> MeasureSchemes(const std::uint8_t* picture, std::int32_t width, std::int32_t height,
                                           std::span<const SamplingScheme> schemes, MeasureProgress* progress)
{
    TiledMeasure measure(width, height, schemes.size(), {});
    std::vector<fast_kernels::Geometry> geometries;
    for (const SamplingScheme& s : schemes)
        geometries.push_back(fast_kernels::SchemeGeometry(width, height, s.nVertKeep, s.nHorzKeep));
    // Every path gives the same bytes; the reference path has no span
    // kernels, and the baseline ones stand in for it.
    const fast_kernels::SpanKernels& kernels = fast_kernels::KernelsFor(fast_kernels::ActivePath());
    const std::size_t pictureStride = 3 * static_cast<std::size_t>(width);
    // Set before the tiles start, so that the percentage has its total from the first one on.
    if (progress != nullptr) progress->total = measure.Tiles();

    ParallelFor(measure.Tiles(), [&](std::size_t tile) {
        const TiledMeasure::Area a = measure.Reads(tile);
        const std::size_t stride = 3 * static_cast<std::size_t>(a.columns);
        const std::size_t tileBytes = stride * static_cast<std::size_t>(a.rows);
        // The schemes' tiles lie one after another: at 64 x 64 pixels each takes 12,288 bytes, so
        // scheme 2 starts at byte 24,576.
        std::uint8_t* buffer = TileBuffer(tileBytes * schemes.size()).data();
        std::vector<PixelRows> views;
        views.reserve(schemes.size());
        for (std::size_t s = 0; s < schemes.size(); ++s) {
            std::uint8_t* rebuilt = buffer + s * tileBytes;
            fast_kernels::RebuildRegion(kernels, geometries[s], picture, {a.row, a.rows, a.column, a.columns}, rebuilt,
                                        stride);
            views.push_back({rebuilt, stride});
        }
        // Row 2, column 5 of a picture 100 wide is at 2 * 300 + 15 = 615.
        const std::size_t offset =
            static_cast<std::size_t>(a.row) * pictureStride + 3 * static_cast<std::size_t>(a.column);
        measure.Measure(tile, {picture + offset, pictureStride}, views);
        // Relaxed order is enough, as the counter only feeds the display and guards no other data.
        if (progress != nullptr) progress->done.fetch_add(1, std::memory_order_relaxed);
    });
    return measure.Results();
}
