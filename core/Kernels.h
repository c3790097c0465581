// The pixel arithmetic of the converter as plain loops over rows. These are
// the reference kernels: every faster version must give the same bytes.
//
// Planes are grey-triple planes: one sample per pixel written three times,
// rows packed, in the row order of the source picture.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kernels {

// A matrix result truncated toward zero, then its low eight bits: no
// clamping, so values outside 0..255 wrap around.
inline std::uint8_t LowByte(double value)
{
    return static_cast<std::uint8_t>(static_cast<std::int32_t>(value));
}

// One sample written as the three equal bytes of a grey-triple pixel.
inline void PutTriple(std::uint8_t* p, std::uint8_t v)
{
    p[0] = v;
    p[1] = v;
    p[2] = v;
}

// One source pixel (B, G, R bytes) to its three samples: each matrix result
// in IEEE double, every product and sum rounded on its own in the order
// written, truncated toward zero, low eight bits kept.
struct Samples {
    std::uint8_t y, cb, cr;
};
Samples ForwardPixel(std::uint8_t b, std::uint8_t g, std::uint8_t r);

// The same results truncated toward zero but not yet stored modulo 256:
// Y, Cb, Cr forward and B, G, R inverse.
struct Truncated {
    std::int32_t first, second, third;
};
Truncated ForwardTruncated(std::uint8_t b, std::uint8_t g, std::uint8_t r);
Truncated InverseTruncated(std::uint8_t y, std::uint8_t cb, std::uint8_t cr);

// One pixel's (Y, Cb, Cr) samples back to its B, G, R bytes, the same way.
struct Bgr {
    std::uint8_t b, g, r;
};
Bgr InversePixel(std::uint8_t y, std::uint8_t cb, std::uint8_t cr);

// Converts rows [rowBegin, rowEnd) of a packed BGR picture `width` pixels
// wide into the three full-size planes.
void ConvertRows(const std::uint8_t* source, std::int32_t width, std::int32_t rowBegin, std::int32_t rowEnd,
                 std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr);

// `groups` output samples from one row (lower == nullptr: the mean of each
// group of hstep samples) or from a row pair (the mean of the first samples
// of each group in both rows).
void SubsampleSpan(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t hstep, std::size_t groups,
                   std::uint8_t* out);

// Fills output rows [subRowBegin, subRowEnd) of a subsampled plane of
// subWidth samples from a full-size plane `width` samples wide. With vstep 1
// an output sample is the mean of its hstep pixels; with vstep 2 it is the
// mean of the first pixel of its group in the two rows of its pair.
void SubsampleRows(const std::uint8_t* plane, std::int32_t width, std::int32_t subWidth, std::int32_t hstep,
                   std::int32_t vstep, std::int32_t subRowBegin, std::int32_t subRowEnd, std::uint8_t* subPlane);

// Rebuilds rows [rowBegin, rowEnd) of the BGR picture from the full-size Y
// plane and the two subsampled planes; each pixel takes the chroma sample
// that ChromaSampleOf (ChromaSample.h) names for it.
void ReconstructRows(const std::uint8_t* yPlane, const std::uint8_t* cbSub, const std::uint8_t* crSub,
                     std::int32_t width, std::int32_t subWidth, std::int32_t subHeight, std::int32_t hstep,
                     std::int32_t vstep, std::int32_t rowBegin, std::int32_t rowEnd, std::uint8_t* recon);

}  // namespace kernels
