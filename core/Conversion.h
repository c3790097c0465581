// How a picture is turned into Y, Cb and Cr and back: the colour matrix and
// its range, the arithmetic and rounding, the chroma filters on the way down
// and up, and where the chroma samples sit. The classic conversion (the
// default) is the analogue YUV one the converter has always made; the others
// are those that JPEG encoders and video pipelines use.
//
// A conversion is a small value. The named ones, and the options that some of
// them take, are listed in ConversionNames.h.
#pragma once

#include <cstdint>

// The luma weights of the colour matrix.
enum class ColourMatrix : std::uint8_t {
    Classic,  // the analogue YUV weights on the BT.601 luma weights, classic arithmetic
    Bt601,    // Kr 0.299, Kb 0.114 (also JPEG's)
    Bt709,    // Kr 0.2126, Kb 0.0722
    Bt2020,   // Kr 0.2627, Kb 0.0593
};

// Which codes the matrix results take.
enum class CodeRange : std::uint8_t {
    Limited,  // studio range: Y 16..235, Cb and Cr 16..240
    Full,     // 0..255 for all three
};

// How the matrices are computed and their results made bytes.
enum class Arithmetic : std::uint8_t {
    Classic,  // double, truncated toward zero, stored modulo 256
    Libjpeg,  // libjpeg's 16-bit fixed point, clamped on the way back
    Double,   // double, rounded once half up, clamped to 0..255
};

// How the chroma is thinned out.
enum class Downsampler : std::uint8_t {
    Classic,   // mean of the group (one row), or of its first column in the row pair
    Libjpeg,   // libjpeg's box: block sums with its alternating biases
    Triangle,  // the unrounded chroma under a triangle filter, mirrored edges
    Box,       // the mean of the unrounded chroma of the block
};

// How the chroma is brought back to full size.
enum class Upsampler : std::uint8_t {
    Replicate,     // every pixel takes the sample of its block
    LibjpegFancy,  // libjpeg's "fancy" triangle filters
    Bilinear,      // bilinear between the stored samples, at their siting
};

// Where a chroma sample sits among the pixels it stands for (for the
// triangle filters; the block filters do not depend on it).
enum class ChromaSiting : std::uint8_t {
    Left,     // with the left pixel of its columns, between its rows (MPEG-2, H.264 4:2:0)
    Centre,   // in the middle of its block (JPEG, MPEG-1)
    TopLeft,  // on the top-left pixel of its block (BT.2020 / HEVC type 2)
};

struct Conversion {
    ColourMatrix matrix = ColourMatrix::Classic;
    CodeRange range = CodeRange::Full;
    Arithmetic arithmetic = Arithmetic::Classic;
    Downsampler downsampler = Downsampler::Classic;
    Upsampler upsampler = Upsampler::Replicate;
    ChromaSiting siting = ChromaSiting::Centre;

    bool operator==(const Conversion&) const = default;

    // The classic arithmetic goes with the classic filters alone: the other
    // fields do not matter then.
    bool IsClassic() const { return arithmetic == Arithmetic::Classic; }
};

// The classic conversion, as a value.
inline constexpr Conversion kClassicConversion{};

// Along one axis of a block of `step` pixels (1, 2 or 4), whether the chroma
// sample sits on the block's first pixel rather than in its middle.
constexpr bool CoSitedColumns(ChromaSiting siting)
{
    return siting != ChromaSiting::Centre;
}
constexpr bool CoSitedRows(ChromaSiting siting)
{
    return siting == ChromaSiting::TopLeft;
}
