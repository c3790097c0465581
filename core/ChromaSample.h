// Which chroma sample each pixel of a picture takes, and so which pixels each
// sample stands for. Along either axis, sample g stands for the `step` pixels
// from g x step; the last sample also covers the pixels past the last whole
// group, which a size that is not a multiple of the step leaves over. Planes
// with no samples give every pixel neutral chroma.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

// The first and last pixel of a run along one axis.
struct PixelSpan {
    std::int32_t first, last;
};

// One axis of the subsampled planes: the columns (hstep, subWidth samples) or
// the rows (vstep, subHeight samples).
struct ChromaAxis {
    std::int32_t step;
    std::int32_t samples;

    // The sample that pixel p takes, for an axis with samples.
    constexpr std::int32_t SampleOf(std::int32_t p) const { return std::min(p / step, samples - 1); }

    // The pixels that take sample g, on an axis `pixels` long.
    constexpr PixelSpan PixelsOf(std::int32_t g, std::int32_t pixels) const
    {
        return {g * step, g == samples - 1 ? pixels - 1 : (g + 1) * step - 1};
    }
};

// The sample that pixel (x, y) takes, counted in samples from the start of
// planes of columns.samples x rows.samples; none when the planes hold no
// samples, and the pixel takes neutral chroma.
constexpr std::optional<std::size_t> ChromaSampleOf(ChromaAxis columns, ChromaAxis rows, std::int32_t x, std::int32_t y)
{
    if (columns.samples <= 0 || rows.samples <= 0) return std::nullopt;
    return static_cast<std::size_t>(columns.samples) * static_cast<std::size_t>(rows.SampleOf(y)) +
           static_cast<std::size_t>(columns.SampleOf(x));
}
