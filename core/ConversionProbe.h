// The values behind one pixel or one sample under a conversion, for a
// tooltip: what the converter stored and what the arithmetic gave before it
// was made to fit a byte (wrapped modulo 256 by the classic conversion,
// clamped to 0..255 by the others). Worked out from the source picture
// alone, with the converter's own arithmetic, so they equal its bytes.
//
// Positions are the converter's: x from the left, rows in the order of its
// buffers (a bitmap's bottom row first).
#pragma once

#include <cstdint>

#include "ColourTables.h"
#include "Conversion.h"

// How a value was made to fit a byte.
enum class ValueFit : std::uint8_t {
    Fits,     // it lay in 0..255
    Wrapped,  // stored modulo 256 (the classic conversion)
    Clamped,  // clamped to 0 or 255
};

struct ProbedValue {
    int stored;  // the byte the converter keeps
    int exact;   // the value before it was made to fit
    ValueFit fit;
};

struct PixelValues {
    ProbedValue y, cb, cr;  // the pixel's full-size samples
    // The chroma its rebuild took: its block's sample, or what the
    // upsampler made of the samples around it (between two codes under
    // bilinear upsampling).
    double cbTaken, crTaken;
    ProbedValue r, g, b;  // the rebuilt pixel
};

// The values of pixel (x, row) of a packed BGR picture under a conversion
// and a scheme. The pixel lies inside the picture.
PixelValues ProbePixel(const Conversion& conversion, const SamplingScheme& scheme, const std::uint8_t* bgr,
                       std::int32_t width, std::int32_t height, std::int32_t x, std::int32_t row);

// The values of sample (g, subRow) of both subsampled planes; the sample
// lies inside the planes that ConversionGeometry gives.
struct SampleValues {
    ProbedValue cb, cr;
};
SampleValues ProbeSample(const Conversion& conversion, const SamplingScheme& scheme, const std::uint8_t* bgr,
                         std::int32_t width, std::int32_t height, std::int32_t g, std::int32_t subRow);
