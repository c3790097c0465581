/*
 * Measures the schemes tile by tile, with their rebuilt tiles one after another in a buffer of the
 * thread. The first two overloads only pair each scheme with a conversion; the last one does the
 * work. There a task goes down a few bands of one strip, rebuilds the rows it does not hold yet,
 * and hands each tile to the TiledMeasure that all tasks share. The results are read once the
 * parallel loop is over.
 */
#include "SchemeMeasure.h"

#include <oneapi/tbb/task_arena.h>
#include <algorithm>
#include <cstring>

#include "ConversionKernels.h"
#include "FastKernels.h"
#include "RegionRebuild.h"
#include "Tasks.h"

namespace {

// Rebuilt tiles of one thread, kept from tile to tile so that no tile pays
// for fresh pages.
std::vector<std::uint8_t>& TileBuffer(std::size_t bytes)
{
    // It only grows, and old contents stay in it. A larger request on the same thread may move it,
    // so a pointer into it lasts only until then.
    thread_local std::vector<std::uint8_t> buffer;
    if (buffer.size() < bytes) buffer.resize(bytes);
    return buffer;
}

}  // namespace

std::vector<PictureMetrics> MeasureSchemes(const std::uint8_t* picture, std::int32_t width, std::int32_t height,
                                           std::span<const SamplingScheme> schemes, MeasureProgress* progress)
{
    return MeasureSchemes(picture, width, height, schemes, kClassicConversion, progress);
}

std::vector<PictureMetrics> MeasureSchemes(const std::uint8_t* picture, std::int32_t width, std::int32_t height,
                                           std::span<const SamplingScheme> schemes, const Conversion& conversion,
                                           MeasureProgress* progress)
{
    std::vector<SchemeUnder> rows;
    for (const SamplingScheme& s : schemes) rows.push_back({s, conversion});
    return MeasureSchemes(picture, width, height, rows, progress);
}

std::vector<PictureMetrics> MeasureSchemes(const std::uint8_t* picture, std::int32_t width, std::int32_t height,
                                           std::span<const SchemeUnder> schemes, MeasureProgress* progress)
{
    TiledMeasure measure(width, height, schemes.size(), {});
    std::vector<fast_kernels::Geometry> geometries;
    for (const SchemeUnder& s : schemes)
        geometries.push_back(conversion_kernels::ConversionGeometry(s.conversion, width, height, s.scheme));
    const std::size_t pictureStride = 3 * static_cast<std::size_t>(width);
    if (progress != nullptr) progress->total = measure.Tiles();

    // A task walks down a few bands of one strip: the rows below a band that
    // its window needs are the first rows of the next band, so they are kept
    // rather than rebuilt. Enough tasks are left for every thread.
    const auto threads = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
    // With 8 threads, 320 tiles give 10, cut to 4 bands a task; 20 tiles give 0, raised to 1. The
    // group count rounds up, so 10 bands by 4 make 3 groups, the last of 2.
    const std::size_t bandsPerTask = std::clamp<std::size_t>(measure.Tiles() / (4 * threads), 1, 4);
    const std::size_t groups = (measure.Bands() + bandsPerTask - 1) / bandsPerTask;

    ParallelFor(groups * measure.Strips(), [&](std::size_t task) {
        // With 3 strips and 4 bands a task, task 7 takes strip 1 from band 8 on.
        const std::size_t strip = task % measure.Strips(), firstBand = task / measure.Strips() * bandsPerTask;
        const std::size_t lastBand = std::min(firstBand + bandsPerTask, measure.Bands());
        // The first band of a strip reads the most rows and columns.
        const TiledMeasure::Area widest = measure.Reads(strip);
        const std::size_t stride = 3 * static_cast<std::size_t>(widest.columns);
        const std::size_t schemeBytes = stride * static_cast<std::size_t>(widest.rows);
        std::uint8_t* buffer = TileBuffer(schemeBytes * schemes.size()).data();
        std::vector<PixelRows> views;
        for (std::size_t s = 0; s < schemes.size(); ++s) views.push_back({buffer + s * schemeBytes, stride});

        std::int32_t heldRow = 0, heldRows = 0;  // picture rows in the buffers
        for (std::size_t band = firstBand; band < lastBand; ++band) {
            const std::size_t tile = band * measure.Strips() + strip;
            const TiledMeasure::Area a = measure.Reads(tile);
            // Rows 0 to 73 held and a tile from row 64 on give 10 kept rows. A task's first band
            // holds nothing, so the difference is never above 0 and all its rows are rebuilt.
            const std::int32_t kept = std::clamp(heldRow + heldRows - a.row, 0, a.rows);
            for (std::size_t s = 0; s < schemes.size(); ++s) {
                std::uint8_t* rows = buffer + s * schemeBytes;
                // The kept rows move to the top before the rebuild writes below them, which could
                // overwrite their old place. The two ranges may overlap, hence memmove.
                if (kept > 0)
                    std::memmove(rows, rows + stride * static_cast<std::size_t>(a.row - heldRow),
                                 stride * static_cast<std::size_t>(kept));
                fast_kernels::RebuildRegion(schemes[s].conversion, geometries[s], picture,
                                            {a.row + kept, a.rows - kept, a.column, a.columns},
                                            rows + stride * static_cast<std::size_t>(kept), stride);
            }
            heldRow = a.row;
            heldRows = a.rows;
            const std::size_t offset =
                static_cast<std::size_t>(a.row) * pictureStride + 3 * static_cast<std::size_t>(a.column);
            // The original is read in place at the whole picture's stride, the rebuilt tiles at
            // their own narrower one.
            measure.Measure(tile, {picture + offset, pictureStride}, views);
            // Relaxed is enough, as the count hands no other data to its reader.
            if (progress != nullptr) progress->done.fetch_add(1, std::memory_order_relaxed);
        }
    });
    return measure.Results();
}
