// The reconstructions of one picture under several schemes, measured against
// it without ever holding a whole reconstruction or plane: each tile of the
// metrics (a band of rows, a strip of columns, with the margin SSIM's window
// needs) is rebuilt under every scheme into a small buffer of the thread
// that measures it, measured, and dropped. The numbers are those of
// MeasurePictures over whole reconstructions, bit for bit.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ColourTables.h"
#include "Conversion.h"
#include "Metrics.h"

// How far a measurement has come, for a progress display on another thread.
struct MeasureProgress {
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> total{0};
};

// The metrics of each scheme, in the order given, of a packed BGR picture of
// positive size, under a conversion (the classic one unless told). Tiles run
// on the caller's task scheduler.
std::vector<PictureMetrics> MeasureSchemes(const std::uint8_t* picture, std::int32_t width, std::int32_t height,
                                           std::span<const SamplingScheme> schemes,
                                           MeasureProgress* progress = nullptr);
std::vector<PictureMetrics> MeasureSchemes(const std::uint8_t* picture, std::int32_t width, std::int32_t height,
                                           std::span<const SamplingScheme> schemes, const Conversion& conversion,
                                           MeasureProgress* progress = nullptr);

// The same for schemes under conversions of their own, all measured in the
// one pass over the tiles.
struct SchemeUnder {
    SamplingScheme scheme;
    Conversion conversion;
};
std::vector<PictureMetrics> MeasureSchemes(const std::uint8_t* picture, std::int32_t width, std::int32_t height,
                                           std::span<const SchemeUnder> schemes, MeasureProgress* progress = nullptr);
