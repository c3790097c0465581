// The planes of one conversion in the forms other programs read: PGM (one
// grey picture a plane), raw planar YUV (Y, then Cb, then Cr) and Y4M (the
// same with a header that tells the size and the chroma layout). All three
// run from the top row down, as those formats do; the converter's planes run
// from the bottom row up, as a BMP file stores them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ColourTables.h"
#include "Conversion.h"

// The planes as the converter holds them: grey-triple planes (three equal
// bytes a sample), rows packed, bottom row first.
struct ConvertedPlanes {
    const std::uint8_t* y;
    const std::uint8_t* cb;  // subsampled
    const std::uint8_t* cr;  // subsampled
    std::int32_t width, height;
    std::int32_t subWidth, subHeight;
};

// The samples of a grey-triple plane, one byte each, top row first.
std::vector<std::uint8_t> TopDownSamples(const std::uint8_t* plane, std::int32_t width, std::int32_t height);

// A binary PGM file (P5, maxval 255) of one plane.
std::vector<std::uint8_t> PgmFile(const std::uint8_t* plane, std::int32_t width, std::int32_t height);

// Raw planar YUV: the Y plane, then Cb, then Cr, each at its own size
// (width x height, then subWidth x subHeight twice), with nothing between.
std::vector<std::uint8_t> YuvFile(const ConvertedPlanes& planes);

// The colour-space tag Y4M has for the scheme ("444", "422", "411", and for
// 4:2:0 the siting's: "420mpeg2", "420jpeg", "420paldv"); none for 4:4:0 and
// 4:1:0. A classic 4:2:0 sample is the mean of two rows at the first column
// of its block: vertically between its rows, horizontally on its left
// column, which is MPEG-2's siting; a block mean sits in the block's middle.
std::optional<std::string> Y4mColourSpace(const SamplingScheme& scheme, const Conversion& conversion);
// The schemes that have one, for messages: "4:4:4, 4:2:2, 4:2:0 and 4:1:1".
std::string Y4mSchemes();

// One frame of Y4M for a scheme that has a tag. Y4M sizes its chroma planes
// rounded up, the planes here are rounded down: for a width or height that is
// no multiple of the block, the last column or row (the right-most, the
// bottom) is repeated to fill them, and `padded` says so.
struct Y4mFrame {
    std::vector<std::uint8_t> bytes;
    std::int32_t chromaWidth = 0, chromaHeight = 0;  // as Y4M sizes them
    bool padded = false;
};
// The header tells the range of the codes where the conversion has one.
Y4mFrame Y4mFile(const ConvertedPlanes& planes, const SamplingScheme& scheme, const Conversion& conversion);
