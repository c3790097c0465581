/*
 * Turns bottom-up grey-triple planes into the top-down, one-byte-a-sample data of PGM, raw YUV and
 * Y4M. TopDownSamples does the flipping and thinning for each of the three writers, which append
 * header and samples to one byte vector. Y4mFile also takes its tag from Y4mColourSpace and widens
 * chroma planes that are smaller than a Y4M reader expects.
 */
#include "PlaneFormats.h"

#include <algorithm>
#include <cstddef>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Widens before multiplying: 50000 x 50000 is 2,500,000,000, more than an int32 holds. Neither
// argument may be negative.
std::size_t Size(std::int32_t width, std::int32_t height)
{
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

void Append(Bytes& out, std::string_view text)
{
    out.insert(out.end(), text.begin(), text.end());
}

// The samples of a plane top row first, widened to `width` x `height` by
// repeating its last column and its bottom row.
void AppendWidened(Bytes& out, const std::uint8_t* plane, std::int32_t planeWidth, std::int32_t planeHeight,
                   std::int32_t width, std::int32_t height)
{
    const Bytes samples = TopDownSamples(plane, planeWidth, planeHeight);
    for (std::int32_t row = 0; row < height; ++row) {
        // Rows past the last one reuse it: a plane of 2 rows widened to 3 gives rows 0, 1, 1. The
        // plane needs at least one row and one column.
        const std::uint8_t* from = samples.data() + Size(planeWidth, std::min(row, planeHeight - 1));
        out.insert(out.end(), from, from + planeWidth);
        // The target must not be narrower than the plane, as a negative difference would become a
        // huge count.
        out.insert(out.end(), static_cast<std::size_t>(width - planeWidth), from[planeWidth - 1]);
    }
}

}  // namespace

Bytes TopDownSamples(const std::uint8_t* plane, std::int32_t width, std::int32_t height)
{
    Bytes samples(Size(width, height));
    for (std::int32_t row = 0; row < height; ++row) {
        // Output row 0 is the last stored row: at 5 x 4 it starts at byte 3 * 5 * 3 = 45.
        const std::uint8_t* from = plane + 3 * Size(width, height - 1 - row);
        std::uint8_t* to = samples.data() + Size(width, row);
        for (std::int32_t x = 0; x < width; ++x) to[x] = from[3 * static_cast<std::size_t>(x)];
    }
    return samples;
}

Bytes PgmFile(const std::uint8_t* plane, std::int32_t width, std::int32_t height)
{
    Bytes file;
    Append(file, "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n");
    const Bytes samples = TopDownSamples(plane, width, height);
    file.insert(file.end(), samples.begin(), samples.end());
    return file;
}

Bytes YuvFile(const ConvertedPlanes& p)
{
    Bytes file;
    file.reserve(Size(p.width, p.height) + 2 * Size(p.subWidth, p.subHeight));
    // All three planes are extracted before the first is appended, so for a moment the samples are
    // held twice.
    for (const Bytes& plane : {TopDownSamples(p.y, p.width, p.height), TopDownSamples(p.cb, p.subWidth, p.subHeight),
                               TopDownSamples(p.cr, p.subWidth, p.subHeight)})
        file.insert(file.end(), plane.begin(), plane.end());
    return file;
}

std::optional<std::string> Y4mColourSpace(const SamplingScheme& scheme, const Conversion& conversion)
{
    if (scheme.name == kScheme444) return "444";
    if (scheme.name == kScheme422) return "422";
    if (scheme.name == kScheme411) return "411";
    if (scheme.name != kScheme420) return std::nullopt;
    // The siting is not consulted for the classic downsampler, so this comes before the switch.
    if (conversion.downsampler == Downsampler::Classic) return "420mpeg2";
    // Only the triangle filter follows the chosen siting; the others get the centred tag whatever
    // it says.
    if (conversion.downsampler != Downsampler::Triangle) return "420jpeg";
    switch (conversion.siting) {
        case ChromaSiting::Left:
            return "420mpeg2";
        case ChromaSiting::Centre:
            return "420jpeg";
        case ChromaSiting::TopLeft:
            return "420paldv";
    }
    return std::nullopt;
}

std::string Y4mSchemes()
{
    return "4:4:4, 4:2:2, 4:2:0 and 4:1:1";
}

Y4mFrame Y4mFile(const ConvertedPlanes& p, const SamplingScheme& scheme, const Conversion& conversion)
{
    Y4mFrame frame;
    // Rounded up, as Y4M readers size the chroma planes.
    frame.chromaWidth = (p.width + scheme.nHorzStep - 1) / scheme.nHorzStep;
    // With 5 rows and a step of 2 this gives 3, while rounding down gives 2, so the frame counts
    // as padded.
    frame.chromaHeight = (p.height + scheme.nVertStep - 1) / scheme.nVertStep;
    frame.padded = frame.chromaWidth != p.subWidth || frame.chromaHeight != p.subHeight;
    Bytes& file = frame.bytes;
    // The classic codes wrap around and belong to no range.
    const std::string range = conversion.IsClassic()                ? ""
                              : conversion.range == CodeRange::Full ? " XCOLORRANGE=FULL"
                                                                    : " XCOLORRANGE=LIMITED";
    // A scheme without a tag would leave a bare "C" here, so callers ask Y4mColourSpace first, as
    // Run does.
    Append(file, "YUV4MPEG2 W" + std::to_string(p.width) + " H" + std::to_string(p.height) + " F25:1 Ip A1:1 C" +
                     Y4mColourSpace(scheme, conversion).value_or("") + range + "\nFRAME\n");
    const Bytes y = TopDownSamples(p.y, p.width, p.height);
    file.insert(file.end(), y.begin(), y.end());
    for (const std::uint8_t* chroma : {p.cb, p.cr})
        AppendWidened(file, chroma, p.subWidth, p.subHeight, frame.chromaWidth, frame.chromaHeight);
    return frame;
}
